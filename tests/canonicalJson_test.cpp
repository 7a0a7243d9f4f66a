/*
 * Checks the canonical JSON text that CanonicalJSON and AppendCanonicalJSON produce for numbers,
 * strings, key order and nesting, and the inputs they refuse. Tables of hand-worked cases pair a
 * Value with its exact text. Generated cases then test the same rules against an independent
 * UTF-16 sort and against a round trip through ParseJSON. Accepted values go through the helper
 * canonical, which fails the test on an error. The refusal tests call AppendCanonicalJSON directly
 * with a prefilled buffer, since a failed call has to leave that buffer as it was.
 */
#include "orvid/canonicalJson.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvid/jsonUtils.hpp"
#include "tests/testSupport.hpp"

namespace orvid {
namespace {

using test::json;
using test::show;

// The canonical text of `value`, or a test failure.
std::string canonical(const Value& value) {
  // A non-fatal check is used because an ASSERT macro cannot appear in a function that returns a
  // value. After a failure the caller's own comparison still runs on whatever text came back.
  auto [text, err] = CanonicalJSON(value);
  EXPECT_FALSE(err) << err.describe();
  return text;
}

// ---------------------------------------------------------------------------
// Numbers, their ECMAScript forms worked out by hand.

struct DoubleCase {
  double number;
  const char* want;
};
// Every text must also parse back to its number, so a row has to carry enough digits to single out
// one double: 0.30000000000000004 needs all 17, while 0.1 needs one.
constexpr DoubleCase kDoubles[] = {
    {0.0, "0"},
    {-0.0, "0"},
    {1.0, "1"},
    {-1.0, "-1"},
    {100.0, "100"},
    {0.1, "0.1"},
    {-0.5, "-0.5"},
    {1.5, "1.5"},
    {4.35, "4.35"},
    {0.001, "0.001"},
    {12345.678, "12345.678"},
    {333333333.3333333, "333333333.3333333"},
    {0.30000000000000004, "0.30000000000000004"},  // 0.1 + 0.2
    {9007199254740992.0, "9007199254740992"},
    {1e16, "10000000000000000"},
    {9223372036854775808.0, "9223372036854776000"},  // 2^63: 16 digits, then zeros
    // Up to 21 digits before the point: no exponent; 1e21 and above: one.
    {1e20, "100000000000000000000"},
    {123456789012345680000.0, "123456789012345680000"},
    {9.999999999999999e20, "999999999999999900000"},  // the double just below 1e21
    {1e21, "1e+21"},
    {-1e21, "-1e+21"},
    {1.5e21, "1.5e+21"},
    {1e300, "1e+300"},
    {1.7976931348623157e308, "1.7976931348623157e+308"},
    // Down to six zeros after the point: no exponent; 1e-7 and below: one.
    {0.000001, "0.000001"},
    {1e-6, "0.000001"},
    {1.5e-6, "0.0000015"},
    {0.0000012345, "0.0000012345"},
    {-0.00000123, "-0.00000123"},
    {1e-7, "1e-7"},
    {-1e-7, "-1e-7"},
    {1.5e-7, "1.5e-7"},
    {1.23e-18, "1.23e-18"},
    {2.2250738585072014e-308, "2.2250738585072014e-308"},  // the smallest normal
    {5e-324, "5e-324"},                                    // the smallest subnormal
    {-5e-324, "-5e-324"},
};

TEST(CanonicalJson, DoublesAsEcmaScriptWritesThem) {
  for (const DoubleCase& c : kDoubles) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(canonical(Value(c.number)), c.want);
    // The text reads back as the very double (-0 as 0).
    auto [back, err] = ParseJSON(c.want);
    ASSERT_FALSE(err) << err.message();
    // This compares with ==, under which -0.0 equals 0.0, so the row that writes -0.0 as "0"
    // passes although the sign is lost.
    EXPECT_EQ(back.getDouble(), c.number);
  }
}

// Each numeric kind stands for a double: an Int64 beyond 2^53 is the
// nearest one (ties to the even one), a Float its exact widening.
TEST(CanonicalJson, OtherNumericKindsAreTheDoubleTheyStandFor) {
  constexpr std::int64_t k2p53 = std::int64_t{1} << 53;
  // Doubles just above 2^53 are 2 apart, so 2^53 + 1 lies midway between 2^53 and 2^53 + 2, and
  // 2^53 + 3 midway between 2^53 + 2 and 2^53 + 4. The greatest Int64, 2^63 - 1, becomes 2^63, so
  // its text names a number above the Int64 range. A float prints the digits of its widened
  // double, so 0.1f is not "0.1".
  const std::pair<Value, const char*> kCases[] = {
      {Value(std::int64_t{0}), "0"},
      {Value(std::int64_t{-1}), "-1"},
      {Value(k2p53), "9007199254740992"},
      {Value(-k2p53), "-9007199254740992"},
      {Value(k2p53 - 1), "9007199254740991"},
      {Value(k2p53 + 1), "9007199254740992"},  // a tie, to the even 2^53
      {Value(-(k2p53 + 1)), "-9007199254740992"},
      {Value(k2p53 + 3), "9007199254740996"},  // a tie, to the even 2^53 + 4
      {Value(std::int64_t{123456789012345678}), "123456789012345680"},
      {Value(std::int64_t{1000000000000000000}), "1000000000000000000"},
      {Value(std::numeric_limits<std::int64_t>::max()), "9223372036854776000"},
      {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854776000"},
      {Value(std::int32_t{7}), "7"},
      {Value(std::numeric_limits<std::int32_t>::max()), "2147483647"},
      {Value(std::numeric_limits<std::int32_t>::min()), "-2147483648"},
      {Value(0.5f), "0.5"},
      {Value(-0.0f), "0"},
      {Value(16777216.0f), "16777216"},
      {Value(1e10f), "10000000000"},
      {Value(0.1f), "0.10000000149011612"},
      {Value(std::numeric_limits<float>::max()), "3.4028234663852886e+38"},
  };
  for (const auto& [number, want] : kCases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(canonical(number), want);
  }
}

// ---------------------------------------------------------------------------
// Strings

TEST(CanonicalJson, EveryControlIsEscaped) {
  constexpr const char* kEscaped[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (int c = 0; c < 32; ++c) {
    SCOPED_TRACE(c);
    // The string is built by length, because at c == 0 a C string would end before its only
    // character.
    EXPECT_EQ(canonical(Value(std::string(1, static_cast<char>(c)))),
              std::string("\"") + kEscaped[c] + "\"");
  }
}

// Only '"', the backslash and controls are escaped; the rest is its UTF-8.
// Strings are scanned eight bytes at a time, so each case is also placed
// at every offset of a longer string.
TEST(CanonicalJson, StringsEscapeMinimally) {
  // Each pair is the raw bytes and what should stand for them between the quotes. The last row
  // holds a backslash followed by the plain text u0041: the backslash is doubled, and nothing is
  // decoded.
  const std::pair<std::string, std::string> kCases[] = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"/", "/"},
      {"\x7F", "\x7F"},
      {"\n\r\t", "\\n\\r\\t"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xA8\xE2\x80\xA9"},  // U+2028, U+2029
      {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},                          // U+FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // U+1F600
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                  // U+10FFFF
      {"<\\u0041>", "<\\\\u0041>"},
  };
  for (const auto& [special, written] : kCases) {
    SCOPED_TRACE(written);
    // The padding totals 17 bytes wherever the special text goes, so the text meets each position
    // within an eight-byte block, and some positions split it across two blocks. At offset 6, for
    // example, a four-byte character fills bytes 6 to 9.
    for (std::size_t at = 0; at <= 17; ++at) {
      const std::string s = std::string(at, 'a') + special + std::string(17 - at, 'b');
      EXPECT_EQ(canonical(Value(s)),
                '"' + std::string(at, 'a') + written + std::string(17 - at, 'b') + '"')
          << "at offset " << at;
    }
  }
}

TEST(CanonicalJson, RefusesTextThatIsNotUtf8) {
  // No entry contains a zero byte, so a plain C string carries each one whole. In the last entry
  // \xE9 would open a three-byte sequence, but 't' cannot continue it; as 't' is no hex digit
  // either, it also ends the escape in the source.
  const char* kBroken[] = {
      "\xC3",              // cut short
      "\xFF",              // never a UTF-8 byte
      "\x80",              // a lone continuation byte
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong '/'
      "\xED\xA0\x80",      // a surrogate, U+D800
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF0\x9F\x98",      // cut short
      "abcdefghij\xE9t",   // Latin-1, past the first eight bytes
  };
  for (const char* broken : kBroken) {
    SCOPED_TRACE(testing::PrintToString(std::string(broken)));
    // The broken text is tried both as a key between valid keys and as an array element after a
    // valid one, so good content surrounds the failure in one case and precedes it in the other.
    Object asKey = NewObject();
    asKey->set("a", Value(1.0));
    asKey->set(broken, Value(2.0));
    asKey->set("z", Value(3.0));
    Array asString = NewArray();
    asString->push_back(Value("ok"));
    asString->push_back(Value(broken));
    for (const Value& value : {Value(asKey), Value(asString)}) {
      // Starting from a non-empty buffer makes both kinds of damage visible: partial output left
      // behind, and earlier content cleared.
      std::string out = "kept";
      Error err = AppendCanonicalJSON(out, value);
      EXPECT_EQ(err, INVALID_INPUT);
      // Other refusals share the INVALID_INPUT code, so the detail is what shows that the encoding
      // was the cause.
      EXPECT_NE(err.detail().find("UTF-8"), std::string_view::npos) << err.detail();
      EXPECT_EQ(out, "kept");
    }
  }
}

// ---------------------------------------------------------------------------
// Key order

struct OrderCase {
  const char* name;
  std::vector<std::string> keys;  // in storage order
  const char* want;               // keys numbered by storage order
};

// In the first case "10" comes before "9" because '1' is less than '9': keys compare as text, not
// as numbers. "A" (0x41) precedes "a" (0x61), "a" precedes its extension "aa", and the empty key
// precedes them all.
const OrderCase kOrders[] = {
    {"ascii",
     {"b", "a", "aa", "A", "", "10", "9"},
     R"({"":4,"10":5,"9":6,"A":3,"a":1,"aa":2,"b":0})"},
    {"accented after every ASCII letter",
     {"\xC3\xA9", "e", "z"},
     "{\"e\":1,\"z\":2,\"\xC3\xA9\":0}"},
    // UTF-16: U+D7FF < U+10000 (D800 DC00) < U+1F600 (D83D DE00) < U+E000
    // < U+FFFD < U+FFFF, where UTF-8 bytes put both beyond U+FFFF last.
    {"beyond U+FFFF by surrogates",
     {"\xEF\xBF\xBF", "\xF0\x9F\x98\x80", "\xEE\x80\x80", "\xED\x9F\xBF", "\xEF\xBF\xBD",
      "\xF0\x90\x80\x80"},
     "{\"\xED\x9F\xBF\":3,\"\xF0\x90\x80\x80\":5,\"\xF0\x9F\x98\x80\":1,\"\xEE\x80\x80\":2,"
     "\"\xEF\xBF\xBD\":4,\"\xEF\xBF\xBF\":0}"},
    {"after a common prefix",
     {"a\xEF\xBF\xBF", "ab", "a", "a\xF0\x9F\x98\x80", "a\xC3\xA9"},
     "{\"a\":2,\"ab\":1,\"a\xC3\xA9\":4,\"a\xF0\x9F\x98\x80\":3,\"a\xEF\xBF\xBF\":0}"},
    {"escaped keys sort by their characters",
     {"\"", "\n", "\\", "\x01"},
     R"({"\u0001":3,"\n":1,"\"":0,"\\":2})"},
};

TEST(CanonicalJson, KeysInUtf16Order) {
  for (const OrderCase& c : kOrders) {
    SCOPED_TRACE(c.name);
    Object object = NewObject();
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      object->append(c.keys[i], Value(static_cast<std::int32_t>(i)));
    }
    EXPECT_EQ(canonical(Value(object)), c.want);
  }
}

