#include "orvid/rdfReader.hpp"

#include <serd/serd.h>
#include <simdjson.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvid/detail/deepStack.hpp"
#include "orvid/detail/textHash.hpp"
#include "orvid/jsonUtils.hpp"

namespace orvid {
namespace {

static_assert(kMaxRdfNesting == kMaxJsonDepth, "RDF text nests as deep as JSON text");

// Bytes handed to serd at a time. Bigger pages mean fewer calls; serd
// keeps one page.
constexpr std::size_t kPageSize = std::size_t{1} << 16;
constexpr std::size_t kNoEvent = static_cast<std::size_t>(-1);

// Serd's Turtle reader recurses once per level of "[ ]", "( )" and "{ }",
// taking up to about 550 bytes of stack a level. Text known to nest no
// deeper than this is read on the caller's stack, which surely holds it;
// the rest on a thread with a deep stack.
constexpr std::size_t kShallowNesting = 64;

// The label prefix of blank nodes that the text writes without a label.
constexpr std::string_view kAnonymousPrefix = "anon";

// A place in the text: line and column from 1, the column in bytes.
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
  bool known() const noexcept { return line != 0; }
  friend bool operator==(const Position&, const Position&) = default;
  friend bool operator<=(const Position& a, const Position& b) noexcept {
    return a.line < b.line || (a.line == b.line && a.column <= b.column);
  }
};

// A fault found in the raw text before serd reaches it, and where.
struct Fault {
  std::string what;
  Position at;
  explicit operator bool() const noexcept { return !what.empty(); }
};

bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isAlpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool allDigits(std::string_view text) noexcept {
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return !text.empty();
}

// Serd's Turtle reader renames a written "_:b<digit>..." to "B<digit>...",
// so that it cannot meet the labels "b1", "b2", ... it gives to nodes
// written without one; "_:b1" and "_:B1" would be one node. The scanner
// hands it every written label that starts with "b" with a "-" there
// instead, which serd keeps as it is and no valid label starts with (the
// scanner refuses one that does). So in what serd gives, "b" and digits
// are its own labels and "-" is a written "b".
bool isAnonymousLabel(std::string_view label) noexcept {
  // Past 19 digits the number would not fit: not one serd gives.
  return label.size() >= 2 && label.size() <= 20 && label[0] == 'b' && allDigits(label.substr(1));
}

bool hasScheme(std::string_view iri) noexcept { return hasIriScheme(iri); }
bool isLanguageTag(std::string_view tag) noexcept { return isWellFormedLanguageTag(tag); }

bool equalsIgnoringCase(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

int hexValue(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view view(const SerdNode& node) noexcept {
  return {reinterpret_cast<const char*>(node.buf), node.n_bytes};
}
std::string_view view(const SerdChunk& chunk) noexcept {
  return {reinterpret_cast<const char*>(chunk.buf), chunk.len};
}

// Text for an error message: bytes that are not printable UTF-8 (serd
// quotes the byte it stopped at, which may be any) as "\xNN".
std::string printable(std::string_view text) {
  const bool utf8 = simdjson::validate_utf8(text.data(), text.size());
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && !utf8)) {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Where serd's bytes come from.
class Input {
 public:
  virtual ~Input() = default;
  // Up to `size` bytes into `buffer`; fewer only at the end or on failure.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  // Back to where reading began, to read the same bytes again; false when
  // the input cannot be read twice.
  virtual bool rewind() = 0;
  // Why reading failed; empty while it has not.
  virtual Error failure() const { return {}; }
};

class TextInput final : public Input {
 public:
  explicit TextInput(std::string_view text) : text_(text) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size() - at_);
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return n;
  }
  bool rewind() override {
    at_ = 0;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

class FileInput final : public Input {
 public:
  FileInput(std::FILE* file, std::string path)
      : file_(file), path_(std::move(path)), start_(ftello(file)) {}
  // A pipe or terminal cannot be read twice.
  bool rewindable() const noexcept { return start_ >= 0; }
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::fread(buffer, 1, size, file_);
    if (n < size && std::ferror(file_) && !failure_) {
      failure_ = NewError("read " + path_ + ": " + std::strerror(errno));
    }
    return n;
  }
  bool rewind() override {
    if (!rewindable() || failure_) return false;
    std::clearerr(file_);
    return fseeko(file_, start_, SEEK_SET) == 0;
  }
  Error failure() const override { return failure_; }

 private:
  std::FILE* file_;
  std::string path_;
  off_t start_;
  Error failure_;
};

// Whether the IRI written as `raw` (between its angle brackets, escapes as
// written) has a scheme once its escapes are decoded.
bool writtenIriHasScheme(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return hasScheme(raw);
  std::string decoded;
  for (std::size_t i = 0; i < raw.size() && decoded.find(':') == std::string::npos; ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size() || (raw[i + 1] != 'u' && raw[i + 1] != 'U')) {
      decoded += raw[i];
      continue;
    }
    const std::size_t digits = raw[i + 1] == 'u' ? 4 : 8;
    // An escape cut short is serd's to refuse.
    if (i + 2 + digits > raw.size()) return true;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < digits; ++k) {
      const int digit = hexValue(static_cast<unsigned char>(raw[i + 2 + k]));
      if (digit < 0) return true;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // Beyond ASCII, a character is no part of a scheme.
    decoded += value < 0x80 ? static_cast<char>(value) : '\x80';
    i += 1 + digits;
  }
  return hasScheme(decoded);
}

// The offset of the first of bytes[i, size) that is `a`, `b`, `c` or `d`, or
// `size`: how far a string, an IRI or a comment goes on unremarkably,
// sixteen bytes at a time where the processor can.
std::size_t findAny(const unsigned char* bytes, std::size_t i, std::size_t size, unsigned char a,
                    unsigned char b, unsigned char c, unsigned char d) noexcept {
#ifdef __SSE2__
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
  const __m128i vd = _mm_set1_epi8(static_cast<char>(d));
  for (; i + 16 <= size; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb)),
                     _mm_or_si128(_mm_cmpeq_epi8(chunk, vc), _mm_cmpeq_epi8(chunk, vd)));
    if (const int mask = _mm_movemask_epi8(hit); mask != 0) {
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
#endif
  while (i < size && bytes[i] != a && bytes[i] != b && bytes[i] != c && bytes[i] != d) ++i;
  return i;
}

// What a byte may go on with, outside strings, IRIs and comments.
enum : std::uint8_t {
  kGoesOnName = 1,    // a prefixed name or a keyword (escapes aside)
  kGoesOnLabel = 2,   // a blank node label
  kGoesOnNumber = 4,  // a number
  kGoesOnTag = 8,     // a language tag, or the word of "@prefix" and "@base"
};
constexpr std::array<std::uint8_t, 256> kGoesOn = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    std::uint8_t goesOn = 0;
    if (alpha || digit || c == '_' || c == '-' || c == '.' || c >= 0x80) {
      goesOn |= kGoesOnName | kGoesOnLabel;
    }
    if (c == ':' || c == '%') goesOn |= kGoesOnName;
    if (digit || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') goesOn |= kGoesOnNumber;
    if (alpha || digit || c == '-') goesOn |= kGoesOnTag;
    table[static_cast<std::size_t>(c)] = goesOn;
  }
  return table;
}();

