#include "orvid/urlUtils.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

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

constexpr Case kMergedPaths[] = {
    {"s://h/a/b", "c", "s://h/a/c"},
    {"s://h/a/b", "../c", "s://h/c"},
    {"s://h/a/b", "/c/./d", "s://h/c/d"},
    {"s://u@h/a/b", "c?x#y", "s://u@h/a/c?x#y"},
    {"s://h/a/b?q#f", "c", "s://h/a/c"},
    // ".." stops at the root.
    {"s://h/a/b/", "../../../../c", "s://h/c"},
    // A final "." or ".." names a directory.
    {"s://h/a/b", ".", "s://h/a/"},
    {"s://h/a/b/c", "..", "s://h/a/"},
    // Only whole "." and ".." segments are dot segments.
    {"s://h/a/b", "..g/.g/g../g.", "s://h/a/..g/.g/g../g."},
    // Empty segments are kept, and ".." takes one like any other.
    {"s://h/a/b", "c//d/", "s://h/a/c//d/"},
    {"s://h/a//b", "../c", "s://h/a/c"},
    // The base path's own dot segments go when it is merged.
    {"s://h/a/./b/../c", "d", "s://h/a/d"},
    // A merged path is always rooted.
    {"", "foo", "/foo"},
    {"a/b", "c", "/a/c"},
    {"s://h", "c", "s://h/c"},
    {"sC-H.1+x://h/a", "b", "sc-h.1+x://h/b"},
    // An opaque base has no directory to merge into.
    {"urn:x:y", "b", "urn:///b"},
    // Without an authority a path may not begin with "//", or its first
    // segment would read back as a host.
    {"", "..//c", "/.//c"},
    {"", ".//evil.example/x", "/.//evil.example/x"},
    {"a", ".//b", "/.//b"},
};

TEST(UrlUtils, ResolveMergesPaths) { expectResolves(kMergedPaths); }

constexpr Case kQueryAndFragmentOnly[] = {
    {"s://h/a?q#f", "", "s://h/a?q#f"},
    {"s://h/a?q#f", "#g", "s://h/a?q#g"},
    {"s://h/a?q#f", "?x", "s://h/a?x"},
    {"s://h/a?q#f", "?x#g", "s://h/a?x#g"},
    // A lone "?" or "#" replaces the base's part with nothing.
    {"s://h/a?q#f", "#", "s://h/a?q"},
    {"s://h/a?q#f", "?", "s://h/a"},
    // The base comes back as written, dot segments included.
    {"s://h/a/./b?q", "", "s://h/a/./b?q"},
    {"urn:x?q#f", "#g", "urn:x?q#g"},
};

TEST(UrlUtils, ResolveQueryAndFragmentOnly) { expectResolves(kQueryAndFragmentOnly); }

constexpr Case kOwnAuthority[] = {
    {"s://h/a/b", "t://k/x", "t://k/x"},
    {"s://h/a/b", "t://k/x/./y/../z", "t://k/x/z"},
    // Nothing of the base carries over, not even to an empty path.
    {"s://h/a?q#f", "t://k", "t://k"},
    // A network-path reference takes only the base's scheme.
    {"s://h/a?q", "//k/./x", "s://k/x"},
    {"s://h/a", "//u@k/b/..", "s://u@k/"},
    // User information alone, even empty, makes an authority.
    {"s://h/a", "//@/x", "s://@/x"},
    // An opaque part is kept whole.
    {"s://h/a", "t:x/../y?q#f", "t:x/../y?q#f"},
    {"s://h/a", "t:", "t:"},
    // With a scheme, an empty host is still written after "//".
    {"s://h/a", "t:/x/../y", "t:///y"},
};

TEST(UrlUtils, ResolveReferenceWithOwnSchemeOrAuthority) { expectResolves(kOwnAuthority); }

