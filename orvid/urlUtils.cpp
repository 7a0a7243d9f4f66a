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
  kPathChar = 1 << 0,      // written literally in a path
  kFragmentChar = 1 << 1,  // written literally in a fragment
  kUserChar = 1 << 2,      // written literally in user information
  kKeptEscape = 1 << 3,    // an escape of this byte stays an escape
  kSchemeChar = 1 << 4,    // may follow the first letter of a scheme
  kHexDigit = 1 << 5,
  kLetter = 1 << 6,
};

constexpr std::array<std::uint8_t, 256> makeByteClasses() {
  std::array<std::uint8_t, 256> classes{};
  auto add = [&classes](std::string_view chars, std::uint8_t bits) {
    for (char c : chars) classes[static_cast<unsigned char>(c)] |= bits;
  };
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  constexpr std::string_view kDigits = "0123456789";
  constexpr std::string_view kSubDelims = "!$&'()*+,;=";
  constexpr std::uint8_t kEverywhere = kPathChar | kFragmentChar | kUserChar;
  add(kLetters, kEverywhere | kSchemeChar | kLetter);
  add(kDigits, kEverywhere | kSchemeChar | kHexDigit);
  add("ABCDEFabcdef", kHexDigit);
  add("-._~", kEverywhere);
  add("+-.", kSchemeChar);
  add(kSubDelims, kEverywhere);
  // "%" is written literally because after parsing it only ever starts an
  // escape that was kept.
  add(":%", kEverywhere);
  add("@/", kPathChar | kFragmentChar);
  add("?", kFragmentChar);
  // Decoding any of these would change what the IRI means ("a%2Fb" is one
  // path segment, "a/b" two). "%" belongs here too: were "%25" decoded, the
  // "%" it gives would read as the start of an escape when written back.
  add(":/?#[]@", kKeptEscape);
  add(kSubDelims, kKeptEscape);
  add("%", kKeptEscape);
  return classes;
}

constexpr std::array<std::uint8_t, 256> kByteClasses = makeByteClasses();

constexpr bool hasClass(char c, std::uint8_t bits) {
  return (kByteClasses[static_cast<unsigned char>(c)] & bits) != 0;
}

constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

// A URL reference split into its parts. The parts view the parsed text,
// except where parsing had to change one (a lower-cased scheme, a decoded
// escape); that part then views the matching buffer below, which is why a
// `Url` is neither copied nor moved.
struct Url {
  Url() = default;
  Url(const Url&) = delete;
  Url& operator=(const Url&) = delete;

  std::string_view scheme;    // lower case; empty when there is none
  std::string_view opaque;    // what follows "scheme:" when it is not "/"
  std::string_view user;      // decoded, reserved escapes kept
  std::string_view host;      // as written
  std::string_view path;      // decoded, reserved escapes kept
  std::string_view query;     // as written
  std::string_view fragment;  // decoded, reserved escapes kept
  // Presence, told apart from emptiness: "s://@h" has empty user
  // information, and a lone "?" or "#" in a reference replaces the base's
  // query or fragment with nothing.
  bool hasOpaque = false;
  bool hasUser = false;
  bool hasQuery = false;
  bool hasFragment = false;

  std::string schemeBuffer;
  std::string userBuffer;
  std::string pathBuffer;
  std::string fragmentBuffer;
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

// Sets `decoded` to `part` with its escapes decoded, except those of
// reserved bytes, which stay escapes with upper-case hex digits. Only a part
// that actually changes is copied, into `buffer`. Returns the first
// malformed escape ("%", "%4", "%zz"), if there is one.
std::optional<std::string_view> decodePart(std::string_view part, std::string& buffer,
                                           std::string_view& decoded) {
  bool changes = false;
  for (std::size_t i = part.find('%'); i != std::string_view::npos; i = part.find('%', i + 3)) {
    if (part.size() - i < 3 || !hasClass(part[i + 1], kHexDigit) ||
        !hasClass(part[i + 2], kHexDigit)) {
      return part.substr(i, 3);
    }
    const char byte = static_cast<char>(hexValue(part[i + 1]) * 16 + hexValue(part[i + 2]));
    // Decoded, or kept but with a lower-case hex digit to raise.
    if (!hasClass(byte, kKeptEscape) || part[i + 1] >= 'a' || part[i + 2] >= 'a') {
      changes = true;
    }
  }
  if (!changes) {
    decoded = part;
    return std::nullopt;
  }
  buffer.reserve(part.size());
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      buffer += part[i];
      continue;
    }
    const int high = hexValue(part[i + 1]);
    const int low = hexValue(part[i + 2]);
    const char byte = static_cast<char>(high * 16 + low);
    if (hasClass(byte, kKeptEscape)) {
      buffer += '%';
      buffer += kUpperHex[high];
      buffer += kUpperHex[low];
    } else {
      buffer += byte;
    }
    i += 2;
  }
  decoded = buffer;
  return std::nullopt;
}