// A look at the raw text ahead of serd, a page at a time, that follows
// only its lexical outline: whether a byte is in a string (any of the four
// quotings, escapes included), an IRI or a comment, and how deep the
// brackets "[", "(" and "{" outside them nest. What it is for:
//  - the text ends before a bracket that nests past kMaxRdfNesting, so that
//    serd, which recurses once per level, never sees it;
//  - how deep the text nests tells whether serd may run on a small stack;
//  - in Turtle and TriG, it rewrites the labels that serd would rename, in
//    place (see Pass::blank);
//  - with checks on, it finds at their own byte the faults that serd lets
//    through or that the reader finds only in a whole statement: a
//    malformed language tag, an escape that gives a surrogate, a relative
//    IRI with no base in force, a prefix never defined, a blank node label
//    that ends with '.', a fourth term in N-Triples. The checks cost a
//    little per token, so they run only where serd is handed one byte at a
//    time anyway: from a pipe, and in the second reading that places a
//    fault the first found in a statement.
// Serd stops at the first error, so where the two could part ways (text
// that is not Turtle) the scan's reading no longer matters.
class Scanner {
 public:
  Scanner(RdfSyntax syntax, bool checks, bool baseKnown)
      : turtleLike_(syntax == RdfSyntax::Turtle || syntax == RdfSyntax::TriG),
        nTriples_(syntax == RdfSyntax::NTriples),
        checks_(checks),
        baseKnown_(baseKnown) {}

  // Looks at the next `size` bytes of the text, rewriting labels in place.
  // Returns how many of them come before the first fault: the text ends
  // there, and nothing more is looked at.
  std::size_t scan(char* bytes, std::size_t size);
  // At the end of the text (not at a fault): a token it ends is checked.
  void end();

  const Fault& fault() const noexcept { return fault_; }
  // The deepest nesting seen.
  std::size_t deepest() const noexcept { return deepest_; }
  // Where the first bracket past kShallowNesting is, as an offset in the
  // text; unknown when none has been seen.
  std::size_t pastShallowOffset() const noexcept { return pastShallowOffset_; }
  Position pastShallowAt() const noexcept { return pastShallowAt_; }
  // From here on, the text may nest `limit` levels, no more; `why` says so.
  void limitNesting(std::size_t limit, std::string why) {
    limit_ = limit;
    limitWhy_ = std::move(why);
  }
  // Where the long string opens that the text ends in; unknown otherwise.
  Position unclosedLongString() const noexcept { return unclosedLong_; }

 private:
  enum class State : std::uint8_t {
    Between,     // between tokens
    Comment,     // from "#" to the end of the line
    Iri,         // after "<"
    Quote,       // after one quote: a short string, or more quotes
    Quotes,      // after two: an empty string, or a long one with a third
    Short,       // in a short string
    Long,        // in a long string
    Escape,      // after a backslash in a string or an IRI
    Hex,         // in the digits of a \u or \U escape (checks only)
    Name,        // a prefixed name or keyword
    NameEscape,  // after a backslash in a name: the next byte is the name's
    Number,
    Tag,         // after "@"
    Underscore,  // "_" between tokens: a label if ":" follows
    LabelStart,  // after "_:"
    Label,
  };
  enum class Directive : std::uint8_t { None, Prefix, Base };

  Position at(std::size_t i) const noexcept { return {line_, base_ + i - lineStart_ + 1}; }
  void newLine(std::size_t i) noexcept {
    ++line_;
    lineStart_ = base_ + i + 1;
  }
  void startToken(std::size_t i, State state) {
    state_ = state;
    if (!checks_) return;
    tokenOffset_ = base_ + i;
    tokenAt_ = at(i);
    // N-Quads and N-Triples IRIs are serd's to check.
    capturing_ = state == State::Name || state == State::Tag ||
                 (state == State::Iri && turtleLike_) || state == State::Underscore;
    captured_.clear();
    if (state != State::Name && state != State::Iri) directive_ = Directive::None;
  }
  // Checks, N-Triples: a term starts at bytes[i], the datatype of a
  // literal when `datatype`. False on a fourth in one statement.
  bool countTerm(std::size_t i, bool datatype) {
    if (!checks_ || !nTriples_ || datatype || ++terms_ < 4) return true;
    fault_ = {"a graph term is not N-Triples (read the text as N-Quads)", at(i)};
    return false;
  }
  // The text of the token that ends before bytes[end].
  std::string_view token(const char* bytes, std::size_t end) {
    capturing_ = false;
    if (captured_.empty()) {
      const std::size_t from = tokenOffset_ - base_;
      return {bytes + from, end - from};
    }
    captured_.append(bytes, end);
    return captured_;
  }
  // Where the text ends for a fault in the current token: at its start, or
  // at the start of this page when it began on an earlier one.
  std::size_t tokenCut() const noexcept { return tokenOffset_ >= base_ ? tokenOffset_ - base_ : 0; }
  std::size_t failAt(std::size_t cut, Position where, std::string what) {
    fault_ = {std::move(what), where};
    return cut;
  }

  bool open(std::size_t i) {
    if (depth_ >= limit_) return false;
    ++depth_;
    if (depth_ > deepest_) {
      deepest_ = depth_;
      if (depth_ == kShallowNesting + 1) {
        pastShallowOffset_ = base_ + i;
        pastShallowAt_ = at(i);
      }
    }
    return true;
  }
  // Checks of whole tokens; false on a fault, which they record. IRIs are
  // checked in Turtle and TriG only.
  bool endIri(std::string_view text);
  bool endName(std::string_view text);
  bool endTag(std::string_view text);
  bool endLabel(std::string_view text);
  bool endEscape();

  bool turtleLike_;
  bool nTriples_;
  bool checks_;
  bool baseKnown_;  // a base IRI is in force
  State state_ = State::Between;
  State inner_ = State::Short;  // what an escape is in
  char quote_ = '"';
  int closing_ = 0;  // quotes in a row in a long string
  int hexLeft_ = 0;
  std::uint32_t hex_ = 0;
  std::size_t base_ = 0;  // the offset in the text of the page being scanned
  std::size_t line_ = 1;
  std::size_t lineStart_ = 0;
  std::size_t depth_ = 0;
  std::size_t deepest_ = 0;
  std::size_t limit_ = kMaxRdfNesting;
  std::string limitWhy_ = "nested more than " + std::to_string(kMaxRdfNesting) +
                          " levels deep (\"[ ]\", \"( )\" and \"{ }\" together)";
  std::size_t pastShallowOffset_ = static_cast<std::size_t>(-1);
  Position pastShallowAt_;
  Position longOpen_;  // where the last long string opened
  Position unclosedLong_;
  Fault fault_;
  // Checks only.
  std::size_t tokenOffset_ = 0;
  Position tokenAt_;
  std::size_t escapeOffset_ = 0;
  Position escapeAt_;
  bool capturing_ = false;
  std::string captured_;  // the part of a token on earlier pages
  Directive directive_ = Directive::None;
  std::set<std::string, std::less<>> prefixes_;
  std::string lastPrefix_ = "\\";  // the one found last; no prefix is "\\"
  int terms_ = 0;                  // N-Triples: terms in this statement so far
  bool caret_ = false;             // N-Triples: "^" since the last term
};