constexpr Case kEscapes[] = {
    // An escaped "/" is not a separator.
    {"s://h/", "a%2Fb/../c", "s://h/c"},
    {"s://h/", "a%2fb/c", "s://h/a%2Fb/c"},
    // Every reserved escape stays an escape, "%25" too.
    {"s://h/", "%3a%2F%3F%23%5b%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25",
     "s://h/%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25"},
    // Other escapes are decoded, and the decoded bytes written as allowed.
    {"s://h/", "%41%7e%2D%20", "s://h/A~-%20"},
    {"s://h/", "%2E%2E/%2e/c", "s://h/c"},
    {"s://h/", "%c3%a9", "s://h/%C3%A9"},
    {"s://h/", "\xC3\xA9", "s://h/%C3%A9"},
    {"s://h/", "!$&'()*+,;=:@-._~", "s://h/!$&'()*+,;=:@-._~"},
    {"s://h/", "a b\"<>\\^`{|}\x01\x7F", "s://h/a%20b%22%3C%3E%5C%5E%60%7B%7C%7D%01%7F"},
    // The query is written as it came, escapes and all.
    {"s://h/", "?a b%zz%2f/./\xC3\xA9", "s://h/?a b%zz%2f/./\xC3\xA9"},
    // The fragment also holds "?" literally.
    {"s://h/", "#a b?c/%3f%41{", "s://h/#a%20b?c/%3FA%7B"},
    {"s://h/", "#a#b", "s://h/#a%23b"},
    // User information ends at the last "@".
    {"s://h/", "//a@b:p%3ass%41 @k/", "s://a%40b:p%3AssA%20@k/"},
    {"s://h/", "//u/v@k/", "s://u/v@k/"},
    // The host is written as it came.
    {"s://h/", "//K.Example:80/", "s://K.Example:80/"},
    {"s://h/", "//[::1]:8/x", "s://[::1]:8/x"},
};

TEST(UrlUtils, ResolveEscapesAndEncoding) { expectResolves(kEscapes); }

// A written IRI reads back as itself: resolving it against nothing, and
// resolving nothing against it, gives it back unchanged.
TEST(UrlUtils, ResolvedFormReadsBackUnchanged) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) {
    if (b != '%' && b != '#' && b != '?') everyByte += static_cast<char>(b);
  }
  std::vector<std::string> written = {
      "http://u:p%40w@example.org:8080/a%2Fb/c;d?q=%20x&y#f%3Fg",
      "file:///etc/hosts",
      "urn:isbn:0451450523?x#y",
      "s://h/a//b/",
      "/rooted/path",
  };
  for (const char* prefix : {"", "?", "#", "//"}) {
    auto [got, err] = resolve("s://h/", prefix + everyByte);
    ASSERT_FALSE(err) << err.message();
    written.push_back(got);
  }
  for (const auto& iri : written) {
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
    {"s://h/%zz", ":x", "parse \"s://h/%zz\": invalid URL escape \"%zz\""},
    {"s://h/", "a%", "parse \"a%\": invalid URL escape \"%\""},
    {"s://h/", "a%4", "parse \"a%4\": invalid URL escape \"%4\""},
    {"s://h/", "#%g1", "parse \"#%g1\": invalid URL escape \"%g1\""},
    {"s://h/", "//u%zz@k/", "parse \"//u%zz@k/\": invalid URL escape \"%zz\""},
    {"s://h/", "//k%41/", "parse \"//k%41/\": invalid character \"%\" in host \"k%41\""},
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
    {"s://h/a/b", "s://h/a/c", "../c"},
    {"s://h/a/", "s://h/a/c", "c"},
    {"s://h/a/b", "s://h/c?q=1", "../../c?q=1"},
    {"s://h/a", "s://h/", ".."},
    {"s://h/a/b", "s://h/a/b", "."},
    {"s://h/a/b", "s://h/a/b#x", ".#x"},
    // Both paths are cleaned first: "//", "." and a trailing "/" go.
    {"s://h/a/", "s://h/a/c/", "c"},
    {"s://h/a//", "s://h/a", "."},
    {"s://h/a/", "s://h/../../b", "../b"},
    {"s://h/a//b/./", "s://h/a/b//c", "c"},
    {"s://h/a/b/../c", "s://h/a/d", "../d"},
    // Only scheme and host must agree, and the scheme is read in lower case.
    {"s://h/a/b?x#y", "s://h/a/b?z", ".?z"},
    {"S://h/a/", "s://h/a/b", "b"},
    // The result is written with the usual escapes.
    {"s://h/", "s://h/a%2Fb%41 c#d e", "a%2FbA%20c#d%20e"},
    // Relative paths relate too.
    {"a/b", "a/c", "../c"},
    {"", "x", "x"},
    {"", "", "."},
    // User information and an opaque part stay.
    {"s://h/a/", "s://u@h/a/b", "//u@b"},
    {"urn:a", "urn:b?q", "b?q"},
};