// UTF-8 and UTF-16 of one code point, to check the order against keys
// converted to UTF-16 and compared there.
std::string utf8Of(char32_t c) {
  // The argument must be a code point that is not a surrogate, as surrogates are not rejected
  // here. For U+00E9 the two-byte branch gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9. Zero yields a
  // string of one zero byte, which the generator below relies on.
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Code points from U+10000 up become a surrogate pair holding 20 bits. For U+1F600, v is 0xF600:
// the high ten bits are 0x3D, giving D83D, and the low ten are 0x200, giving DE00.
std::u16string utf16Of(char32_t c) {
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  const char32_t v = c - 0x10000;
  return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

// Around every boundary where UTF-8 lengths or the two orders change.
constexpr char32_t kKeyCharacters[] = {'a',     'z',     '~',     0x7F,     0xE9,    0x7FF,
                                       0x800,   0xD7FF,  0xE000,  0xFB01,   0xFFFD,  0xFFFF,
                                       0x10000, 0x1F600, 0xFFFFF, 0x100000, 0x10FFFF};

TEST(CanonicalJson, KeyOrderMatchesUtf16ComparisonOfGeneratedKeys) {
  // The fixed seed repeats the same keys on each run with one standard library. Another library
  // may draw different ones, since the standard does not prescribe how uniform_int_distribution
  // maps its input.
  std::mt19937 random(8785);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kKeyCharacters) - 1);
  for (int round = 0; round < 300; ++round) {
    const std::size_t count = 1 + random() % 12;
    std::vector<std::pair<std::u16string, std::string>> keys;  // UTF-16, UTF-8
    std::set<std::string> seen;
    Object object = NewObject();
    // Keys have zero to four characters from an alphabet of 17, so far more than the 12 that can
    // be asked for exist and the loop ends.
    while (keys.size() < count) {
      std::u16string wide;
      std::string narrow;
      for (std::size_t n = random() % 5; n > 0; --n) {
        const char32_t c = kKeyCharacters[pick(random)];
        wide += utf16Of(c);
        narrow += utf8Of(c);
      }
      // A repeated key is drawn again, as two equal keys would have no single expected order.
      if (!seen.insert(narrow).second) continue;
      // The value is the key's index in `keys`, so it has to be taken before emplace_back makes
      // the vector longer.
      object->append(narrow, Value(static_cast<std::int32_t>(keys.size())));
      keys.emplace_back(wide, narrow);
    }
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Indices are sorted instead of the keys, so each key's storage number stays available for the
    // expected text. The u16string comparison goes by 16-bit code unit, which is the order under
    // test.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return keys[a].first < keys[b].first; });
    std::string want = "{";
    for (std::size_t i : order) {
      if (want.size() > 1) want += ',';
      // The keys can be pasted in unescaped because the alphabet has no quote, backslash or
      // control below 0x20; 0x7F is written as itself.
      want += '"' + keys[i].second + "\":" + std::to_string(i);
    }
    want += '}';
    ASSERT_EQ(canonical(Value(object)), want) << "round " << round;
  }
}