std::size_t Scanner::scan(char* bytes, std::size_t size) {
  if (fault_) return 0;
  auto* const b = reinterpret_cast<unsigned char*>(bytes);
  std::size_t i = 0;
  while (i < size) {
    const unsigned char c = b[i];
    switch (state_) {
      case State::Between:
        switch (c) {
          case ' ':
          case '\t':
          case '\r':
            break;
          case '\n':
            newLine(i);
            break;
          case '#':
            state_ = State::Comment;
            break;
          case '<':
            if (!countTerm(i, caret_)) return i;
            caret_ = false;
            startToken(i, State::Iri);
            break;
          case '"':
          case '\'':
            if (!countTerm(i, false)) return i;
            quote_ = static_cast<char>(c);
            startToken(i, State::Quote);
            break;
          case '[':
          case '(':
          case '{':
            if (!open(i)) return failAt(i, at(i), limitWhy_);
            break;
          case ']':
          case ')':
          case '}':
            if (depth_ > 0) --depth_;
            break;
          case '_':
            if (!countTerm(i, false)) return i;
            startToken(i, State::Underscore);
            break;
          case '^':
            caret_ = true;
            break;
          case '@':
            startToken(i, State::Tag);
            break;
          default:
            if (c == '.') terms_ = 0;
            if (isDigit(static_cast<char>(c)) || c == '+' || c == '-' || c == '.') {
              startToken(i, State::Number);
            } else if (isAlpha(static_cast<char>(c)) || c == ':' || c >= 0x80) {
              startToken(i, State::Name);
            }
            break;
        }
        ++i;
        break;

      case State::Comment:
        i = findAny(b, i, size, '\n', '\r', '\r', '\r');
        // The line break is read between tokens.
        if (i < size) state_ = State::Between;
        break;

      case State::Iri:
        i = findAny(b, i, size, '>', '\\', '\n', '\n');
        if (i == size) break;
        if (b[i] == '>') {
          state_ = State::Between;
          ++i;
          if (checks_ && turtleLike_ && !endIri(token(bytes, i))) return tokenCut();
        } else if (b[i] == '\\') {
          inner_ = State::Iri;
          state_ = State::Escape;
          escapeOffset_ = base_ + i;
          if (checks_) escapeAt_ = at(i);
          ++i;
        } else {
          newLine(i);  // serd refuses it; the lines stay counted
          ++i;
        }
        break;

      case State::Quote:
        if (c == static_cast<unsigned char>(quote_)) {
          state_ = State::Quotes;
          ++i;
        } else {
          state_ = State::Short;
        }
        break;

      case State::Quotes:
        if (c == static_cast<unsigned char>(quote_)) {
          state_ = State::Long;
          closing_ = 0;
          // The three quotes are on one line.
          longOpen_ = {line_, base_ + i - 2 - lineStart_ + 1};
          ++i;
        } else {
          state_ = State::Between;  // an empty string
        }
        break;

      case State::Short:
        i = findAny(b, i, size, static_cast<unsigned char>(quote_), '\\', '\n', '\r');
        if (i == size) break;
        if (b[i] == '\\') {
          inner_ = State::Short;
          state_ = State::Escape;
          escapeOffset_ = base_ + i;
          if (checks_) escapeAt_ = at(i);
          ++i;
        } else {
          // A line break ends it too: serd refuses that, and the line
          // break is counted between tokens.
          if (b[i] == static_cast<unsigned char>(quote_)) ++i;
          state_ = State::Between;
        }
        break;

      case State::Long: {
        const std::size_t from = i;
        i = findAny(b, i, size, static_cast<unsigned char>(quote_), '\\', '\n', '\n');
        if (i > from) closing_ = 0;
        if (i == size) break;
        if (b[i] == static_cast<unsigned char>(quote_)) {
          if (++closing_ == 3) state_ = State::Between;
        } else if (b[i] == '\\') {
          closing_ = 0;
          inner_ = State::Long;
          state_ = State::Escape;
          escapeOffset_ = base_ + i;
          if (checks_) escapeAt_ = at(i);
        } else {
          closing_ = 0;
          newLine(i);
        }
        ++i;
        break;
      }

      case State::Escape:
        if (checks_ && (c == 'u' || c == 'U')) {
          hexLeft_ = c == 'u' ? 4 : 8;
          hex_ = 0;
          state_ = State::Hex;
        } else {
          if (c == '\n') newLine(i);
          state_ = inner_;
        }
        ++i;
        break;

      case State::Hex: {
        const int digit = hexValue(c);
        if (digit < 0) {
          state_ = inner_;  // serd refuses the escape; the byte is read as the string's
          break;
        }
        hex_ = hex_ * 16 + static_cast<std::uint32_t>(digit);
        ++i;
        if (--hexLeft_ == 0) {
          state_ = inner_;
          if (!endEscape()) {
            return escapeOffset_ >= base_ ? escapeOffset_ - base_ : 0;
          }
        }
        break;
      }

      case State::Name:
        while (i < size && (kGoesOn[b[i]] & kGoesOnName) != 0) ++i;
        if (i == size) break;
        if (b[i] == '\\') {
          state_ = State::NameEscape;
          ++i;
          break;
        }
        state_ = State::Between;
        if (checks_ && !endName(token(bytes, i))) return tokenCut();
        break;

      case State::NameEscape:
        if (c == '\n') newLine(i);
        state_ = State::Name;
        ++i;
        break;

      case State::Number:
        while (i < size && (kGoesOn[b[i]] & kGoesOnNumber) != 0) ++i;
        if (i < size) state_ = State::Between;
        break;

      case State::Tag:
        while (i < size && (kGoesOn[b[i]] & kGoesOnTag) != 0) ++i;
        if (i == size) break;
        state_ = State::Between;
        if (checks_ && !endTag(token(bytes, i))) return tokenCut();
        break;

      case State::Underscore:
        if (c == ':') {
          state_ = State::LabelStart;
          ++i;
        } else {
          state_ = State::Between;
          capturing_ = false;
        }
        break;

      case State::LabelStart:
        // The label's first byte, read again as the label's.
        state_ = State::Label;
        if (!turtleLike_) break;
        if (c == 'b') {
          b[i] = '-';
        } else if (c == '-') {
          // "_:" is two bytes back on this line, perhaps on an earlier page.
          const std::size_t label = base_ + i - 2;
          return failAt(label >= base_ ? label - base_ : 0, {line_, label - lineStart_ + 1},
                        "a blank node label cannot start with '-'");
        }
        break;

      case State::Label:
        while (i < size && (kGoesOn[b[i]] & kGoesOnLabel) != 0) ++i;
        if (i == size) break;
        state_ = State::Between;
        if (checks_ && !endLabel(token(bytes, i))) return tokenCut();
        break;
    }
  }
  if (capturing_) {
    const std::size_t from = tokenOffset_ >= base_ ? tokenOffset_ - base_ : 0;
    captured_.append(bytes + from, size - from);
  }
  base_ += size;
  return size;
}

