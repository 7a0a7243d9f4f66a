#include "orvid/jsonUtils.hpp"

#include "orvid/detail/readerCache.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace orvid {
namespace {

namespace dom = simdjson::dom;

Error readerError(simdjson::error_code code) {
  return NewError(std::string("invalid JSON: ") + simdjson::error_message(code));
}

// One array or object being filled while the parsed document is converted;
// the conversion keeps its own stack so that nesting depth costs heap, not
// call stack.
struct ConvertFrame {
  bool isObject;
  dom::array::iterator arrayAt, arrayEnd;
  dom::object::iterator objectAt, objectEnd;
  ArrayItems* array;
  ObjectMap* object;
};

// Converts a scalar, or makes an empty container and pushes a frame that
// fills it. The reader counts a scalar inside the innermost container as a
// level of its own, so it is given one level more than `kMaxJsonDepth` and
// the containers are counted here.
Value convertElement(dom::element element, std::vector<ConvertFrame>& stack, bool& tooDeep,
                     detail::TextShare& share) {
  switch (element.type()) {
    case dom::element_type::NULL_VALUE:
      return Value(nullptr);
    case dom::element_type::BOOL:
      return Value(element.get_bool().value_unsafe());
    case dom::element_type::INT64:
      return Value(static_cast<double>(element.get_int64().value_unsafe()));
    case dom::element_type::UINT64:
      return Value(static_cast<double>(element.get_uint64().value_unsafe()));
    case dom::element_type::DOUBLE:
      return Value(element.get_double().value_unsafe());
    case dom::element_type::STRING:
      return Value(share(element.get_string().value_unsafe()));
    case dom::element_type::ARRAY: {
      if (stack.size() >= kMaxJsonDepth) {
        tooDeep = true;
        return Value(nullptr);
      }
      dom::array source = element.get_array().value_unsafe();
      Array target = NewArray(source.size());
      stack.push_back(
          ConvertFrame{false, source.begin(), source.end(), {}, {}, target.get(), nullptr});
      return Value(std::move(target));
    }
    case dom::element_type::OBJECT: {
      if (stack.size() >= kMaxJsonDepth) {
        tooDeep = true;
        return Value(nullptr);
      }
      dom::object source = element.get_object().value_unsafe();
      // Room for every entry in the map's own block: one allocation.
      Object target = NewObject(source.size());
      stack.push_back(
          ConvertFrame{true, {}, {}, source.begin(), source.end(), nullptr, target.get()});
      return Value(std::move(target));
    }
  }
  return Value(nullptr);
}

Result<Value> convertDocument(dom::element root) {
  std::vector<ConvertFrame> stack;
  bool tooDeep = false;
  detail::TextShare& share = detail::threadTextShare();
  Value result = convertElement(root, stack, tooDeep, share);
  while (!stack.empty()) {
    ConvertFrame& frame = stack.back();
    if (frame.isObject) {
      if (frame.objectAt == frame.objectEnd) {
        stack.pop_back();
        continue;
      }
      dom::key_value_pair entry = *frame.objectAt;
      ++frame.objectAt;
      ObjectMap* target = frame.object;
      // `frame` may be invalidated by the push inside convertElement.
      Value child = convertElement(entry.value, stack, tooDeep, share);
      // A repeated key keeps its last value.
      if (Value* existing = target->find(entry.key)) {
        *existing = std::move(child);
      } else {
        target->append(share(entry.key), std::move(child));
      }
    } else {
      if (frame.arrayAt == frame.arrayEnd) {
        stack.pop_back();
        continue;
      }
      dom::element item = *frame.arrayAt;
      ++frame.arrayAt;
      ArrayItems* target = frame.array;
      target->push_back(convertElement(item, stack, tooDeep, share));
    }
    if (tooDeep) return {{}, readerError(simdjson::DEPTH_ERROR)};
  }
  return {std::move(result), {}};
}

// `text` with ".0" after every integer literal that the reader would not
// read as the 64-bit float it stands for, or nothing when it has none:
// integers too large for 64 bits, which the reader refuses, and "-0", which
// it reads as the integer 0 and so loses the sign of. As decimals both read
// right.
std::optional<std::string> widenIntegers(std::string_view text) {
  std::string widened;
  bool changed = false;
  std::size_t copied = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    std::size_t end = i;
    bool whole = true;
    std::size_t digits = 0;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) ||
                                 std::strchr("+-.eE", text[end]) != nullptr)) {
      if (std::isdigit(static_cast<unsigned char>(text[end]))) {
        ++digits;
      } else if (text[end] != '-' || end != i) {
        whole = false;
      }
      ++end;
    }
    const bool negativeZero = end - i == 2 && text.substr(i, 2) == "-0";
    if (whole && (digits > 18 || negativeZero)) {
      widened.append(text.substr(copied, end - copied));
      widened += ".0";
      copied = end;
      changed = true;
    }
    i = end - 1;
  }
  if (!changed) return std::nullopt;
  widened.append(text.substr(copied));
  return widened;
}