TEST(UrlUtils, RemoveBase) {
  for (const auto& c : kRemoveBase) {
    SCOPED_TRACE(trace(c));
    auto [got, err] = removeBase(c.base, c.ref);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(got, c.want);
  }
}

// Against a base that ends with "/", the relative form resolves back to the IRI.
TEST(UrlUtils, RemoveBaseResultResolvesBack) {
  constexpr Pair kPairs[] = {
      {"s://h/a/b/", "s://h/c/d?q#f"},
      {"s://h/a/", "s://h/a/b/c/d"},
      {"s://h/a/b/c/", "s://h/a%2Fb%3F%C3%A9#x%3Fy"},
      // A first segment holding ":" must not read back as a scheme.
      {"s://h/", "s://h/a:b"},
      {"s://h/a/", "s://h/a/b:c/d"},
      {"s://h/a/", "s://h/a/:x"},
  };
  for (const auto& c : kPairs) {
    SCOPED_TRACE(trace(c));
    auto [relative, err] = removeBase(c.base, c.ref);
    ASSERT_FALSE(err) << err.message();
    auto [back, err2] = resolve(c.base, relative);
    ASSERT_FALSE(err2) << err2.message();
    EXPECT_EQ(back, c.ref);
  }
}

TEST(UrlUtils, RemoveBaseNeedsSameSchemeAndHost) {
  constexpr Pair kMismatches[] = {
      {"", "s://h/x"},        {"t://h/a", "s://h/a"}, {"s://h/a", "s://k/a"},
      {"s://H/a", "s://h/a"}, {"s://h", "//h/a"},
  };
  for (const auto& c : kMismatches) {
    SCOPED_TRACE(trace(c));
    auto [got, err] = removeBase(c.base, c.ref);
    EXPECT_EQ(err, UNKNOWN_ERROR);
    EXPECT_EQ(got, "");
  }
}

constexpr Case kRemoveBaseErrors[] = {
    // Exactly one of the paths is rooted.
    {"s://h", "s://h/x", "cannot make \"/x\" relative to \"\""},
    {"s://h/a/", "s://h", "cannot make \"\" relative to \"/a/\""},
    {"/a", "b", "cannot make \"b\" relative to \"/a\""},
    // A ".." is left in the base once the shared segments are gone.
    {"../a", "b", "cannot make \"b\" relative to \"../a\""},
    {"a/../../b", "c", "cannot make \"c\" relative to \"a/../../b\""},
    {"../../a", "../b", "cannot make \"../b\" relative to \"../../a\""},
    // Parse errors come first, the base's before the IRI's.
    {"s://h/%zz", "t://k/%", "parse \"s://h/%zz\": invalid URL escape \"%zz\""},
    {"s://h/", "s://h/%", "parse \"s://h/%\": invalid URL escape \"%\""},
};

TEST(UrlUtils, RemoveBaseReportsFailures) {
  for (const auto& c : kRemoveBaseErrors) {
    SCOPED_TRACE(trace(c));
    auto [got, err] = removeBase(c.base, c.ref);
    ASSERT_TRUE(err);
    EXPECT_FALSE(err.isShared());
    EXPECT_EQ(err.message(), c.want);
    EXPECT_EQ(got, "");
  }
}

}  // namespace
}  // namespace orvid