// Splits `text` into `url`. Accepts any reference, the empty one included;
// fails on a leading ":", on a "%" in the host and on a malformed escape.
Error parse(std::string_view text, Url& url) {
  auto badEscape = [text](std::string_view escape) {
    std::string problem = "invalid URL escape \"";
    problem += escape;
    problem += '"';
    return parseError(text, problem);
  };
  std::string_view rest = text;

  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.hasFragment = true;
    if (auto bad = decodePart(rest.substr(hash + 1), url.fragmentBuffer, url.fragment)) {
      return badEscape(*bad);
    }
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

  // "urn:isbn:0451450523" and "mailto:a@b" have no hierarchy to resolve
  // against; what follows the scheme is kept whole.
  if (!url.scheme.empty() && (rest.empty() || rest[0] != '/')) {
    url.hasOpaque = true;
    url.opaque = rest;
    return {};
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    url.host = authority;
    // The last "@" ends the user information: a password may hold an "@".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      url.hasUser = true;
      url.host = authority.substr(at + 1);
      if (auto bad = decodePart(authority.substr(0, at), url.userBuffer, url.user)) {
        return badEscape(*bad);
      }
    }
    if (url.host.find('%') != std::string_view::npos) {
      std::string problem = "invalid character \"%\" in host \"";
      problem += url.host;
      problem += '"';
      return parseError(text, problem);
    }
  }

  if (auto bad = decodePart(rest, url.pathBuffer, url.path)) return badEscape(*bad);
  return {};
}

// Appends `text`, percent-encoding with upper-case hex every byte outside
// the class `literal`.
void appendEncoded(std::string& out, std::string_view text, std::uint8_t literal) {
  std::size_t run = 0;  // start of the bytes not yet appended
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hasClass(text[i], literal)) continue;
    out.append(text, run, i - run);
    const auto byte = static_cast<unsigned char>(text[i]);
    out += '%';
    out += kUpperHex[byte >> 4];
    out += kUpperHex[byte & 0xF];
    run = i + 1;
  }
  out.append(text, run);
}

// The parts written ahead of the path.
struct Head {
  std::string_view scheme;
  std::string_view user;
  std::string_view host;
  std::string_view opaque;
  bool hasUser = false;
  bool hasOpaque = false;
};

Head headOf(const Url& url) {
  return {url.scheme, url.user, url.host, url.opaque, url.hasUser, url.hasOpaque};
}

// Appends the scheme and the authority, or the scheme and the opaque part.
// Returns whether a path may follow (not after an opaque part).
bool writeHead(std::string& out, const Head& head) {
  if (!head.scheme.empty()) {
    out += head.scheme;
    out += ':';
  }
  if (head.hasOpaque) {
    out += head.opaque;
    return false;
  }
  // With a scheme the "//" is written even for an empty host, so that
  // "file:///etc/hosts" keeps its form.
  if (!head.scheme.empty() || !head.host.empty() || head.hasUser) {
    out += "//";
    if (head.hasUser) {
      appendEncoded(out, head.user, kUserChar);
      out += '@';
    }
    out += head.host;
  }
  return true;
}

// Appends "?query" and "#fragment", each only when not empty.
void writeTail(std::string& out, std::string_view query, std::string_view fragment) {
  if (!query.empty()) {
    out += '?';
    out += query;
  }
  if (!fragment.empty()) {
    out += '#';
    appendEncoded(out, fragment, kFragmentChar);
  }
}