void Scanner::end() {
  if (fault_) return;
  switch (state_) {
    // The last page scanned left the whole token in `captured_`.
    case State::Name:
    case State::NameEscape:
      if (checks_) (void)endName(captured_);
      break;
    case State::Tag:
      if (checks_) (void)endTag(captured_);
      break;
    case State::Label:
      if (checks_) (void)endLabel(captured_);
      break;
    case State::Long:
    case State::Escape:
    case State::Hex:
      if (state_ == State::Long || inner_ == State::Long) unclosedLong_ = longOpen_;
      break;
    default:
      break;
  }
}

bool Scanner::endEscape() {
  if (hex_ < 0xD800 || hex_ > 0xDFFF) return true;
  fault_ = {"an escape gives a surrogate code point (U+D800 to U+DFFF), which is not a character",
            escapeAt_};
  return false;
}

bool Scanner::endIri(std::string_view text) {
  const std::string_view written = text.substr(1, text.size() - 2);
  const bool absolute = writtenIriHasScheme(written);
  const bool base = directive_ == Directive::Base;
  directive_ = Directive::None;
  if (!absolute && !baseKnown_) {
    fault_ = {"relative IRI <" + printable(written) + "> and no base IRI to resolve it against",
              tokenAt_};
    return false;
  }
  if (base) baseKnown_ = true;
  return true;
}

bool Scanner::endName(std::string_view text) {
  const std::size_t colon = text.find(':');
  const bool declared = directive_ == Directive::Prefix;
  directive_ = Directive::None;
  if (colon == std::string_view::npos) {
    // The keywords of the directives written without "@".
    if (equalsIgnoringCase(text, "prefix")) directive_ = Directive::Prefix;
    if (equalsIgnoringCase(text, "base")) directive_ = Directive::Base;
    return true;
  }
  const std::string_view prefix = text.substr(0, colon);
  if (declared) {
    prefixes_.emplace(prefix);
    return true;
  }
  // Names in a row mostly share their prefix.
  if (!turtleLike_ || prefix == lastPrefix_) return true;
  // A prefix holds no escapes: serd refuses one itself.
  if (prefix.find('\\') != std::string_view::npos) return true;
  if (prefixes_.find(prefix) != prefixes_.end()) {
    lastPrefix_.assign(prefix);
    return true;
  }
  fault_ = {"undefined prefix in " + printable(text), tokenAt_};
  return false;
}

bool Scanner::endLabel(std::string_view text) {
  capturing_ = false;
  // Serd takes every dot into the label but the last, which may end the
  // statement: a label that ends with two is read as ending with one.
  if (text.size() < 5 || !text.ends_with("..")) return true;
  std::string label(text.substr(2, text.size() - 3));
  if (turtleLike_ && label[0] == '-') label[0] = 'b';  // as the text wrote it
  fault_ = {"blank node label _:" + printable(label) + " ends with '.'", tokenAt_};
  return false;
}

bool Scanner::endTag(std::string_view text) {
  const std::string_view tag = text.substr(1);
  directive_ = tag == "prefix" ? Directive::Prefix
               : tag == "base" ? Directive::Base
                               : Directive::None;
  // Serd refuses an "@" without a letter after it itself.
  if (tag.empty() || !isAlpha(tag[0]) || isLanguageTag(tag)) return true;
  fault_ = {"invalid language tag \"" + printable(tag) + "\"", tokenAt_};
  return false;
}

// The source serd reads from: hands over the input's bytes, through the
// scanner when there is one, and counts lines. The text it hands over ends
// early at a NUL byte (serd would take it for the end of the text and read
// no further, losing the rest without a word) and at a fault the scanner
// finds. Tracking, it hands over one byte at a time, so that where serd is
// in the text is known at every statement: serd has taken exactly the
// bytes handed over, the last one being the byte it looks at next.
class Feed {
 public:
  // `turtleLike`: a statement may end before the punctuation after it.
  Feed(Input& input, bool tracking, bool turtleLike, Scanner* scanner)
      : input_(input), tracking_(tracking), turtleLike_(turtleLike), scanner_(scanner) {}

  std::size_t pageSize() const noexcept { return tracking_ ? 1 : kPageSize; }

  static std::size_t read(void* buffer, std::size_t size, std::size_t count, void* self) {
    auto& feed = *static_cast<Feed*>(self);
    return feed.tracking_ ? feed.readByte(static_cast<char*>(buffer))
                          : feed.readPage(static_cast<char*>(buffer), size * count);
  }
  // serd asks after a short read whether it was an error; the input's own
  // failure is reported instead, so the answer is always no.
  static int error(void* /*self*/) { return 0; }

  // Reads the first page before serd starts, so that the scanner has seen
  // it. Whether the text is then known to nest no deeper than
  // kShallowNesting: it ends within that page, or nests no deeper up to a
  // fault there. Text without a scanner does not nest.
  bool prime() {
    page_.resize(kPageSize);
    pageEnd_ = fill(page_.data());
    pageAt_ = 0;
    primed_ = true;
    if (!scanner_) return true;
    return scanner_->deepest() <= kShallowNesting && (cut_ || inputEnded_);
  }
  // After `prime`, when no stack deep enough can be had: the text ends
  // before the first bracket past kShallowNesting.
  void limitNesting() {
    if (!scanner_) return;
    const std::string why = "nested more than " + std::to_string(kShallowNesting) +
                            " levels deep, and no thread with a stack deep enough for it "
                            "could be started";
    if (scanner_->pastShallowOffset() < pageEnd_) {
      pageEnd_ = scanner_->pastShallowOffset();
      fault_ = {why, scanner_->pastShallowAt()};
      nul_ = false;
      cut_ = true;
    } else {
      scanner_->limitNesting(kShallowNesting, why);
    }
  }
  // Serd has failed: it is handed nothing more.
  void stop() noexcept { stopped_ = true; }

  // The fault the text was cut short at; empty when none.
  const Fault& fault() const noexcept { return fault_; }
  // Tracking only: serd has taken every byte before the fault and asked
  // for more. What it makes of the end it then meets is the fault's doing.
  bool reachedFault() const noexcept { return reachedFault_; }
  bool handedNothing() const noexcept { return offset_ == 0; }
  // Where the bytes handed over end, once they have.
  Position endPosition() const noexcept { return end_; }
  // Where the long string opens that the text ends in; unknown otherwise.
  Position unclosedLongString() const noexcept {
    return scanner_ ? scanner_->unclosedLongString() : Position{};
  }

