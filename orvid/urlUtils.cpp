#include "orvid/urlUtils.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvid {
namespace {

// Byte classes, one bit each, looked up in a table of 256 entries.
enum : std::uint8_t {
  kSchemeChar = 1 << 0,  // may follow the first letter of a scheme
  kHexDigit = 1 << 1,
  kLetter = 1 << 2,
};

constexpr std::array<std::uint8_t, 256> makeByteClasses() {
  std::array<std::uint8_t, 256> classes{};
  auto add = [&classes](std::string_view chars, std::uint8_t bits) {
    for (char c : chars) classes[static_cast<unsigned char>(c)] |= bits;
  };
  add("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", kSchemeChar | kLetter);
  add("0123456789", kSchemeChar | kHexDigit);
  add("ABCDEFabcdef", kHexDigit);
  add("+-.", kSchemeChar);
  return classes;
}

constexpr std::array<std::uint8_t, 256> kByteClasses = makeByteClasses();

constexpr bool hasClass(char c, std::uint8_t bits) {
  return (kByteClasses[static_cast<unsigned char>(c)] & bits) != 0;
}

// A URL reference split into its parts, each viewing the parsed text; only
// a scheme written with upper-case letters is copied, lower-cased, into
// `schemeBuffer`, which is why a `Url` is neither copied nor moved.
// Presence is told apart from emptiness: "s://@h" has empty user
// information, "s:///x" an empty authority, and a lone "?" or "#" an empty
// query or fragment.
struct Url {
  Url() = default;
  Url(const Url&) = delete;
  Url& operator=(const Url&) = delete;

  std::string_view scheme;  // lower case; empty when there is none
  bool schemeWrittenInLowerCase = true;
  std::string_view authority;  // user information, "@", host and port
  std::string_view host;       // the authority after its last "@"
  std::string_view path;
  std::string_view query;
  std::string_view fragment;
  bool hasAuthority = false;
  bool hasQuery = false;
  bool hasFragment = false;

  std::string schemeBuffer;
};

Error parseError(std::string_view text, std::string_view problem) {
  std::string message;
  message.reserve(text.size() + problem.size() + 10);
  message += "parse \"";
  message += text;
  message += "\": ";
  message += problem;
  return NewError(std::move(message));
}

// Splits `text` into `url`. Accepts any reference, the empty one included,
// and fails only on a leading ":". A "%" that starts no escape is a
// character like any other, as it is in an absolute IRI (which is never
// parsed): refusing it in a relative reference alone would make a
// compacted IRI fail to expand back.
Error parse(std::string_view text, Url& url) {
  std::string_view rest = text;

  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.hasFragment = true;
    url.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }

  if (!rest.empty() && rest[0] == ':') return parseError(text, "missing protocol scheme");
  if (!rest.empty() && hasClass(rest[0], kLetter)) {
    std::size_t end = 1;
    bool upper = rest[0] <= 'Z';
    while (end < rest.size() && hasClass(rest[end], kSchemeChar)) {
      upper = upper || (rest[end] >= 'A' && rest[end] <= 'Z');
      ++end;
    }
    if (end < rest.size() && rest[end] == ':') {
      url.scheme = rest.substr(0, end);
      if (upper) {
        url.schemeWrittenInLowerCase = false;
        url.schemeBuffer = url.scheme;
        for (char& c : url.schemeBuffer) {
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        url.scheme = url.schemeBuffer;
      }
      rest.remove_prefix(end + 1);
    }
  }

  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.hasQuery = true;
    url.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    url.hasAuthority = true;
    url.authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    url.host = url.authority;
    // The last "@" ends the user information: a password may hold an "@".
    if (const std::size_t at = url.authority.rfind('@'); at != std::string_view::npos) {
      url.host = url.authority.substr(at + 1);
    }
  }

  url.path = rest;
  return {};
}