// Whether `text` has a "-0" that ends where a number can end, the only
// place the literal -0 can be; "-0" inside dates and names is followed by
// more digits or letters.
bool mayHoldNegativeZero(std::string_view text) {
  for (std::size_t at = text.find("-0"); at != std::string_view::npos;
       at = text.find("-0", at + 2)) {
    if (at + 2 == text.size()) return true;
    const char next = text[at + 2];
    if (next == ',' || next == ']' || next == '}' || next == ' ' || next == '\n' || next == '\r' ||
        next == '\t') {
      return true;
    }
  }
  return false;
}

// Where `text` first stops being JSON: the offset of the first byte that
// cannot stand where it is (the end of the text for a document cut short),
// or nothing when the scan finds the text sound. Walks with a stack of its
// own and the reader's depth bound; only used once the reader has failed.
std::optional<std::size_t> firstFault(std::string_view text) {
  std::size_t at = 0;
  const std::size_t n = text.size();
  auto skipSpace = [&] {
    while (at < n &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
      ++at;
    }
  };
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto isDigit = [&](std::size_t i) { return i < n && text[i] >= '0' && text[i] <= '9'; };
  // A string from its opening quote; false at the first fault.
  auto scanString = [&]() -> bool {
    ++at;
    while (at < n) {
      const unsigned char c = byte(at);
      if (c == '"') {
        ++at;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++at >= n) return false;
        const char e = text[at];
        if (e == 'u') {
          for (int k = 1; k <= 4; ++k) {
            if (at + k >= n || !std::isxdigit(byte(at + k))) {
              at += k;
              return false;
            }
          }
          at += 5;
        } else if (std::strchr("\"\\/bfnrt", e) != nullptr && e != '\0') {
          ++at;
        } else {
          return false;
        }
        continue;
      }
      if (c < 0x80) {
        ++at;
        continue;
      }
      // UTF-8: the length from the lead byte, then continuation bytes in
      // the ranges that exclude overlong forms, surrogates and values past
      // U+10FFFF.
      std::size_t length = 0;
      unsigned char low = 0x80, high = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
      } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
      } else {
        return false;
      }
      for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= n) return false;
        const unsigned char d = byte(at + k);
        if (d < (k == 1 ? low : 0x80) || d > (k == 1 ? high : 0xBF)) {
          at += k;
          return false;
        }
      }
      at += length;
    }
    return false;
  };
  auto scanNumber = [&]() -> bool {
    if (text[at] == '-') ++at;
    if (!isDigit(at)) return false;
    if (text[at] == '0') {
      ++at;
    } else {
      while (isDigit(at)) ++at;
    }
    if (at < n && text[at] == '.') {
      ++at;
      if (!isDigit(at)) return false;
      while (isDigit(at)) ++at;
    }
    if (at < n && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
      if (!isDigit(at)) return false;
      while (isDigit(at)) ++at;
    }
    return true;
  };

  // What is open: '[' or '{'; in an object, whether a key comes next.
  std::vector<char> open;
  bool wantKey = false;
  for (;;) {
    skipSpace();
    if (at >= n) return at;
    // A value (or, in an object, a key and its colon first).
    if (wantKey) {
      if (text[at] != '"' || !scanString()) return at;
      skipSpace();
      if (at >= n || text[at] != ':') return at;
      ++at;
      skipSpace();
      if (at >= n) return at;
      wantKey = false;
    }
    const char c = text[at];
    if (c == '[' || c == '{') {
      if (open.size() >= kMaxJsonDepth) return at;
      open.push_back(c);
      ++at;
      skipSpace();
      if (at < n && text[at] == (c == '[' ? ']' : '}')) {
        open.pop_back();
        ++at;
      } else {
        wantKey = c == '{';
        continue;
      }
    } else if (c == '"') {
      if (!scanString()) return at;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      if (!scanNumber()) return at;
    } else if (text.substr(at, 4) == "true" || text.substr(at, 4) == "null") {
      at += 4;
    } else if (text.substr(at, 5) == "false") {
      at += 5;
    } else {
      return at;
    }
    // After a value: a comma, the end of what is open, or the end.
    for (;;) {
      skipSpace();
      if (open.empty()) {
        if (at < n) return at;  // trailing content
        return std::nullopt;
      }
      if (at >= n) return at;
      const char close = open.back() == '[' ? ']' : '}';
      if (text[at] == close) {
        open.pop_back();
        ++at;
        continue;
      }
      if (text[at] != ',') return at;
      ++at;
      wantKey = open.back() == '{';
      break;
    }
  }
}