// ---------------------------------------------------------------------------
// Structure

TEST(CanonicalJson, Structures) {
  const std::pair<Value, const char*> kCases[] = {
      {Value(), "null"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value("x"), "\"x\""},
      {Value(NewObject()), "{}"},
      {Value(NewArray()), "[]"},
      {Value(Object{}), "{}"},  // absent containers read as empty
      {Value(Array{}), "[]"},
      {json(R"( { "b" : [ 1 , { "d" : true , "c" : null } ] ,
                  "a" : { "z" : "x" , "y" : [ ] , "x" : { } } } )"),
       R"({"a":{"x":{},"y":[],"z":"x"},"b":[1,{"c":null,"d":true}]})"},
      {json(R"([[], [[]], {"": [{}]}, "\u00e9\/", -0, 1E3, 2.50])"),
       "[[],[[]],{\"\":[{}]},\"\xC3\xA9/\",0,1000,2.5]"},
  };
  for (const auto& [value, want] : kCases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(canonical(value), want);
  }
}

TEST(CanonicalJson, AppendsAfterWhatIsThere) {
  std::string out = "literal: ";
  ASSERT_FALSE(AppendCanonicalJSON(out, json(R"({"b": 2, "a": 1})")));
  EXPECT_EQ(out, R"(literal: {"a":1,"b":2})");
}

