// Resolves two strings against each other and makes each relative to the
// other. Whatever `removeBase` gives, unless it is the IRI unchanged, must
// resolve against the same base to that IRI exactly.
//
// Input: the first string, a newline, then the second string (which may
// hold further newlines). Without a newline the second string is empty.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzzSupport.hpp"
#include "orvid/error.hpp"
#include "orvid/urlUtils.hpp"

namespace {

using namespace orvid;

std::string show(std::string_view base, std::string_view ref) {
  std::string out = "base=\"";
  out += base;
  out += "\" ref=\"";
  out += ref;
  out += '"';
  return out;
}

void check(std::string_view base, std::string_view ref) {
  auto [resolved, resolveErr] = resolve(base, ref);
  if (resolveErr && !resolved.empty()) {
    fuzz::fail("failed resolve with a result: " + show(base, ref));
  }
  if (resolveErr && resolveErr.isShared()) {
    fuzz::fail("resolve failed with a shared error value: " + show(base, ref));
  }

  auto [relative, err] = removeBase(base, ref);
  if (err) {
    if (!relative.empty()) fuzz::fail("failed removeBase with a result: " + show(base, ref));
    if (err.isShared() && err != UNKNOWN_ERROR) {
      fuzz::fail("removeBase failed with an unexpected shared error: " + show(base, ref));
    }
    return;
  }

  // A relative form must lead back to the IRI exactly; where none does,
  // the IRI itself comes back.
  if (relative == ref) return;
  auto [back, backErr] = resolve(base, relative);
  if (backErr) {
    fuzz::fail("the result of removeBase does not resolve against its base: " + show(base, ref) +
               " relative=\"" + relative + "\": " + std::string(backErr.message()));
  }
  if (back != ref) {
    fuzz::fail("the result of removeBase resolves to another IRI: " + show(base, ref) +
               " relative=\"" + relative + "\" resolved=\"" + back + '"');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::asText(data, size);
  std::string_view first = text;
  std::string_view second;
  if (const std::size_t newline = text.find('\n'); newline != std::string_view::npos) {
    first = text.substr(0, newline);
    second = text.substr(newline + 1);
  }
  check(first, second);
  check(second, first);
  return 0;
}
