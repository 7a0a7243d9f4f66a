#include "orvid/urlUtils.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "orvid/error.hpp"

namespace orvid {
namespace {

struct Case {
  const char* base;
  const char* ref;
  const char* want;  // the result, or the error message
};

// A base and an IRI, for tables that need no expected text.
struct Pair {
  const char* base;
  const char* ref;
};

template <class Row>
std::string trace(const Row& c) {
  return std::string("base=") + c.base + " ref=" + c.ref;
}

template <std::size_t N>
void expectResolves(const Case (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(trace(c));
    auto [got, err] = resolve(c.base, c.ref);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(got, c.want);
  }
}

// The examples of RFC 3986 (sections 5.4.1 and 5.4.2), against its base.
constexpr const char* kRfcBase = "http://a/b/c/d;p?q";
constexpr std::pair<const char*, const char*> kRfcExamples[] = {
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    {"http:g", "http:g"},
};

TEST(UrlUtils, ResolveGivesTheRfcExamples) {
  for (const auto& [ref, want] : kRfcExamples) {
    SCOPED_TRACE(ref);
    auto [got, err] = resolve(kRfcBase, ref);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(got, want);
  }
}

constexpr Case kResolve[] = {
    // The text is kept as written: no escape is decoded, nothing encoded.
    {"http://h/d/doc", "caf\xC3\xA9", "http://h/d/caf\xC3\xA9"},
    {"http://h/d/doc", "%41%7e%2f%2E%2E/x", "http://h/d/%41%7e%2f%2E%2E/x"},
    {"s://h/", "a%2Fb/../c", "s://h/c"},
    {"s://h/", "a b\"<>\\^`{|}\x7F", "s://h/a b\"<>\\^`{|}\x7F"},
    {"s://h/", "?a b%zz/./\xC3\xA9", "s://h/?a b%zz/./\xC3\xA9"},
    {"s://h/", "#a b?c/%3f%41{#", "s://h/#a b?c/%3f%41{#"},
    {"s://h/", "//a@b:p%3ass%41 @K.Example:80/", "s://a@b:p%3ass%41 @K.Example:80/"},
    {"s://h/", "//[::1]:8/x", "s://[::1]:8/x"},
    // A "%" that starts no escape is a character as any other, as it is in
    // an absolute IRI.
    {"s://h/%zz", "x", "s://h/x"},
    {"s://h/", "a%", "s://h/a%"},
    {"http://n.example/x", "mum%", "http://n.example/mum%"},
    {"s://h/", "a%4", "s://h/a%4"},
    {"s://h/", "#%g1", "s://h/#%g1"},
    {"s://h/", "//u%zz@k/", "s://u%zz@k/"},
    {"s://h/", "//k%41/", "s://k%41/"},
    // A base without authority merges like any other.
    {"urn:isbn:123", "a", "urn:a"},
    {"urn:x:y/z", "../b", "urn:/b"},
    {"mailto:a@b", "?subject=x", "mailto:a@b?subject=x"},
    // The empty reference drops the base's fragment; a lone "?" or "#" is
    // an empty query or fragment.
    {"s://h/a?q#f", "", "s://h/a?q"},
    {"s://h/a?q#f", "#", "s://h/a?q#"},
    {"s://h/a?q#f", "?", "s://h/a?"},
    {"s://h/a/./b?q", "", "s://h/a/./b?q"},
    // Only the scheme is lower-cased.
    {"S://H/a", "b", "s://H/b"},
    {"sC-H.1+x://h/a", "b", "sc-h.1+x://h/b"},
    {"s://h/a", "T://k/x/./y/../z", "t://k/x/z"},
    // Nothing of the base carries over to a reference with its own scheme
    // or authority; a network-path reference takes the base's scheme.
    {"s://h/a?q#f", "t://k", "t://k"},
    {"s://h/a?q", "//k/./x", "s://k/x"},
    {"s://h/a", "//@/x", "s://@/x"},
    {"s://h/a", "t:x/../y?q#f", "t:/y?q#f"},
    {"s://h/a", "t:/x/../y", "t:/y"},
    {"s://h", "c", "s://h/c"},
    {"file:///etc/", "hosts", "file:///etc/hosts"},
    // Empty segments are kept, and ".." takes one like any other.
    {"s://h/a/b", "c//d/", "s://h/a/c//d/"},
    {"s://h/a//b", "../c", "s://h/a/c"},
    {"s://h/a/./b/../c", "d", "s://h/a/d"},
    // Without an authority a path may not begin with "//", or its first
    // segment would read back as a host.
    {"s:/a/", "..//evil.example/x", "s:/.//evil.example/x"},
    // A relative base gives a relative result.
    {"a/b", "c", "a/c"},
    {"a/b", "../../c", "/c"},
    {"x", "./c:d", "./c:d"},
};

TEST(UrlUtils, Resolve) { expectResolves(kResolve); }

// With no base IRI a reference stays as written; one with a scheme is
// still cleaned of dot segments.
TEST(UrlUtils, ResolveWithoutBase) {
  constexpr Case kCases[] = {
      {"", "rel", "rel"},
      {"", "../mary", "../mary"},
      {"", "./a/../b?q#f", "./a/../b?q#f"},
      {"", "//h/a/../b", "//h/a/../b"},
      {"", "", ""},
      {"", "s://h/a/../b", "s://h/b"},
  };
  expectResolves(kCases);
}

// A written IRI reads back as itself: resolving it against nothing, and
// resolving nothing against it, gives it back unchanged.
TEST(UrlUtils, ResolvedFormReadsBackUnchanged) {
  const char* written[] = {
      "http://u:p%40w@example.org:8080/a%2Fb/c;d?q=%20x&y",
      "file:///etc/hosts",
      "urn:isbn:0451450523?x",
      "s://h/a//b/",
      "s://h/caf\xC3\xA9/%41 b?\xC3\xA9",
  };
  for (const char* iri : written) {
    SCOPED_TRACE(iri);
    auto [fromEmptyBase, err1] = resolve("", iri);
    ASSERT_FALSE(err1) << err1.message();
    EXPECT_EQ(fromEmptyBase, iri);
    auto [fromEmptyRef, err2] = resolve(iri, "");
    ASSERT_FALSE(err2) << err2.message();
    EXPECT_EQ(fromEmptyRef, iri);
  }
}

constexpr Case kParseErrors[] = {
    {"s://h/a", ":x", "parse \":x\": missing protocol scheme"},
    {"s://h/a", ":#x", "parse \":#x\": missing protocol scheme"},
    // With both invalid, the base's error wins.
    {":b", ":x", "parse \":b\": missing protocol scheme"},
};

TEST(UrlUtils, ResolveReportsParseErrors) {
  for (const auto& c : kParseErrors) {
    SCOPED_TRACE(trace(c));
    auto [got, err] = resolve(c.base, c.ref);
    ASSERT_TRUE(err);
    EXPECT_FALSE(err.isShared());
    EXPECT_EQ(err.message(), c.want);
    EXPECT_EQ(got, "");
  }
}

TEST(UrlUtils, ResolveHandlesLongPaths) {
  std::string climb;
  for (int i = 0; i < 100000; ++i) climb += "../";
  climb += "x";
  auto [got, err] = resolve("s://h/a/b", climb);
  ASSERT_FALSE(err);
  EXPECT_EQ(got, "s://h/x");
}

constexpr Case kRemoveBase[] = {
    {"s://h/a/b", "s://h/a/c", "c"},
    {"s://h/a/", "s://h/a/c", "c"},
    {"s://h/a/b", "s://h/c?q=1", "../c?q=1"},
    {"s://h/a/b/c", "s://h/", "../../"},
    {"s://h/a/b/", "s://h/a/b/", "./"},
    {"s://h/a/b", "s://h/a/", "./"},
    // The same document: its last segment, or its query or fragment alone.
    {"s://h/a/b", "s://h/a/b", "b"},
    {"s://h/a/b", "s://h/a/b#x", "#x"},
    {"s://h/a/b?q", "s://h/a/b#x", "b#x"},
    {"s://h/a/b?x#y", "s://h/a/b?z", "?z"},
    {"s://h/a/b?x", "s://h/a/b?", "?"},
    {"s://h", "s://h", ""},
    {"s://h", "s://h/x", "x"},
    // The text is kept as written.
    {"s://h/", "s://h/a%2Fb%41 c#d e", "a%2Fb%41 c#d e"},
    {"http://n.example/x", "http://n.example/mum%", "mum%"},
    {"s://h/%zz", "s://h/a%", "a%"},
    {"s://h/d/", "s://h/d/caf\xC3\xA9", "caf\xC3\xA9"},
    // Forms that would read as something else get "./" in front.
    {"urn:a:b", "urn:a:c", "./a:c"},
    {"s://h/", "s://h/a:b/c", "./a:b/c"},
    {"s://h/a/", "s://h/a//b", ".//b"},
    {"s://h/a/x", "s://h//b", "..//b"},
    // Only the base's scheme is read in lower case.
    {"S://h/a/", "s://h/a/b", "b"},
    // Relative paths relate too.
    {"a/b", "a/c", "c"},
    {"a/b/", "a/c", "../c"},
    // No relative form leads back: the IRI comes back unchanged.
    {"", "x", "x"},
    {"", "", ""},
    {"s://h/a/", "s://u@h/a/b", "s://u@h/a/b"},
    {"s://h/a/", "s://h/a/../b", "s://h/a/../b"},
    {"s://h/a", "s://h", "s://h"},
    {"s://h/a?q", "s://h", "s://h"},
    {"s://h/a/", "S://h/a/b", "S://h/a/b"},
    {"s:/a/", "s:///a/b", "s:///a/b"},
    {"/a", "b", "b"},
};

TEST(UrlUtils, RemoveBase) {
  for (const auto& c : kRemoveBase) {
    SCOPED_TRACE(trace(c));
    auto [got, err] = removeBase(c.base, c.ref);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(got, c.want);
  }
}

TEST(UrlUtils, RemoveBaseNeedsSameSchemeAndHost) {
  constexpr Pair kMismatches[] = {
      {"", "s://h/x"},        {"t://h/a", "s://h/a"}, {"s://h/a", "s://k/a"},
      {"s://H/a", "s://h/a"}, {"s://h", "//h/a"},     {"", "urn:x"},
  };
  for (const auto& c : kMismatches) {
    SCOPED_TRACE(trace(c));
    auto [got, err] = removeBase(c.base, c.ref);
    EXPECT_EQ(err, UNKNOWN_ERROR);
    EXPECT_EQ(got, "");
  }
}

TEST(UrlUtils, RemoveBaseReportsParseErrorsBaseFirst) {
  constexpr Case kCases[] = {
      {":b", "t://k/%", "parse \":b\": missing protocol scheme"},
      {"s://h/", ":x", "parse \":x\": missing protocol scheme"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(trace(c));
    auto [got, err] = removeBase(c.base, c.ref);
    ASSERT_TRUE(err);
    EXPECT_FALSE(err.isShared());
    EXPECT_EQ(err.message(), c.want);
    EXPECT_EQ(got, "");
  }
}

// Small deterministic generator of IRIs built from the pieces that make
// resolution hard: dot segments, empty segments, ":" in a segment, user
// information, empty queries and fragments.
class IriGenerator {
 public:
  explicit IriGenerator(std::uint32_t seed) : state_(seed) {}

  std::string iri(bool withScheme) {
    std::string out;
    if (withScheme) out += pick({"s:", "s:", "s:", "t:"});
    switch (below(6)) {
      case 0:
        break;
      case 1:
        out += "//u@h";
        break;
      case 2:
        out += "//";
        break;
      default:
        out += "//h";
        break;
    }
    const bool authority = out.find("//") != std::string::npos;
    const bool rooted = authority || below(2) == 0;
    const std::size_t segments = below(5);
    for (std::size_t i = 0; i < segments; ++i) {
      if (i > 0 || rooted) out += '/';
      // Where no authority was written the path may not begin with an
      // empty segment: "//" would read as one.
      out += i > 0 || authority ? pick({"a", "b", "c", "", ".", "..", "x:y", "\xC3\xA9", "%41"})
                                : pick({"a", ".", "..", "x:y"});
    }
    if (below(3) == 0) out += pick({"?", "?q", "?a/../b"});
    if (below(3) == 0) out += pick({"#", "#f", "#g:h"});
    return out;
  }

 private:
  std::size_t below(std::size_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % n;
  }
  const char* pick(std::initializer_list<const char*> choices) {
    return *(choices.begin() + below(choices.size()));
  }
  std::uint32_t state_;
};

// The scheme, authority (absent without "//") and path of an IRI that has
// a scheme.
std::tuple<std::string_view, std::optional<std::string_view>, std::string_view> partsOf(
    std::string_view iri) {
  const std::size_t colon = iri.find(':');
  const std::string_view scheme = iri.substr(0, colon);
  std::string_view rest = iri.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (!rest.starts_with("//")) return {scheme, std::nullopt, rest};
  rest.remove_prefix(2);
  const std::size_t slash = std::min(rest.find('/'), rest.size());
  return {scheme, rest.substr(0, slash), rest.substr(slash)};
}

// Whatever removeBase gives resolves against the same base to the IRI it
// was given, for every IRI in resolved form; where the two share scheme and
// authority and both have a path from the root, that form is relative.
TEST(UrlUtils, RemoveBaseIsTheInverseOfResolve) {
  IriGenerator generate(7);
  std::size_t relativeForms = 0;
  for (int i = 0; i < 20000; ++i) {
    auto [base, baseErr] = resolve("", generate.iri(true));
    auto [ref, refErr] = resolve(base, generate.iri(i % 2 == 0));
    ASSERT_FALSE(baseErr || refErr) << baseErr.message() << refErr.message();
    SCOPED_TRACE("base=" + base + " ref=" + ref);
    auto [relative, err] = removeBase(base, ref);
    if (err) {
      EXPECT_EQ(err, UNKNOWN_ERROR);
      continue;
    }
    auto [back, backErr] = resolve(base, relative);
    ASSERT_FALSE(backErr) << backErr.message();
    EXPECT_EQ(back, ref) << "relative=" << relative;
    if (relative != ref) {
      ++relativeForms;
    } else {
      // Under the same scheme and authority a path from the root always
      // has a relative form.
      const auto [baseScheme, baseAuthority, basePath] = partsOf(base);
      const auto [scheme, authority, path] = partsOf(ref);
      EXPECT_FALSE(scheme == baseScheme && authority == baseAuthority && path.starts_with('/'))
          << "no relative form";
    }
  }
  EXPECT_GT(relativeForms, 5000u);
}

}  // namespace
}  // namespace orvid