// The reader's error for `code` on `text`, saying where the text went
// wrong when it is a fault of the text.
Error readerErrorIn(simdjson::error_code code, std::string_view text) {
  if (code == simdjson::MEMALLOC) return NewError("out of memory");
  Error err = readerError(code);
  const std::optional<std::size_t> fault = firstFault(text);
  if (!fault) return err;
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < *fault; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;  // characters, not bytes
    }
  }
  return err.withDetail("at line " + std::to_string(line) + ", column " + std::to_string(column));
}

// `owned`, when given, holds the text and is released once the text has
// been read, before the document is built from what the reader made of it.
Result<Value> parseWith(dom::parser& parser, const char* data, std::size_t size, bool padded,
                        std::string* owned) {
  if (parser.max_depth() != kMaxJsonDepth + 1) {
    if (auto code = parser.allocate(std::max<std::size_t>(size, 4096), kMaxJsonDepth + 1)) {
      return {{}, readerError(code)};
    }
  }
  const std::string_view text(data, size);
  dom::element root;
  if (auto code = parser.parse(data, size, !padded).get(root)) {
    if (code == simdjson::NUMBER_ERROR) {
      if (auto widened = widenIntegers(text)) {
        if (!parser.parse(*widened).get(root)) return convertDocument(root);
      }
    }
    return {{}, readerErrorIn(code, text)};
  }
  // Still needed with this reader: it refuses integers wider than 64 bits
  // and reads "-0" as the integer 0, losing the sign a JSON-LD number
  // keeps. Only a document that holds one is read a second time, widened;
  // the test for "-0" is one scan for "-0" at memchr speed.
  if (mayHoldNegativeZero(text)) {
    if (auto widened = widenIntegers(text)) {
      if (auto code = parser.parse(*widened).get(root)) return {{}, readerError(code)};
    }
  }
  if (owned != nullptr) {
    std::string().swap(*owned);
    return convertDocument(root);
  }
  // The only way the conversion fails is a document deeper than the
  // reader allows; the text is still here to say where.
  Result<Value> converted = convertDocument(root);
  if (converted.error) return {{}, readerErrorIn(simdjson::DEPTH_ERROR, text)};
  return converted;
}