  // Tracking only: the position of the first byte after the last mark that
  // is neither white space nor in a comment, nor in Turtle and TriG the
  // punctuation that closes what came before (".;,])}"): where the next
  // statement's text begins; unknown until serd has taken it.
  Position statementStart() const noexcept { return start_; }
  // Tracking only: the last byte handed over, the one serd stopped at.
  Position lastByte() const noexcept {
    if (offset_ == 0) return {};
    // A line break is the last byte of the line before.
    if (last_ == '\n') return {line_ - 1, offset_ - previousLineStart_};
    return {line_, offset_ - lineStart_};
  }
  // Tracking only, at each statement: what follows begins a new one. Serd
  // has already taken the byte after the statement.
  void mark() {
    if (!tracking_) return;
    skip_ = Skip::Space;
    start_ = {};
    if (offset_ > 0) skipOver(last_, offset_ - 1);
  }

 private:
  // Reads the next page of the input into `into`, which has room for
  // kPageSize bytes, and has it scanned. Returns how many bytes serd may
  // have: fewer than were read when the text ends early in them.
  std::size_t fill(char* into) {
    if (cut_ || inputEnded_) return 0;
    const std::size_t n = input_.read(into, kPageSize);
    std::size_t keep = n;
    if (const void* nul = std::memchr(into, 0, n)) {
      keep = static_cast<std::size_t>(static_cast<const char*>(nul) - into);
      nul_ = cut_ = true;
    }
    if (scanner_) {
      const std::size_t scanned = scanner_->scan(into, keep);
      if (scanner_->fault()) {
        keep = scanned;
        fault_ = scanner_->fault();
        nul_ = false;
        cut_ = true;
      }
    }
    if (!cut_ && n < kPageSize) {
      inputEnded_ = true;
      if (scanner_) {
        scanner_->end();
        if (scanner_->fault()) {
          fault_ = scanner_->fault();
          cut_ = true;
        }
      }
    }
    return keep;
  }

  // Whole pages, the size serd asks for, so that only the last is short.
  std::size_t readPage(char* buffer, std::size_t size) {
    if (ended_) return 0;
    std::size_t n = 0;
    if (stopped_) {
      n = 0;
    } else if (primed_) {
      primed_ = false;
      n = std::min(size, pageEnd_);
      std::memcpy(buffer, page_.data(), n);
    } else {
      n = fill(buffer);
    }
    const char* at = buffer;
    const char* end = buffer + n;
    while (const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
      at = static_cast<const char*>(found) + 1;
      ++line_;
      lineStart_ = offset_ + static_cast<std::size_t>(at - buffer);
    }
    offset_ += n;
    if (n < size) finish();
    return n;
  }

  // Tracking: one byte, from pages read ahead, since the input may be a
  // pipe, slow to read a byte at a time.
  std::size_t readByte(char* out) {
    if (ended_) return 0;
    if (pageAt_ == pageEnd_ && !stopped_) {
      page_.resize(kPageSize);
      pageEnd_ = fill(page_.data());
      pageAt_ = 0;
    }
    if (pageAt_ == pageEnd_ || stopped_) {
      reachedFault_ = !stopped_ && static_cast<bool>(fault_);
      finish();
      return 0;
    }
    const char c = page_[pageAt_++];
    *out = c;
    if (skip_ != Skip::Done) skipOver(c, offset_);
    ++offset_;
    if (c == '\n') {
      ++line_;
      previousLineStart_ = lineStart_;
      lineStart_ = offset_;
    }
    last_ = c;
    return 1;
  }

  // At the end of what is handed over: the end of the input, a NUL, a
  // fault, or serd's failure.
  void finish() {
    end_ = {line_, offset_ - lineStart_ + 1};
    if (nul_ && !stopped_) {
      fault_ = {"a NUL byte, which the text cannot hold (a literal writes it as \\u0000)", end_};
      reachedFault_ = tracking_;
    }
    ended_ = true;
  }

  // `c` is the byte at `offset`, on the current line unless it ends it.
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a byte, then where it is
  void skipOver(char c, std::size_t offset) {
    switch (skip_) {
      case Skip::Space:
        if (c == '#') {
          skip_ = Skip::Comment;
        } else if (!isSpace(c) && !(turtleLike_ && std::strchr(".;,])}", c))) {
          start_ = {line_, offset - lineStart_ + 1};
          skip_ = Skip::Done;
        }
        break;
      case Skip::Comment:
        if (c == '\n' || c == '\r') skip_ = Skip::Space;
        break;
      case Skip::Done:
        break;
    }
  }

  Input& input_;
  bool tracking_;
  bool turtleLike_;
  Scanner* scanner_;
  bool primed_ = false;      // the first page, read ahead, is serd's next
  bool cut_ = false;         // the text ends early, at `fault_` or a NUL
  bool nul_ = false;         // ... at a NUL
  bool inputEnded_ = false;  // the input has been read to its end
  bool stopped_ = false;     // serd has failed
  bool ended_ = false;       // nothing more is handed over
  bool reachedFault_ = false;
  std::string page_;  // read ahead, not yet handed over
  std::size_t pageAt_ = 0;
  std::size_t pageEnd_ = 0;
  std::size_t offset_ = 0;  // bytes handed over
  std::size_t line_ = 1;
  std::size_t lineStart_ = 0;          // offset of the current line's first byte
  std::size_t previousLineStart_ = 0;  // tracking
  Position end_;
  Fault fault_;
  enum class Skip { Space, Comment, Done };
  Skip skip_ = Skip::Space;
  Position start_;
  char last_ = 0;
};

// What ended a read early: the first thing wrong, and where.
struct Problem {
  std::string what;
  Position at;            // unknown until located
  std::size_t event = 0;  // the statement or directive it was found in, from 1;
                          // kNoEvent when found after the last one
  explicit operator bool() const noexcept { return !what.empty(); }
};

SerdSyntax serdSyntax(RdfSyntax syntax) {
  switch (syntax) {
    case RdfSyntax::Turtle:
      return SERD_TURTLE;
    case RdfSyntax::TriG:
      return SERD_TRIG;
    default:
      // N-Triples is N-Quads without graphs; serd's own N-Triples reader
      // takes parts of Turtle too.
      return SERD_NQUADS;
  }
}

std::size_t appendSink(const void* bytes, std::size_t size, void* out) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
  return size;
}

