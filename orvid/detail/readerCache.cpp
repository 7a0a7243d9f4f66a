/*
 * Thread-local pointers give each thread its own parser and text table without any locking.
 */
#include "orvid/detail/readerCache.hpp"

#include <memory>

namespace orvid::detail {
namespace {

thread_local std::unique_ptr<simdjson::dom::parser> kept;
thread_local std::unique_ptr<TextShare> keptText;

}  // namespace

simdjson::dom::parser& threadParser() {
  if (!kept) kept = std::make_unique<simdjson::dom::parser>();
  return *kept;
}

TextShare& threadTextShare() {
  if (!keptText) keptText = std::make_unique<TextShare>();
  return *keptText;
}

// References handed out earlier on this thread dangle afterwards; the next request builds new
// objects.
void releaseReaderCache() noexcept {
  kept.reset();
  keptText.reset();
}

}  // namespace orvid::detail