Result<Value> parseText(const char* data, std::size_t size, bool padded,
                        std::string* owned = nullptr) {
  // A large document gets a parser of its own, so the thread does not keep
  // a large buffer alive after it.
  if (size > detail::kReusableParserLimit) {
    dom::parser parser;
    return parseWith(parser, data, size, padded, owned);
  }
  return parseWith(detail::threadParser(), data, size, padded, owned);
}

}  // namespace

Result<Value> ParseJSON(std::string_view text) {
  return parseText(text.data(), text.size(), false);
}

Result<Value> ParseJSONBuffer(std::string&& buffer) {
  std::string text = std::move(buffer);
  const std::size_t size = text.size();
  text.resize(size + simdjson::SIMDJSON_PADDING);
  return parseText(text.data(), size, true, &text);
}

Result<Value> ReadJSONFromFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return {{}, NewError("open " + path + ": " + std::strerror(errno))};
  std::string buffer;
  // A regular file's size is known: one allocation instead of a doubling
  // series of copies. Reading still goes to the end, whatever the size said.
  if (struct stat info{}; fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode)) {
    buffer.reserve(static_cast<std::size_t>(info.st_size) + simdjson::SIMDJSON_PADDING + 1);
  }
  // Read in chunks: the size of a pipe or device is not known up front.
  char chunk[1 << 16];
  for (;;) {
    std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
    buffer.append(chunk, n);
    if (n < sizeof chunk) break;
  }
  if (std::ferror(file.get())) {
    return {{}, NewError("read " + path + ": " + std::strerror(errno))};
  }
  return ParseJSONBuffer(std::move(buffer));
}

// ---------------------------------------------------------------------------
// Writing

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that need an escape in a JSON string: control characters, '"' and
// the backslash.
constexpr auto kNeedsEscape = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// The bytes of `word` (eight of the string, in memory order) that need an
// escape, as the top bit of each such byte: a control character, '"' or
// the backslash. Borrows can mark bytes above a true match as well, so
// only the lowest mark is exact.
constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kTops = 0x8080808080808080;
inline std::uint64_t escapeMarks(std::uint64_t word) {
  auto zeroBytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kTops; };
  const std::uint64_t control = (word - 0x20 * kOnes) & ~word & kTops;
  return control | zeroBytes(word ^ ('"' * kOnes)) | zeroBytes(word ^ ('\\' * kOnes));
}

// The position of the first byte of `s` at or after `i` that needs an
// escape, or s.size(); ORs every byte passed over into `high`.
std::size_t nextEscape(std::string_view s, std::size_t i, std::uint64_t& high) {
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (const std::uint64_t marks = escapeMarks(word)) {
      static_assert(std::endian::native == std::endian::little);
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(marks) / 8);
      for (std::size_t k = i; k < at; ++k) high |= static_cast<unsigned char>(s[k]);
      return at;
    }
    high |= word;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (kNeedsEscape[c]) return i;
    high |= c;
  }
  return i;
}

// Appends `s` quoted and escaped; returns false, having appended it anyway,
// when `s` holds a byte of 0x80 or above (the caller then checks UTF-8).
bool appendQuoted(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  std::size_t runStart = 0;
  std::uint64_t high = 0;
  for (std::size_t i = nextEscape(s, 0, high); i < s.size(); i = nextEscape(s, i + 1, high)) {
    const auto c = static_cast<unsigned char>(s[i]);
    out.append(s.data() + runStart, i - runStart);
    runStart = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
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
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      default: {
        char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(s.data() + runStart, s.size() - runStart);
  out.push_back('"');
  return (high & kTops) == 0;
}

template <class T>
void appendInteger(std::string& out, T n) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

template <class T>
Error appendFloating(std::string& out, T d) {
  if (!std::isfinite(d)) return NewError("cannot write a NaN or infinite number as JSON");
  char buffer[64];
  // Without a format, to_chars gives the shortest text that reads back as
  // the same number: 1 for 1.0, 0.1 for 0.1.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  // A whole number of more than 18 digits comes out as a bare integer that
  // many readers (ours included) refuse; the scientific form reads back as
  // the same number everywhere.
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.size() > 18 && text.find_first_of(".eE") == std::string_view::npos) {
    end = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific).ptr;
  }
  out.append(buffer, static_cast<std::size_t>(end - buffer));
  return {};
}