// Appends, encoded, the path `dir` + `rest` made rooted and cleaned of "."
// and ".." segments. `dir` is empty or ends with "/"; when it is not empty,
// `rest` does not begin with "/". ".." never climbs above the root, a
// final "." or ".." leaves a trailing "/", and empty segments are kept
// ("a//b" is not "a/b" for a server).
//
// Each segment is written as "/" plus its encoded bytes, straight into
// `out`; a ".." cuts `out` back to the last "/" written. That "/" cannot
// belong to a segment: a "/" inside one stays the escape "%2F".
void appendCleanPath(std::string& out, std::string_view dir, std::string_view rest) {
  const std::size_t root = out.size();
  auto addSegment = [&out, root](std::string_view segment, bool last) {
    if (segment == "." || segment == "..") {
      if (segment == ".." && out.size() > root) out.resize(out.rfind('/'));
      if (last) out += '/';
      return;
    }
    out += '/';
    appendEncoded(out, segment, kPathChar);
  };
  auto addSegments = [&addSegment](std::string_view segments, bool holdsLast) {
    for (;;) {
      const std::size_t slash = segments.find('/');
      if (slash == std::string_view::npos) {
        addSegment(segments, holdsLast);
        return;
      }
      addSegment(segments.substr(0, slash), false);
      segments.remove_prefix(slash + 1);
    }
  };

  if (!dir.empty()) {
    if (dir[0] == '/') dir.remove_prefix(1);
    if (!dir.empty()) {
      dir.remove_suffix(1);
      addSegments(dir, false);
    }
  } else if (!rest.empty() && rest[0] == '/') {
    rest.remove_prefix(1);
  }
  addSegments(rest, true);
}

// `path` cleaned as a file path: repeated "/" collapsed, "." segments
// dropped, each ".." taking the segment before it where there is one (and
// dropped just after the root), no trailing "/". An empty result is ".".
std::string cleanFilePath(std::string_view path) {
  const bool rooted = !path.empty() && path[0] == '/';
  std::string out;
  out.reserve(path.size() + 1);
  if (rooted) out += '/';
  std::size_t floor = out.size();  // the part that ".." cannot remove
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == ".." && out.size() > floor) {
      const std::size_t cut = out.rfind('/');
      out.resize(cut == std::string_view::npos || cut < floor ? floor : cut);
      continue;
    }
    if (segment == ".." && rooted) continue;
    if (!out.empty() && out.back() != '/') out += '/';
    out += segment;
    // A leading run of ".." in a relative path can never be taken back.
    if (segment == "..") floor = out.size();
  }
  if (out.empty()) out.assign(1, '.');  // not = ".": a false -Wrestrict in GCC 12
  return out;
}

// The first segment of `path` and the position just past it and its "/".
std::pair<std::string_view, std::size_t> firstSegment(std::string_view path) {
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return {path, path.size()};
  return {path.substr(0, slash), slash + 1};
}

// Sets `relative` to the path that leads from the directory `basePath` to
// `refPath`, computed on the text alone.
Error relativePath(std::string_view basePath, std::string_view refPath, std::string& relative) {
  const std::string from = cleanFilePath(basePath);
  const std::string to = cleanFilePath(refPath);
  if (from == to) {
    relative.assign(1, '.');  // not = ".": a false -Wrestrict in GCC 12
    return {};
  }
  std::string_view base = from == "." ? std::string_view() : std::string_view(from);
  std::string_view target = to;
  const bool baseRooted = base.starts_with('/');
  const bool targetRooted = target.starts_with('/');
  auto failure = [&] {
    std::string message = "cannot make \"";
    message += refPath;
    message += "\" relative to \"";
    message += basePath;
    message += '"';
    return NewError(std::move(message));
  };
  if (baseRooted != targetRooted) return failure();
  if (baseRooted) {
    base.remove_prefix(1);
    target.remove_prefix(1);
  }

  while (!base.empty() && !target.empty()) {
    const auto [baseSegment, baseNext] = firstSegment(base);
    const auto [targetSegment, targetNext] = firstSegment(target);
    if (baseSegment != targetSegment) break;
    base.remove_prefix(baseNext);
    target.remove_prefix(targetNext);
  }
  // Nothing names the directory that a ".." of the base climbs out of.
  if (firstSegment(base).first == "..") return failure();

  relative.clear();
  if (!base.empty()) {
    relative += "..";
    for (char c : base) {
      if (c == '/') relative += "/..";
    }
    if (!target.empty()) relative += '/';
  }
  relative += target;
  return {};
}

}  // namespace

