#include "orvid/detail/readerCache.hpp"

#include <memory>

namespace orvid::detail {
namespace {

thread_local std::unique_ptr<simdjson::dom::parser> kept;

}  // namespace

simdjson::dom::parser& threadParser() {
  if (!kept) kept = std::make_unique<simdjson::dom::parser>();
  return *kept;
}

void releaseReaderCache() noexcept { kept.reset(); }

}  // namespace orvid::detail