Error appendScalar(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      out.append("null");
      return {};
    case Value::Kind::Bool:
      out.append(value.getBool() ? "true" : "false");
      return {};
    case Value::Kind::Double:
      return appendFloating(out, value.getDouble());
    case Value::Kind::Float:
      return appendFloating(out, value.getFloat());
    case Value::Kind::Int64:
      appendInteger(out, value.getInt64());
      return {};
    case Value::Kind::Int32:
      appendInteger(out, value.getInt32());
      return {};
    case Value::Kind::String: {
      const std::string_view s = value.getString();
      // Only a string with non-ASCII bytes can be invalid UTF-8.
      if (!appendQuoted(out, s) && !simdjson::validate_utf8(s.data(), s.size())) {
        return NewError("cannot write a string that is not valid UTF-8 as JSON");
      }
      return {};
    }
    default:
      return {};
  }
}

// One array or object being written. With sorted keys, `sorted` holds an
// object's entries in the order they are written; otherwise they are
// written in storage order, straight from the map.
struct WriteFrame {
  bool isObject;
  std::size_t next;
  std::size_t size;
  const ArrayItems* array;
  const ObjectMap* object;
  std::vector<const ObjectMap::Entry*> sorted;
};

class Writer {
 public:
  // How much text collects before it goes to the sink.
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  // `baseDepth` is the nesting level the value sits at within a larger
  // text: its lines are indented that many levels further.
  Writer(std::string& out, const JsonWriteOptions& options,
         const std::function<bool(std::string_view)>* sink = nullptr, std::size_t baseDepth = 0)
      : out_(out), options_(options), sink_(sink), baseDepth_(baseDepth) {}

  Error write(const Value& root) {
    if (Error err = open(root)) return err;
    while (!stack_.empty()) {
      if (sink_ != nullptr && out_.size() >= kChunk) {
        if (!(*sink_)(out_)) return NewError("cannot write the JSON text");
        out_.clear();
      }
      WriteFrame& frame = stack_.back();
      if (frame.next == frame.size) {
        const bool isObject = frame.isObject;
        stack_.pop_back();
        newline();
        out_.push_back(isObject ? '}' : ']');
        continue;
      }
      if (frame.next > 0) out_.push_back(',');
      newline();
      const Value* child;
      if (frame.isObject) {
        const ObjectMap::Entry& entry =
            frame.sorted.empty()
                ? *(frame.object->begin() + static_cast<std::ptrdiff_t>(frame.next))
                : *frame.sorted[frame.next];
        if (!appendQuoted(out_, entry.key) &&
            !simdjson::validate_utf8(entry.key.data(), entry.key.size())) {
          return NewError("cannot write a key that is not valid UTF-8 as JSON");
        }
        if (options_.indent > 0) {
          out_.append(": ");
        } else {
          out_.push_back(':');
        }
        child = &entry.value;
      } else {
        child = &(*frame.array)[frame.next];
      }
      ++frame.next;
      // `frame` may be invalidated by the push inside open.
      if (Error err = open(*child)) return err;
    }
    return {};
  }

 private:
  // Writes a scalar or an empty container whole; opens any other container
  // and pushes its frame.
  Error open(const Value& value) {
    if (const Array* array = value.asArray()) {
      if (!*array || (*array)->empty()) {
        out_.append("[]");
        return {};
      }
      out_.push_back('[');
      stack_.push_back(WriteFrame{false, 0, (*array)->size(), array->get(), nullptr, {}});
      return {};
    }
    if (const Object* object = value.asObject()) {
      if (!*object || (*object)->empty()) {
        out_.append("{}");
        return {};
      }
      out_.push_back('{');
      std::vector<const ObjectMap::Entry*> sorted;
      if (options_.sortKeys) {
        sorted.reserve((*object)->size());
        for (const auto& entry : **object) sorted.push_back(&entry);
        std::sort(
            sorted.begin(), sorted.end(),
            [](const ObjectMap::Entry* a, const ObjectMap::Entry* b) { return a->key < b->key; });
      }
      stack_.push_back(
          WriteFrame{true, 0, (*object)->size(), nullptr, object->get(), std::move(sorted)});
      return {};
    }
    return appendScalar(out_, value);
  }