// Nesting costs heap, not call stack: the deepest value the reader makes,
// and deeper ones built by hand.
TEST(CanonicalJson, DeepNesting) {
  const std::string arrays = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  // The input has no whitespace or keys to reorder, so it is already canonical and must come back
  // unchanged.
  EXPECT_EQ(canonical(json(arrays)), arrays);

  std::string objects;
  for (std::size_t i = 0; i < kMaxJsonDepth; ++i) objects += "{\"k\":";
  objects += "null" + std::string(kMaxJsonDepth, '}');
  EXPECT_EQ(canonical(json(objects)), objects);

  // Five times deeper, each level also holding one shared array, opened
  // and closed again at every level.
  constexpr std::size_t kDepth = 5 * kMaxJsonDepth;
  // The shared array appears many times but never inside itself. A check for cycles may therefore
  // object only to a container that is still open, not to one met before.
  Array shared = NewArray();
  shared->push_back(Value(std::int32_t{1}));
  Value deep = Value(NewArray());
  for (std::size_t i = 0; i < kDepth; ++i) {
    Array level = NewArray();
    level->push_back(Value(shared));
    level->push_back(std::move(deep));
    deep = Value(std::move(level));
  }
  // Two levels, for instance, give [[1],[[1],[]]]: "[[1]," twice, then the innermost "[]", then
  // two closing brackets.
  std::string want;
  for (std::size_t i = 0; i < kDepth; ++i) want += "[[1],";
  want += "[]" + std::string(kDepth, ']');
  EXPECT_EQ(canonical(deep), want);
}

