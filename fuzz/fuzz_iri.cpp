// Resolves two strings against each other and makes each relative to the
// other. Where the IRI has neither user information nor an opaque part,
// whatever `removeBase` gives must resolve against the same base, to an
// IRI on the base's own scheme and host.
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

// Whether `iri` starts with a scheme ("s:") that is not followed by "/":
// the rest is then an opaque part.
bool hasOpaquePart(std::string_view iri) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto schemeChar = [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  iri = iri.substr(0, iri.find('#'));
  if (iri.empty() || !letter(iri[0])) return false;
  std::size_t end = 1;
  while (end < iri.size() && schemeChar(iri[end])) ++end;
  return end < iri.size() && iri[end] == ':' && (end + 1 == iri.size() || iri[end + 1] != '/');
}

// Whether the authority of `iri` ("//" after the scheme, if any) holds
// user information.
bool hasUserInformation(std::string_view iri) {
  iri = iri.substr(0, iri.find_first_of("?#"));
  const std::size_t start = iri.find("//");
  if (start == std::string_view::npos) return false;
  std::string_view authority = iri.substr(start + 2);
  authority = authority.substr(0, authority.find('/'));
  return authority.find('@') != std::string_view::npos;
}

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

  // What relative form an IRI with user information or an opaque part
  // should take is open: both are carried into the result as they are.
  if (hasOpaquePart(ref) || hasUserInformation(ref)) return;
  auto [back, backErr] = resolve(base, relative);
  if (backErr) {
    fuzz::fail("the result of removeBase does not resolve against its base: " + show(base, ref) +
               " relative=\"" + relative + "\": " + std::string(backErr.message()));
  }
  // A relative form that leaves the base's scheme or host names another IRI.
  auto [again, againErr] = removeBase(base, back);
  if (againErr == UNKNOWN_ERROR) {
    fuzz::fail("the result of removeBase resolves to another scheme or host: " + show(base, ref) +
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