Result<std::string> resolve(std::string_view base, std::string_view ref) {
  Url baseUrl;
  Url refUrl;
  const Error baseError = parse(base, baseUrl);
  const Error refError = parse(ref, refUrl);
  if (baseError) return {{}, baseError};
  if (refError) return {{}, refError};

  std::string out;
  // Room for both texts covers every result but one whose bytes need
  // encoding.
  out.reserve(base.size() + ref.size() + 2);

  // A reference that names its own scheme or authority stands for itself;
  // only a network-path reference ("//host/x") borrows the base's scheme.
  if (!refUrl.scheme.empty() || !refUrl.host.empty() || refUrl.hasUser) {
    Head head = headOf(refUrl);
    if (head.scheme.empty()) head.scheme = baseUrl.scheme;
    if (writeHead(out, head) && !refUrl.path.empty()) appendCleanPath(out, {}, refUrl.path);
    writeTail(out, refUrl.query, refUrl.fragment);
    return {std::move(out), {}};
  }

  // Only a query and/or a fragment: the base with those replaced. The
  // base's fragment survives only an empty reference, so resolving "" gives
  // the base back whole.
  if (refUrl.path.empty()) {
    if (writeHead(out, headOf(baseUrl))) appendEncoded(out, baseUrl.path, kPathChar);
    if (refUrl.hasQuery) {
      writeTail(out, refUrl.query, refUrl.fragment);
    } else if (refUrl.hasFragment) {
      writeTail(out, baseUrl.query, refUrl.fragment);
    } else {
      writeTail(out, baseUrl.query, baseUrl.fragment);
    }
    return {std::move(out), {}};
  }

  // A path: the base's authority, and the reference's path, either rooted
  // or following the base path's directory. An opaque part of the base has
  // no directory, so there the path starts at the root.
  Head head = headOf(baseUrl);
  head.hasOpaque = false;
  writeHead(out, head);
  const std::size_t pathStart = out.size();
  if (refUrl.path[0] == '/') {
    appendCleanPath(out, {}, refUrl.path);
  } else {
    const std::string_view dir = baseUrl.path.substr(0, baseUrl.path.rfind('/') + 1);
    appendCleanPath(out, dir, refUrl.path);
  }
  // With no authority written, a path that begins with "//" would read back
  // as one ("//host/x"); "/." in front names the same path.
  if (pathStart == 0 && out.compare(0, 2, "//") == 0) out.insert(0, "/.");
  writeTail(out, refUrl.query, refUrl.fragment);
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

  // User information, query and fragment are not compared: the result
  // carries those of `ref`.
  if (baseUrl.host != refUrl.host || baseUrl.scheme != refUrl.scheme) {
    return {{}, UNKNOWN_ERROR};
  }

  std::string relative;
  if (Error err = relativePath(baseUrl.path, refUrl.path, relative)) return {{}, err};

  // Without scheme and host, user information is still written ("//u@")
  // and an opaque part stands in place of the path.
  Head head = headOf(refUrl);
  head.scheme = {};
  head.host = {};
  std::string out;
  out.reserve(relative.size() + refUrl.user.size() + refUrl.opaque.size() + refUrl.query.size() +
              refUrl.fragment.size() + 5);
  if (writeHead(out, head)) {
    // A first segment holding ":" would read back as a scheme ("a:b"), or
    // not at all (":x"); "./" in front keeps it a path.
    const std::string_view first = std::string_view(relative).substr(0, relative.find('/'));
    if (out.empty() && first.find(':') != std::string_view::npos) out += "./";
    appendEncoded(out, relative, kPathChar);
  }
  writeTail(out, refUrl.query, refUrl.fragment);
  return {std::move(out), {}};
}

}  // namespace orvid