// Shared handles can make a container its own descendant; its text would
// never end.
TEST(CanonicalJson, RefusesAContainerThatHoldsItself) {
  // Two cycles are tried: an array that is its own element, and an object that reaches itself
  // through an array, so the repeat is found one container further down.
  Array direct = NewArray();
  direct->push_back(Value(direct));
  Object viaArray = NewObject();
  Array inner = NewArray();
  inner->push_back(Value(std::int32_t{1}));
  inner->push_back(Value(viaArray));
  viaArray->set("x", Value(inner));
  for (const Value& value : {Value(direct), Value(viaArray)}) {
    std::string out = "kept";
    Error err = AppendCanonicalJSON(out, value);
    EXPECT_EQ(err, INVALID_INPUT);
    EXPECT_NE(err.detail().find("holds itself"), std::string_view::npos) << err.detail();
    EXPECT_EQ(out, "kept");
  }
  // Break the cycles, or the containers would never be freed.
  direct->clear();
  // Emptying the inner array is enough for the second cycle: the object still holds the array, but
  // the array no longer holds the object.
  inner->clear();
}

TEST(CanonicalJson, RefusesNonFiniteNumbers) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Here the infinity sits inside an object that follows a valid element, so the refusal has to
  // come up from below the top level and still leave the buffer untouched.
  Array nested = NewArray();
  nested->push_back(Value(1.0));
  Object holder = NewObject();
  holder->set("a", Value(-kInf));
  nested->push_back(Value(holder));
  const Value kCases[] = {Value(std::nan("")),
                          Value(kInf),
                          Value(-kInf),
                          Value(std::numeric_limits<float>::quiet_NaN()),
                          Value(std::numeric_limits<float>::infinity()),
                          Value(nested)};
  for (const Value& value : kCases) {
    SCOPED_TRACE(show(value));
    std::string out = "kept";
    Error err = AppendCanonicalJSON(out, value);
    EXPECT_EQ(err, INVALID_INPUT);
    // The infinities are expected to give a detail that mentions NaN as well, so one check serves
    // all the cases.
    EXPECT_NE(err.detail().find("NaN"), std::string_view::npos) << err.detail();
    EXPECT_EQ(out, "kept");
    auto [text, resultErr] = CanonicalJSON(value);
    EXPECT_EQ(resultErr, INVALID_INPUT);
    EXPECT_TRUE(text.empty());
  }
}