// One run of serd over an input. With a dataset, the statements go into
// it; without one, the run only follows the statements so as to find
// where the `stopAt`-th begins. Turtle and TriG are scanned ahead of
// serd, and so is any text read a byte at a time, with the checks on.
class Pass {
 public:
  Pass(Input& input, const RdfReadOptions& options, RdfDataset* dataset, bool tracking,
       std::size_t stopAt)
      : options_(options),
        dataset_(dataset),
        turtleLike_(options.syntax == RdfSyntax::Turtle || options.syntax == RdfSyntax::TriG),
        scanner_(options.syntax, tracking, !options.base.empty()),
        feed_(input, tracking, turtleLike_, turtleLike_ || tracking ? &scanner_ : nullptr),
        stopAt_(stopAt) {}

  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;
  ~Pass() {
    if (env_) serd_env_free(env_);
  }

  // Reads the first page ahead: whether the run fits on a small stack.
  bool prime() { return feed_.prime(); }
  // Instead of a deep stack, after `prime`: see Feed::limitNesting.
  void limitNesting() { feed_.limitNesting(); }

  const Problem& run(std::string_view name) {
    if (turtleLike_) {
      const SerdNode base = serd_node_from_substring(
          SERD_URI, reinterpret_cast<const std::uint8_t*>(options_.base.c_str()),
          options_.base.size());
      env_ = serd_env_new(options_.base.empty() ? nullptr : &base);
    }
    std::unique_ptr<SerdReader, void (*)(SerdReader*)> reader(
        serd_reader_new(serdSyntax(options_.syntax), this, nullptr, &Pass::onBase, &Pass::onPrefix,
                        &Pass::onStatement, nullptr),
        &serd_reader_free);
    serd_reader_set_strict(reader.get(), true);
    serd_reader_set_error_sink(reader.get(), &Pass::onError, this);
    const std::string nameText(name);
    const SerdStatus status = serd_reader_read_source(
        reader.get(), &Feed::read, &Feed::error, &feed_,
        reinterpret_cast<const std::uint8_t*>(nameText.c_str()), feed_.pageSize());
    // Serd gives up on some statements without a word (a literal or other
    // text where a subject should start, a stray "}"), and on empty text,
    // which is fine.
    if (!problem_ && !stopped_ && !feed_.reachedFault() && status != SERD_SUCCESS &&
        !feed_.handedNothing()) {
      fail(turtleLike_ ? "invalid statement" : "expected a subject: an IRI or a blank node");
      problem_.event = kNoEvent;
      problem_.at = tracking() ? failurePosition() : Position{};
    }
    if (dataset_) nameAnonymousNodes();
    return problem_;
  }

  const Feed& feed() const noexcept { return feed_; }
  // Tracking: where serd gave up without a word. Where the statement after
  // the last one begins, or else the byte serd stopped at (punctuation
  // that cannot begin a statement), or the end of the text.
  Position failurePosition() const noexcept {
    if (feed_.statementStart().known()) return feed_.statementStart();
    return feed_.lastByte().known() ? feed_.lastByte() : feed_.endPosition();
  }
  bool tracking() const noexcept { return feed_.pageSize() == 1; }
  // Whether the run reached the `stopAt`-th statement, and where it begins.
  bool reachedStop() const noexcept { return stopped_; }
  Position stopPosition() const noexcept { return stopPosition_; }