// Appends `path` with its "." and ".." segments removed. Only whole
// segments are dot segments ("..g" is not one, nor is the escape "%2E");
// ".." never climbs above the start, and a final "." or ".." leaves a
// trailing "/". Empty segments are kept ("a//b" is not "a/b" for a server).
// Linear: a ".." only cuts back the segment it removes.
void appendWithoutDotSegments(std::string& out, std::string_view path) {
  const std::size_t start = out.size();
  auto dropLastSegment = [&out, start] {
    const std::size_t slash = out.rfind('/');
    out.resize(slash == std::string::npos || slash < start ? start : slash);
  };
  while (!path.empty()) {
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./") || path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../")) {
      path.remove_prefix(3);
      dropLastSegment();
    } else if (path == "/..") {
      path = "/";
      dropLastSegment();
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      const std::size_t end = path.find('/', 1);
      const std::size_t length = end == std::string_view::npos ? path.size() : end;
      out.append(path.substr(0, length));
      path.remove_prefix(length);
    }
  }
}

// Whether the first segment of `path` holds ":": without a scheme in front,
// such a path would read back as one ("a:b"), or fail to (":x").
bool firstSegmentHoldsColon(std::string_view path) {
  return path.substr(0, path.find('/')).find(':') != std::string_view::npos;
}

// Appends "?query" when there is a query and "#fragment" when there is a
// fragment, each kept even when empty.
void appendQueryAndFragment(std::string& out, bool hasQuery, std::string_view query,
                            const Url& fragmentOf) {
  if (hasQuery) {
    out += '?';
    out += query;
  }
  if (fragmentOf.hasFragment) {
    out += '#';
    out += fragmentOf.fragment;
  }
}

// The part of `url` that a relative path is merged into: the path up to
// and including its last "/", or "/" for an authority with an empty path.
std::string_view directoryOf(const Url& url) {
  if (url.hasAuthority && url.path.empty()) return "/";
  const std::size_t slash = url.path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : url.path.substr(0, slash + 1);
}

// Appends the reference that `ref` resolved against `base` stands for.
void appendResolved(std::string& out, const Url& base, const Url& ref) {
  const bool ownScheme = !ref.scheme.empty();
  const Url& top = ownScheme || ref.hasAuthority ? ref : base;
  const std::string_view scheme = ownScheme ? ref.scheme : base.scheme;
  if (!scheme.empty()) {
    out += scheme;
    out += ':';
  }
  if (top.hasAuthority) {
    out += "//";
    out += top.authority;
  }

  const std::size_t pathStart = out.size();
  std::string_view query = ref.query;
  bool hasQuery = ref.hasQuery;
  if (&top == &ref || ref.path.starts_with('/')) {
    appendWithoutDotSegments(out, ref.path);
  } else if (ref.path.empty()) {
    // Only a query and/or a fragment: the base's path as it is written,
    // and its query unless the reference gives one.
    out += base.path;
    if (!hasQuery) {
      query = base.query;
      hasQuery = base.hasQuery;
    }
  } else {
    const std::string_view directory = directoryOf(base);
    std::string merged;
    merged.reserve(directory.size() + ref.path.size());
    merged += directory;
    merged += ref.path;
    appendWithoutDotSegments(out, merged);
  }

  const std::string_view path = std::string_view(out).substr(pathStart);
  if (!top.hasAuthority) {
    // A path may not begin with "//" where no authority was written, or its
    // first segment would read back as a host; "/." in front names the same
    // path. Without a scheme either, a first segment holding ":" would read
    // back as a scheme; "./" in front keeps it a path.
    if (path.starts_with("//")) {
      out.insert(pathStart, "/.");
    } else if (scheme.empty() && firstSegmentHoldsColon(path)) {
      out.insert(pathStart, "./");
    }
  }
  appendQueryAndFragment(out, hasQuery, query, ref);
}