// ---------------------------------------------------------------------------
// Generated values: the text reads back as the value (numbers compared as
// doubles), and is a fixed point.

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  // Cases 0 to 7 are scalars and the last two are containers. At depth 0 only the scalars can be
  // drawn, and each container passes depth - 1 down, so the recursion ends; value(4) nests at most
  // four containers.
  Value value(int depth) {
    switch (below(depth > 0 ? 10 : 8)) {
      case 0:
        return Value();
      case 1:
        return Value(below(2) == 0);
      case 2:
        return Value(anyDouble());
      case 3:
        return Value(niceDouble());
      case 4: {
        float f;
        // Random bits are redrawn while they spell an infinity or NaN, which the canonical form
        // refuses. One float pattern in 256 does, so the loop is short.
        do {
          const auto bits = static_cast<std::uint32_t>(random_());
          std::memcpy(&f, &bits, sizeof f);
        } while (!std::isfinite(f));
        return Value(f);
      }
      case 5:
        // Half the draws use all 64 bits and so mostly lie beyond 2^53, where conversion to double
        // rounds. The other half run from -1000 to 999; the cast comes before the subtraction
        // because the remainder is unsigned and would wrap.
        return below(2) == 0 ? Value(static_cast<std::int64_t>(random_()))
                             : Value(static_cast<std::int64_t>(random_() % 2000) - 1000);
      case 6:
        return Value(static_cast<std::int32_t>(random_()));
      case 7:
        return Value(text());
      case 8: {
        Array array = NewArray();
        for (std::size_t n = below(5); n > 0; --n) array->push_back(value(depth - 1));
        return Value(array);
      }
      default: {
        Object object = NewObject();
        // text() can return the same key twice, the empty one especially, and no duplicates are
        // weeded out here. Both arguments draw from random_ in an order C++ leaves open, so a seed
        // may give different objects under different compilers.
        for (std::size_t n = below(6); n > 0; --n) object->set(text(), value(depth - 1));
        return Value(object);
      }
    }
  }

 private:
  // n must not be zero. The slight bias of the remainder does not matter for picking cases.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  // Drawing bit patterns instead of a numeric range spreads the values over all exponents, with
  // subnormals and -0 within reach.
  double anyDouble() {
    double d;
    do {
      const std::uint64_t bits = random_();
      std::memcpy(&d, &bits, sizeof d);
    } while (!std::isfinite(d));
    return d;
  }

  // Short decimals around the points where the layout changes.
  double niceDouble() {
    // The mantissa runs from -10000 to 9999 and the exponent from -25 to 24, which straddles both
    // switches to exponent form: 15 times 10^20 is 1.5e+21, and 15 times 10^-8 is 1.5e-7. The
    // conversion to double precedes the subtraction, which would wrap in size_t.
    const double mantissa = static_cast<double>(below(20000)) - 10000;
    return mantissa * std::pow(10.0, static_cast<double>(below(50)) - 25);
  }

  // Up to 11 characters are drawn from a set that mixes plain ones, ones needing escapes, the zero
  // character, and UTF-8 lengths from one to four bytes.
  std::string text() {
    static constexpr char32_t kCharacters[] = {
        'a', 'B', '0', ' ', '"', '\\', '/', 0, 0x1F, 0x7F, 0xE9, 0x2028, 0xFFFF, 0x1F600, 0x10FFFF};
    std::string s;
    for (std::size_t n = below(12); n > 0; --n)
      s += utf8Of(kCharacters[below(std::size(kCharacters))]);
    return s;
  }

  std::mt19937_64 random_;
};

// Equal as JSON values: numbers of any kind compared as the doubles they
// stand for, objects as sets of entries.
bool sameJson(const Value& a, const Value& b) {
  // Numbers are handled before the kinds are compared, because text does not record the kind: a
  // Float or Int32 may read back as another numeric kind.
  if (a.isNumber() || b.isNumber()) {
    return a.isNumber() && b.isNumber() && a.numberAsDouble() == b.numberAsDouble();
  }
  if (a.kind() != b.kind()) return false;
  if (const Array* p = a.asArray()) {
    const Array& q = b.getArray();
    // An absent container counts as size 0, so it equals an empty one. With equal sizes the loop
    // body runs only when both handles are present, which makes the dereferences below valid.
    const std::size_t size = *p ? (*p)->size() : 0;
    if (size != (q ? q->size() : 0)) return false;
    for (std::size_t i = 0; i < size; ++i) {
      if (!sameJson((**p)[i], (*q)[i])) return false;
    }
    return true;
  }
  if (const Object* p = a.asObject()) {
    const Object& q = b.getObject();
    const std::size_t size = *p ? (*p)->size() : 0;
    if (size != (q ? q->size() : 0)) return false;
    // Entries are looked up by key, not position, since the text that was read back has them in
    // sorted order. Equal sizes and distinct keys make this one-way search enough.
    for (std::size_t i = 0; i < size; ++i) {
      const ObjectMap::Entry& entry = *((*p)->begin() + i);
      const Value* other = q->find(entry.key);
      if (other == nullptr || !sameJson(entry.value, *other)) return false;
    }
    return true;
  }
  // Only null, booleans and strings get this far, and for them plain equality is right.
  return deepEqual(a, b);
}

TEST(CanonicalJson, GeneratedValuesReadBackAndAreFixedPoints) {
  Generator generate(20240501);
  for (int round = 0; round < 2000; ++round) {
    const Value value = generate.value(4);
    const std::string text = canonical(value);
    auto [back, err] = ParseJSON(text);
    ASSERT_FALSE(err) << err.describe() << "\ntext: " << text;
    ASSERT_TRUE(sameJson(value, back)) << "value:\n"
                                       << show(value) << "\nread back:\n"
                                       << show(back);
    // Writing the value that was read back must give the same bytes, even though its numeric kinds
    // and the order of its entries may differ from the original's.
    ASSERT_EQ(canonical(back), text) << "round " << round;
  }
}

}  // namespace
}  // namespace orvid