 private:
  static SerdStatus onError(void* self, const SerdError* error) {
    auto& pass = *static_cast<Pass*>(self);
    // Past a fault, serd meets the early end of the text.
    if (pass.problem_ || pass.stopped_ || pass.feed_.reachedFault()) return SERD_SUCCESS;
    std::va_list args;
    va_copy(args, *error->args);
    char buffer[256];
    const int n = std::vsnprintf(buffer, sizeof buffer, error->fmt, args);
    va_end(args);
    std::string what(buffer, n < 0 ? 0 : std::min<std::size_t>(n, sizeof buffer - 1));
    while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) what.pop_back();
    if (what.empty()) what = "syntax error";
    // Serd counts the columns of later lines from 0, and those of the first
    // from 1 when it reads by pages but from 2 when it reads single bytes.
    std::size_t column = error->col;
    if (error->line > 1) {
      ++column;
    } else if (pass.tracking() && column > 1) {
      --column;
    }
    const Position at{error->line, column};
    // Serd quotes the end of the text as the byte 0xFF.
    if (const std::size_t quoted = what.find("`\xFF'");
        quoted != std::string::npos && at.line == pass.feed_.endPosition().line &&
        at.column == pass.feed_.endPosition().column) {
      what.replace(quoted, 3, "the end of the text");
    }
    pass.fail(printable(what));
    pass.problem_.at = at;
    return SERD_SUCCESS;
  }

  // At every statement and directive. False when the run stops here.
  // `whole`: the statement's last term cannot have been cut short by the
  // early end of the text.
  bool beginEvent(bool whole = false) {
    // What serd finishes at the early end of the text may be cut short
    // (a literal without the language tag after it): not taken.
    if (feed_.reachedFault() && !whole) return false;
    ++events_;
    const Position start = feed_.statementStart();
    feed_.mark();
    if (events_ == stopAt_) {
      stopPosition_ = start;
      stopped_ = true;
    }
    eventStart_ = start;
    return !stopped_ && !problem_;
  }

  void fail(std::string what) {
    problem_.what = std::move(what);
    problem_.event = events_;
    problem_.at = eventStart_;
    feed_.stop();
  }

  // Hands `set` the absolute form of `uri`, a base or a prefix's IRI.
  template <class Set>
  SerdStatus withAbsolute(const SerdNode& uri, Set&& set) {
    const std::string_view resolved = absolute(uri);
    if (problem_) return SERD_ERR_BAD_ARG;
    const SerdNode node = serd_node_from_substring(
        SERD_URI, reinterpret_cast<const std::uint8_t*>(resolved.data()), resolved.size());
    return set(node) == SERD_SUCCESS ? SERD_SUCCESS : SERD_ERR_BAD_ARG;
  }

  static SerdStatus onBase(void* self, const SerdNode* uri) {
    auto& pass = *static_cast<Pass*>(self);
    if (!pass.beginEvent()) return SERD_ERR_BAD_ARG;
    if (!pass.dataset_) return SERD_SUCCESS;
    return pass.withAbsolute(
        *uri, [&](const SerdNode& node) { return serd_env_set_base_uri(pass.env_, &node); });
  }

  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): serd's callback signature
  static SerdStatus onPrefix(void* self, const SerdNode* name, const SerdNode* uri) {
    auto& pass = *static_cast<Pass*>(self);
    if (!pass.beginEvent()) return SERD_ERR_BAD_ARG;
    if (!pass.dataset_) return SERD_SUCCESS;
    return pass.withAbsolute(
        *uri, [&](const SerdNode& node) { return serd_env_set_prefix(pass.env_, name, &node); });
  }

  static SerdStatus onStatement(void* self, SerdStatementFlags /*flags*/, const SerdNode* graph,
                                const SerdNode* subject, const SerdNode* predicate,
                                const SerdNode* object, const SerdNode* datatype,
                                const SerdNode* language) {
    auto& pass = *static_cast<Pass*>(self);
    // An IRI ends at its ">", and serd finishes the statement of a "[" or
    // "(" at the bracket, with a node of its own.
    const bool whole =
        object->type == SERD_URI ||
        (object->type == SERD_BLANK && pass.turtleLike_ && isAnonymousLabel(view(*object)));
    if (!pass.beginEvent(whole)) return SERD_ERR_BAD_ARG;
    if (!pass.dataset_) return SERD_SUCCESS;
    return pass.statement(graph, *subject, *predicate, *object, datatype, language)
               ? SERD_SUCCESS
               : SERD_ERR_BAD_ARG;
  }

  bool statement(const SerdNode* graph, const SerdNode& subject, const SerdNode& predicate,
                 const SerdNode& object, const SerdNode* datatype, const SerdNode* language) {
    if (graph && options_.syntax == RdfSyntax::NTriples) {
      fail("a graph term is not N-Triples (read the text as N-Quads)");
      return false;
    }
    if (graph && options_.syntax == RdfSyntax::Turtle) {
      fail("a graph is not Turtle (read the text as TriG)");
      return false;
    }
    // Serd checks the kinds of terms in each place; this keeps a slip of
    // its from reaching the dataset.
    if (subject.type == SERD_LITERAL || predicate.type == SERD_LITERAL ||
        predicate.type == SERD_BLANK || (graph && graph->type == SERD_LITERAL)) {
      fail("a term of the wrong kind for its place");
      return false;
    }
    std::uint8_t anonymous = 0;
    const TermId s = term(subject, anonymous, kAnonymousSubject);
    const TermId p = term(predicate, anonymous, 0);
    const TermId o = object.type == SERD_LITERAL ? literal(object, datatype, language)
                                                 : term(object, anonymous, kAnonymousObject);
    const TermId g = graph ? term(*graph, anonymous, kAnonymousGraph) : kNoTerm;
    if (problem_) return false;
    // From the first node without a label on, quads wait, in order, for
    // the labels given once the whole text has been read.
    if (anonymous == 0 && pending_.empty()) {
      dataset_->add(s, p, o, g);
    } else {
      pending_.push_back({{s, p, o, g}, anonymous});
    }
    return true;
  }

  // The term of `node`; for a node written without a label, its number
  // among those of this text instead, and `bit` set in `anonymous`.
  TermId term(const SerdNode& node, std::uint8_t& anonymous, std::uint8_t bit) {
    if (problem_) return kNoTerm;
    if (node.type == SERD_BLANK) return blank(view(node), anonymous, bit);
    if (node.type == SERD_URI && hasScheme(view(node))) return iri(view(node));
    const std::string_view absoluteIri = absolute(node);
    return problem_ ? kNoTerm : iri(absoluteIri);
  }

  // The term of an absolute IRI, through a small cache: predicates,
  // datatypes, graphs and often subjects recur from one statement to the
  // next, and a hit here stays in the processor's cache where a lookup in
  // the dataset's large tables does not.
  TermId iri(std::string_view text) {
    CachedIri& slot = iris_[detail::hashText(text) % iris_.size()];
    if (slot.id != kNoTerm && slot.text == text) return slot.id;
    if (!validText(text)) return kNoTerm;
    slot.id = dataset_->iri(text);
    slot.text.assign(text);
    return slot.id;
  }

  // The IRI of a URI or CURIE node, absolute; a view of the node or of
  // `iri_`, valid until the next call.
  std::string_view absolute(const SerdNode& node) {
    const std::string_view text = view(node);
    if (node.type == SERD_CURIE) {
      SerdChunk prefix{};
      SerdChunk suffix{};
      if (!env_ || serd_env_expand(env_, &node, &prefix, &suffix) != SERD_SUCCESS) {
        fail("undefined prefix in " + printable(text));
        return {};
      }
      iri_.assign(view(prefix));
      iri_.append(view(suffix));
    } else if (hasScheme(text)) {
      if (!validText(text)) return {};
      return text;
    } else {
      iri_.clear();
      if (env_) {
        SerdURI base{};
        serd_env_get_base_uri(env_, &base);
        // serd parses up to a NUL.
        const std::string reference(text);
        SerdURI parsed{};
        SerdURI resolved{};
        serd_uri_parse(reinterpret_cast<const std::uint8_t*>(reference.c_str()), &parsed);
        serd_uri_resolve(&parsed, &base, &resolved);
        serd_uri_serialise(&resolved, &appendSink, &iri_);
      }
      if (!hasScheme(iri_)) {
        fail("relative IRI <" + printable(text) + "> and no base IRI to resolve it against");
        return {};
      }
    }
    if (!validText(iri_)) return {};
    return iri_;
  }

  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): as serd's statement gives them
  TermId literal(const SerdNode& node, const SerdNode* datatype, const SerdNode* language) {
    if (problem_) return kNoTerm;
    const std::string_view lexical = view(node);
    if (!validText(lexical)) return kNoTerm;
    if (language && language->n_bytes > 0) {
      const std::string_view tag = view(*language);
      if (!isLanguageTag(tag)) {
        fail("invalid language tag \"" + printable(tag) + "\"");
        return kNoTerm;
      }
      return dataset_->literal(lexical, kNoTerm, tag);
    }
    TermId type;
    if (datatype) {
      std::uint8_t none = 0;
      type = term(*datatype, none, 0);
      if (problem_) return kNoTerm;
    } else {
      if (xsdString_ == kNoTerm) xsdString_ = dataset_->iri(kXsdString);
      type = xsdString_;
    }
    return dataset_->literal(lexical, type);
  }

  // Serd checks the UTF-8 of the text it reads but not what its escapes
  // give: "\uD800" comes out as the three bytes of a lone surrogate.
  bool validText(std::string_view text) {
    if (simdjson::validate_utf8(text.data(), text.size())) return true;
    fail("an escape gives a surrogate code point (U+D800 to U+DFFF), which is not a character");
    return false;
  }

  TermId blank(std::string_view label, std::uint8_t& anonymous, std::uint8_t bit) {
    // Serd reads "_:x.." before the end of a statement as the label "x."
    // and the final dot; a label cannot end with a dot.
    if (label.empty() || label.back() == '.') {
      fail("blank node label _:" + printable(restored(label)) + " ends with '.'");
      return kNoTerm;
    }
    if (!turtleLike_) return dataset_->blankNode(label);
    if (isAnonymousLabel(label)) {
      std::size_t n = 0;
      (void)std::from_chars(label.data() + 1, label.data() + label.size(), n);
      anonymous |= bit;
      return anonymousNode(n);
    }
    return dataset_->blankNode(restored(label));
  }

  // A label as the text wrote it, from serd's.
  std::string_view restored(std::string_view label) {
    if (!turtleLike_ || label.empty() || label[0] != '-') return label;
    label_.assign(1, 'b');
    label_.append(label.substr(1));
    return label_;
  }

  // The number, among the nodes of this text written without a label, of
  // the node serd numbered `n`, in the order they first appear.
  TermId anonymousNode(std::size_t n) {
    if (n >= anonymous_.size()) anonymous_.resize(n + 1, kNoTerm);
    if (anonymous_[n] == kNoTerm) anonymous_[n] = static_cast<TermId>(anonymousCount_++);
    return anonymous_[n];
  }

  // Labels the nodes written without one with "anonN", each a label that
  // no blank node of the dataset has: not one the text wrote, nor one the
  // dataset held before. Then adds the quads that waited for them.
  void nameAnonymousNodes() {
    std::vector<TermId> ids(anonymousCount_);
    for (TermId& id : ids) {
      for (;;) {
        label_.assign(kAnonymousPrefix);
        label_ += std::to_string(nextAnonymous_++);
        const std::size_t before = dataset_->termCount();
        id = dataset_->blankNode(label_);
        if (dataset_->termCount() > before) break;
      }
    }
    for (const PendingQuad& pending : pending_) {
      Quad quad = pending.quad;
      if (pending.anonymous & kAnonymousSubject) quad.subject = ids[quad.subject];
      if (pending.anonymous & kAnonymousObject) quad.object = ids[quad.object];
      if (pending.anonymous & kAnonymousGraph) quad.graph = ids[quad.graph];
      dataset_->add(quad);
    }
    pending_.clear();
    anonymousCount_ = 0;
    anonymous_.clear();
  }

  const RdfReadOptions& options_;
  RdfDataset* dataset_;
  bool turtleLike_;
  Scanner scanner_;
  Feed feed_;
  SerdEnv* env_ = nullptr;
  std::size_t stopAt_;
  std::size_t events_ = 0;
  bool stopped_ = false;
  Position stopPosition_;
  Position eventStart_;
  Problem problem_;
  TermId xsdString_ = kNoTerm;
  struct CachedIri {
    std::string text;
    TermId id = kNoTerm;
  };
  std::array<CachedIri, 256> iris_;
  std::string iri_;    // scratch: an expanded or resolved IRI
  std::string label_;  // scratch: a blank node label
  // Which terms of a waiting quad are nodes without a label, given by
  // their number until they have one.
  static constexpr std::uint8_t kAnonymousSubject = 1;
  static constexpr std::uint8_t kAnonymousObject = 2;
  static constexpr std::uint8_t kAnonymousGraph = 4;
  struct PendingQuad {
    Quad quad;
    std::uint8_t anonymous;
  };
  std::vector<PendingQuad> pending_;
  std::vector<TermId> anonymous_;  // by serd's number: the number among this text's
  std::size_t anonymousCount_ = 0;
  std::size_t nextAnonymous_ = 1;
};

