#include "orvid/canonicalJson.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "orvid/jsonUtils.hpp"

namespace orvid {
namespace {

Error invalidInput(const char* why) { return INVALID_INPUT.withDetail(why); }

// ---------------------------------------------------------------------------
// Numbers

// Every integer of at most this magnitude (2^53) is a double of its own,
// written as its own digits.
constexpr std::int64_t kExactIntegerLimit = std::int64_t{1} << 53;

template <class T>
void appendInteger(std::string& out, T n) {
  char buffer[24];
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

// Writes `d` as ECMAScript writes a number. With d1..dk the shortest
// digits that read back as `d`, and d = 0.d1..dk x 10^n: when 0 < n <= 21
// the point falls within the digits or after them (the gap filled with
// zeros); when -6 < n <= 0, "0." and -n zeros come before the digits;
// else one digit, the rest after a point, and the exponent n - 1 with its
// sign.
Error appendNumber(std::string& out, double d) {
  if (!std::isfinite(d)) return invalidInput("canonical JSON has no form for NaN or an infinity");
  if (d == 0) {
    out.push_back('0');  // -0 as well
    return {};
  }
  if (d < 0) {
    out.push_back('-');
    d = -d;
  }
  // Without a precision, to_chars gives the shortest digits that read back
  // as `d` (the nearest such when there are several), here as
  // "d[.ddd]e<sign><exponent>".
  char buffer[32];
  const char* end =
      std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific).ptr;
  char digits[20];
  int k = 0;
  const char* at = buffer;
  for (; at < end && *at != 'e'; ++at) {
    if (*at != '.') digits[k++] = *at;
  }
  ++at;  // the 'e'
  const bool negativeExponent = at < end && *at == '-';
  ++at;  // its sign
  int exponent = 0;
  std::from_chars(at, end, exponent);
  const int n = (negativeExponent ? -exponent : exponent) + 1;

  const auto count = [](int c) { return static_cast<std::size_t>(c); };
  if (k <= n && n <= 21) {
    out.append(digits, count(k));
    out.append(count(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, count(n));
    out.push_back('.');
    out.append(digits + n, count(k - n));
  } else if (-6 < n && n <= 0) {
    out.append("0.");
    out.append(count(-n), '0');
    out.append(digits, count(k));
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, count(k - 1));
    }
    out.push_back('e');
    out.push_back(n - 1 > 0 ? '+' : '-');
    appendInteger(out, n - 1 > 0 ? n - 1 : 1 - n);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Strings

constexpr char kHex[] = "0123456789abcdef";

// Whether one of the eight bytes of `word` may need more than a copy: a
// control, '"', the backslash, or a byte of 0x80 and above (to be checked
// as UTF-8). A false answer is exact: the eight are copied as they are.
constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kTops = 0x8080808080808080;
inline bool mayNeedCare(std::uint64_t word) {
  auto zeroBytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kTops; };
  const std::uint64_t control = (word - 0x20 * kOnes) & ~word & kTops;
  return (control | zeroBytes(word ^ ('"' * kOnes)) | zeroBytes(word ^ ('\\' * kOnes)) |
          (word & kTops)) != 0;
}

// Appends `s` quoted, with only the escapes canonical JSON has; false
// when `s` is not valid UTF-8 (what was appended is then to be dropped).
// Runs of bytes that need nothing are copied whole.
bool appendString(std::string& out, std::string_view s) {
  if (!simdjson::validate_utf8(s.data(), s.size())) return false;
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (!mayNeedCare(word)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
    run = ++i;
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
  return true;
}

// ---------------------------------------------------------------------------
// Key order

// Byte ranks under which byte-wise order of UTF-8 text is the order of its
// UTF-16 code units. The two orders differ only in where the characters
// beyond U+FFFF go: as surrogate pairs (0xD800-0xDFFF) they sort before
// U+E000-U+FFFF, whose UTF-8 lead bytes 0xEE and 0xEF come before their
// lead bytes 0xF0-0xF4. Where two valid texts first differ, both bytes
// lead a character or both continue one begun by the same lead, which
// ranks leave in order; so moving 0xEE and 0xEF after 0xF4 is all it
// takes. The ranks are a permutation: any bytes, valid or not, are in a
// strict order, as sorting needs.
constexpr auto kUtf16Rank = [] {
  std::array<unsigned char, 256> rank{};
  for (int b = 0; b < 256; ++b) rank[b] = static_cast<unsigned char>(b);
  for (int b = 0xF0; b <= 0xF4; ++b) rank[b] = static_cast<unsigned char>(b - 2);
  rank[0xEE] = 0xF3;
  rank[0xEF] = 0xF4;
  return rank;
}();

// Whether key `a` comes before key `b` in UTF-16 code unit order, compared
// as UTF-8 without converting either.
bool utf16Less(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  const auto [at, bt] = std::mismatch(a.data(), a.data() + common, b.data());
  if (at == a.data() + common) return a.size() < b.size();
  return kUtf16Rank[static_cast<unsigned char>(*at)] < kUtf16Rank[static_cast<unsigned char>(*bt)];
}

// ---------------------------------------------------------------------------
// The walk

// One array or object being written. An object's entries, in the order
// they are written, are `sorted[sortedAt ..]` of the walk: the objects
// open at a time are nested, so their entries stack up in one buffer.
struct Frame {
  const ArrayItems* array;
  const ObjectMap* object;
  std::size_t next;
  std::size_t size;
  std::size_t sortedAt;
};

// A value deeper than this may be a container that holds itself (through
// shared handles), which would be written forever: from here on, the
// containers open are kept in a set, and one opened again is refused.
constexpr std::size_t kCycleCheckDepth = kMaxJsonDepth;

struct Walk {
  std::string& out;
  std::vector<Frame> stack;
  std::vector<const ObjectMap::Entry*> sorted;
  std::unordered_set<const void*> open;
  bool checkingCycles = false;
};

const void* containerOf(const Frame& frame) {
  return frame.object != nullptr ? static_cast<const void*>(frame.object)
                                 : static_cast<const void*>(frame.array);
}

// Pushes the frame of a container with entries or items, refusing it when
// it is already open.
Error pushFrame(Walk& walk, const Frame& frame) {
  if (walk.stack.size() >= kCycleCheckDepth) {
    if (!walk.checkingCycles) {
      walk.checkingCycles = true;
      for (const Frame& outer : walk.stack) walk.open.insert(containerOf(outer));
    }
    if (!walk.open.insert(containerOf(frame)).second) {
      return invalidInput("a container holds itself");
    }
  }
  walk.stack.push_back(frame);
  return {};
}

// Writes a scalar or an empty container whole; opens any other container
// and pushes its frame, with an object's entries sorted by key.
Error openValue(Walk& walk, const Value& value) {
  std::string& out = walk.out;
  switch (value.kind()) {
    case Value::Kind::Null:
      out.append("null");
      return {};
    case Value::Kind::Bool:
      out.append(value.getBool() ? "true" : "false");
      return {};
    case Value::Kind::Double:
      return appendNumber(out, value.getDouble());
    case Value::Kind::Float:
      return appendNumber(out, static_cast<double>(value.getFloat()));
    case Value::Kind::Int64: {
      const std::int64_t i = value.getInt64();
      if (i >= -kExactIntegerLimit && i <= kExactIntegerLimit) {
        appendInteger(out, i);
        return {};
      }
      // Beyond 2^53 an integer is the nearest double, as a reader takes it.
      return appendNumber(out, static_cast<double>(i));
    }
    case Value::Kind::Int32:
      appendInteger(out, value.getInt32());
      return {};
    case Value::Kind::String:
      if (!appendString(out, value.getString())) {
        return invalidInput("a string that is not valid UTF-8");
      }
      return {};
    case Value::Kind::Array: {
      const Array& array = value.getArray();
      if (!array || array->empty()) {
        out.append("[]");
        return {};
      }
      out.push_back('[');
      return pushFrame(walk, Frame{array.get(), nullptr, 0, array->size(), 0});
    }
    case Value::Kind::Object: {
      const Object& object = value.getObject();
      if (!object || object->empty()) {
        out.append("{}");
        return {};
      }
      out.push_back('{');
      const std::size_t sortedAt = walk.sorted.size();
      for (const ObjectMap::Entry& entry : *object) walk.sorted.push_back(&entry);
      std::sort(walk.sorted.begin() + static_cast<std::ptrdiff_t>(sortedAt), walk.sorted.end(),
                [](const ObjectMap::Entry* a, const ObjectMap::Entry* b) {
                  return utf16Less(a->key, b->key);
                });
      return pushFrame(walk, Frame{nullptr, object.get(), 0, object->size(), sortedAt});
    }
  }
  return {};
}

// Writes `root` depth first, with a stack of its own so that nesting costs
// heap, not call stack.
Error writeCanonical(Walk& walk, const Value& root) {
  if (Error err = openValue(walk, root)) return err;
  while (!walk.stack.empty()) {
    Frame& frame = walk.stack.back();
    if (frame.next == frame.size) {
      if (frame.object != nullptr) walk.sorted.resize(frame.sortedAt);
      if (walk.checkingCycles) walk.open.erase(containerOf(frame));
      walk.out.push_back(frame.object != nullptr ? '}' : ']');
      walk.stack.pop_back();
      continue;
    }
    if (frame.next > 0) walk.out.push_back(',');
    const Value* child;
    if (frame.object != nullptr) {
      const ObjectMap::Entry& entry = *walk.sorted[frame.sortedAt + frame.next];
      if (!appendString(walk.out, entry.key)) return invalidInput("a key that is not valid UTF-8");
      walk.out.push_back(':');
      child = &entry.value;
    } else {
      child = &(*frame.array)[frame.next];
    }
    ++frame.next;
    // `frame` may be invalidated by the push inside openValue.
    if (Error err = openValue(walk, *child)) return err;
  }
  return {};
}

}  // namespace

Error AppendCanonicalJSON(std::string& out, const Value& value) {
  const std::size_t before = out.size();
  Walk walk{out, {}, {}, {}, false};
  if (Error err = writeCanonical(walk, value)) {
    out.resize(before);
    return err;
  }
  return {};
}

Result<std::string> CanonicalJSON(const Value& value) {
  std::string out;
  if (Error err = AppendCanonicalJSON(out, value)) return {{}, err};
  return {std::move(out), {}};
}

}  // namespace orvid