// A relative reference that should resolve against `base` to `ref`, which
// shares its scheme and host; absent where no such form is tried. The
// caller checks that it does resolve back.
std::optional<std::string> relativeForm(const Url& base, const Url& ref) {
  if (base.hasAuthority != ref.hasAuthority || base.authority != ref.authority) {
    return std::nullopt;
  }
  std::string out;
  auto appendTail = [&out, &ref](bool withQuery) {
    appendQueryAndFragment(out, withQuery && ref.hasQuery, ref.query, ref);
  };

  // The same document: its query or fragment alone say enough.
  if (ref.path == base.path) {
    if (ref.hasQuery) {
      appendTail(true);
      return out;
    }
    // The empty reference, or the fragment alone; where there is a last
    // segment to name, a fragment-less reference names it instead.
    if (!base.hasQuery && (ref.hasFragment || ref.path.empty())) {
      appendTail(false);
      return out;
    }
  }

  // Leave the base's directory for the directory the two share, then name
  // the rest of the path. The last segment of `ref` is no directory.
  std::string_view directory = directoryOf(base);
  std::string_view path = ref.path;
  if (directory.starts_with('/') != path.starts_with('/')) {
    // A path from the root under a base whose path has none: the path
    // itself names it, unless it would read as an authority.
    if (!path.starts_with('/') || path.starts_with("//")) return std::nullopt;
    out += path;
    appendTail(true);
    return out;
  }
  if (directory.starts_with('/')) {
    directory.remove_prefix(1);
    path.remove_prefix(1);
  }
  while (!directory.empty()) {
    const std::size_t baseEnd = directory.find('/');
    const std::size_t refEnd = path.find('/');
    if (refEnd == std::string_view::npos ||
        directory.substr(0, baseEnd) != path.substr(0, refEnd)) {
      break;
    }
    directory.remove_prefix(baseEnd + 1);
    path.remove_prefix(refEnd + 1);
  }
  out.reserve(directory.size() + path.size() + ref.query.size() + ref.fragment.size() + 4);
  // What is left of the directory ends with "/"; each "/" is one level.
  for (char c : directory) {
    if (c == '/') out += "../";
  }
  // An empty path would keep the base's path, one that begins with "/"
  // would start from the root, and a first segment holding ":" would read
  // as a scheme: "./" in front names the same path in each case.
  if (out.empty() && (path.empty() || path.starts_with('/') || firstSegmentHoldsColon(path))) {
    out += "./";
  }
  out += path;
  appendTail(true);
  return out;
}

}  // namespace

Result<std::string> resolve(std::string_view base, std::string_view ref) {
  Url baseUrl;
  Url refUrl;
  const Error baseError = parse(base, baseUrl);
  const Error refError = parse(ref, refUrl);
  if (baseError) return {{}, baseError};
  if (refError) return {{}, refError};

  // With no base IRI there is nothing to resolve against.
  if (base.empty() && refUrl.scheme.empty()) return {std::string(ref), {}};

  std::string out;
  // Room for both texts covers every result.
  out.reserve(base.size() + ref.size() + 2);
  appendResolved(out, baseUrl, refUrl);
  return {std::move(out), {}};
}

// The argument order is the public one, shared with `resolve`.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
Result<std::string> removeBase(std::string_view base, std::string_view ref) {
  Url baseUrl;
  Url refUrl;
  const Error baseError = parse(base, baseUrl);
  const Error refError = parse(ref, refUrl);
  if (baseError) return {{}, baseError};
  if (refError) return {{}, refError};

  if (baseUrl.host != refUrl.host || baseUrl.scheme != refUrl.scheme) {
    return {{}, UNKNOWN_ERROR};
  }
  if (!base.empty()) {
    if (std::optional<std::string> relative = relativeForm(baseUrl, refUrl)) {
      Url relativeUrl;
      std::string back;
      back.reserve(ref.size());
      if (!parse(*relative, relativeUrl)) appendResolved(back, baseUrl, relativeUrl);
      if (back == ref) return {std::move(*relative), {}};
    }
  }
  return {std::string(ref), {}};
}

}  // namespace orvid