Error located(std::string_view name, Position at, std::string_view what) {
  std::string message(name);
  message += ':';
  message += std::to_string(at.line);
  message += ':';
  message += std::to_string(at.column);
  message += ": ";
  message += what;
  return NewError(std::move(message));
}

// Runs `pass` on this thread's stack when what it reads is known to nest
// no deeper than that surely holds, else on a thread with a deep stack;
// when no such thread can be had, the text may nest only as deep as this
// stack holds.
Problem runWhereItFits(Pass& pass, std::string_view name) {
  if (pass.prime()) return pass.run(name);
  Problem problem;
  if (detail::runOnDeepStack([&] { problem = pass.run(name); })) return problem;
  pass.limitNesting();
  return pass.run(name);
}

Error readFrom(Input& input, bool rewindable, RdfDataset& dataset, const RdfReadOptions& options,
               std::string_view name) {
  if (!options.base.empty() && !hasScheme(options.base)) {
    return NewError("invalid base IRI <" + printable(options.base) + ">: not absolute");
  }
  // Pages are much faster than single bytes; an input that can be read a
  // second time is read by pages, and read again byte by byte only to find
  // where a problem serd did not place lies. The second reading scans with
  // the checks on, which find most such problems at their byte.
  Pass pass(input, options, &dataset, !rewindable, kNoEvent);
  Problem problem = runWhereItFits(pass, name);
  if (Error failure = input.failure()) return failure;
  if (problem && !problem.at.known() && !pass.tracking()) {
    if (input.rewind()) {
      Pass locate(input, options, nullptr, true, problem.event);
      const Problem found = runWhereItFits(locate, name);
      const Feed& feed = locate.feed();
      if (locate.reachedStop()) {
        problem.at = locate.stopPosition();
      } else if (feed.reachedFault()) {
        problem.what = feed.fault().what;
        problem.at = feed.fault().at;
      } else if (found) {
        problem.at = found.at;
      }
    }
    if (Error failure = input.failure()) return failure;
  }
  const Feed& feed = pass.feed();
  // The text handed to serd ended early at the fault: a problem at or
  // after it is the fault's doing.
  if (const Fault& fault = feed.fault();
      fault && (!problem || !problem.at.known() || fault.at <= problem.at)) {
    return located(name, fault.at, fault.what);
  }
  if (!problem) return {};
  // Serd finds a long string that is never closed at the end of the text,
  // however far from its opening.
  if (const Position open = feed.unclosedLongString();
      open.known() && problem.at == feed.endPosition()) {
    return located(name, open,
                   "a long string opened here is not closed before the end of the text");
  }
  if (!problem.at.known()) problem.at = {1, 1};  // the input changed between readings
  return located(name, problem.at, problem.what);
}

}  // namespace

bool parseRdfSyntax(std::string_view name, RdfSyntax& syntax) {
  constexpr std::pair<std::string_view, RdfSyntax> kNames[] = {
      {"nquads", RdfSyntax::NQuads},
      {"ntriples", RdfSyntax::NTriples},
      {"turtle", RdfSyntax::Turtle},
      {"trig", RdfSyntax::TriG},
      {"application/n-quads", RdfSyntax::NQuads},
      {"application/n-triples", RdfSyntax::NTriples},
      {"text/turtle", RdfSyntax::Turtle},
      {"application/trig", RdfSyntax::TriG}};
  // A media type's name is the same in any case, and may carry parameters
  // ("text/turtle; charset=utf-8").
  const std::string lowered = toLower(name.substr(0, name.find(';')));
  std::string_view given = lowered;
  while (!given.empty() && (given.back() == ' ' || given.back() == '\t')) given.remove_suffix(1);
  for (const auto& [known, value] : kNames) {
    if (name == known || (known.find('/') != std::string_view::npos && given == known)) {
      syntax = value;
      return true;
    }
  }
  return false;
}

Error readRdf(std::string_view text, RdfDataset& dataset, const RdfReadOptions& options,
              std::string_view name) {
  TextInput input(text);
  return readFrom(input, true, dataset, options, name);
}

Error readRdfFile(const std::string& path, RdfDataset& dataset, const RdfReadOptions& options) {
  if (path == "-") {
    FileInput input(stdin, "<stdin>");
    return readFrom(input, input.rewindable(), dataset, options, "<stdin>");
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return NewError("open " + path + ": " + std::strerror(errno));
  FileInput input(file.get(), path);
  return readFrom(input, input.rewindable(), dataset, options, path);
}

}  // namespace orvid