  void newline() {
    if (options_.indent <= 0) return;
    out_.push_back('\n');
    out_.append((baseDepth_ + stack_.size()) * static_cast<std::size_t>(options_.indent), ' ');
  }

  std::string& out_;
  const JsonWriteOptions& options_;
  const std::function<bool(std::string_view)>* sink_;
  std::size_t baseDepth_;
  std::vector<WriteFrame> stack_;
};

}  // namespace

Error AppendJSON(std::string& out, const Value& value, const JsonWriteOptions& options) {
  return Writer(out, options).write(value);
}

Error AppendJSONAtDepth(std::string& out, const Value& value, const JsonWriteOptions& options,
                        std::size_t depth) {
  return Writer(out, options, nullptr, depth).write(value);
}

Error WriteJSONTo(const Value& value, const JsonWriteOptions& options,
                  const std::function<bool(std::string_view)>& sink) {
  std::string buffer;
  buffer.reserve(Writer::kChunk + (std::size_t{1} << 16));
  if (Error err = Writer(buffer, options, &sink).write(value)) return err;
  if (!buffer.empty() && !sink(buffer)) return NewError("cannot write the JSON text");
  return {};
}

// The buffer grows as the items need, up to about one piece.
JsonArrayWriter::JsonArrayWriter(const JsonWriteOptions& options,
                                 std::function<bool(std::string_view)> sink)
    : options_(options), sink_(std::move(sink)) {}

void JsonArrayWriter::separate() {
  buffer_.push_back(items_ == 0 ? '[' : ',');
  ++items_;
  if (options_.indent > 0) {
    buffer_.push_back('\n');
    buffer_.append(static_cast<std::size_t>(options_.indent), ' ');
  }
}

Error JsonArrayWriter::add(const Value& item) {
  if (finished_) return NewError("the JSON array is already finished");
  // Each item is written whole before any of it goes to the sink, so one
  // that cannot be written leaves no part of itself behind.
  const std::size_t before = buffer_.size();
  const std::size_t count = items_;
  separate();
  if (Error err = Writer(buffer_, options_, nullptr, 1).write(item)) {
    buffer_.resize(before);
    items_ = count;
    return err;
  }
  if (buffer_.size() >= Writer::kChunk) return flush();
  return {};
}

Error JsonArrayWriter::render(const Value& item, const JsonWriteOptions& options,
                              std::string& out) {
  return Writer(out, options, nullptr, 1).write(item);
}

Error JsonArrayWriter::addRendered(std::string_view text) {
  if (finished_) return NewError("the JSON array is already finished");
  separate();
  buffer_.append(text);
  if (buffer_.size() >= Writer::kChunk) return flush();
  return {};
}

Error JsonArrayWriter::finish() {
  if (finished_) return {};
  finished_ = true;
  if (items_ == 0) {
    buffer_.append("[]");
  } else {
    if (options_.indent > 0) buffer_.push_back('\n');
    buffer_.push_back(']');
  }
  return flush();
}

Error JsonArrayWriter::flush() {
  if (!buffer_.empty() && !sink_(buffer_)) return NewError("cannot write the JSON text");
  buffer_.clear();
  return {};
}

Result<std::string> WriteJSON(const Value& value) {
  std::string out;
  if (Error err = AppendJSON(out, value)) return {{}, err};
  return {std::move(out), {}};
}

Result<std::string> WriteIndentedJSON(const Value& value) {
  std::string out;
  if (Error err = AppendJSON(out, value, JsonWriteOptions{4, true})) return {{}, err};
  return {std::move(out), {}};
}

}  // namespace orvid
