#include "orvid/jsonUtils.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace orvid {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReadJson, NumbersAreDoublesAndStructureIsKept) {
  auto [v, err] = ParseJSON(R"({"i": 1, "big": 18446744073709551615, "f": -2.5e3,
                               "s": "caf\u00e9 \ud83d\ude00", "b": [true, false, null],
                               "e": {}, "a": []})");
  ASSERT_FALSE(err) << err.message();
  const Object& o = v.getObject();
  ASSERT_EQ(o->size(), 7u);
  EXPECT_EQ(o->find("i")->kind(), Value::Kind::Double);
  EXPECT_EQ(o->find("i")->getDouble(), 1.0);
  EXPECT_EQ(o->find("big")->kind(), Value::Kind::Double);
  EXPECT_EQ(o->find("f")->getDouble(), -2500.0);
  EXPECT_EQ(o->find("s")->getString(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  const Array& b = o->find("b")->getArray();
  ASSERT_EQ(b->size(), 3u);
  EXPECT_TRUE((*b)[0].getBool());
  EXPECT_TRUE((*b)[2].isNull());
  // Empty containers read as present, empty ones.
  ASSERT_TRUE(o->find("e")->getObject());
  ASSERT_TRUE(o->find("a")->getArray());
}

TEST(ReadJson, RejectsMalformedInputWithTheReadersError) {
  const char* bad[] = {
      "",          "{",         "[1,]",
      "{\"a\" 1}", "[1] x",     "1 2",
      "nul",       "\"\\x\"",   "{'a': 1}",
      "[01]",      "\"a\x01\"", "NaN",
      "\"\xC3\"",  "\"\xFF\"",  "\"\xED\xA0\x80\"",  // truncated, invalid, surrogate
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    auto [v, err] = ParseJSON(text);
    ASSERT_TRUE(err);
    EXPECT_FALSE(err.isShared());
    EXPECT_TRUE(v.isNull());
  }
}

// A reader's error says where the text stopped being JSON, in lines and
// characters; the message is the reader's own.
TEST(ReadJson, ErrorsSayWhere) {
  struct Case {
    const char* text;
    const char* where;
  };
  const Case cases[] = {
      {"{\"a\": 1,}", "at line 1, column 9"},
      {"[1, 2\n, 3 x]", "at line 2, column 5"},
      {"{\"a\" 1}", "at line 1, column 6"},
      {"\"\\u12G4\"", "at line 1, column 6"},
      {"[1] 2", "at line 1, column 5"},
      {"[1, 2", "at line 1, column 6"},
      {"{\"a\": tru}", "at line 1, column 7"},
      {"[\"a\xFF\"]", "at line 1, column 4"},
      {"{\n  \"\xC3\xA9\": [01]}", "at line 2, column 10"},
      {"\r\n\t[\"a\x01\"]", "at line 2, column 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [v, err] = ParseJSON(c.text);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message().rfind("invalid JSON: ", 0), 0u) << err.message();
    EXPECT_EQ(err.detail(), c.where);
  }
  auto [deep, deepErr] = ParseJSON(nested(kMaxJsonDepth + 1));
  EXPECT_EQ(deepErr.detail(), "at line 1, column " + std::to_string(kMaxJsonDepth + 1));
}

TEST(ReadJson, NestingLimit) {
  auto [deep, err] = ParseJSON(nested(kMaxJsonDepth));
  ASSERT_FALSE(err) << err.message();
  std::size_t depth = 0;
  for (const Value* at = &deep; at->isArray() && !at->getArray()->empty();
       at = &at->getArray()->front()) {
    ++depth;
  }
  EXPECT_EQ(depth, kMaxJsonDepth - 1);  // the innermost array is empty

  // A scalar in the innermost container is not a level of its own.
  std::string withScalar = nested(kMaxJsonDepth);
  withScalar.insert(kMaxJsonDepth, "1");
  EXPECT_FALSE(ParseJSON(withScalar).error);
  std::string objects;
  for (std::size_t i = 0; i < kMaxJsonDepth; ++i) objects += "{\"a\":";
  objects += "true" + std::string(kMaxJsonDepth, '}');
  EXPECT_FALSE(ParseJSON(objects).error);

  auto [tooDeep, deepErr] = ParseJSON(nested(kMaxJsonDepth + 1));
  ASSERT_TRUE(deepErr);
  EXPECT_NE(deepErr.message().find("deep"), std::string_view::npos) << deepErr.message();

  // Far deeper than any stack could take by recursion.
  auto [huge, hugeErr] = ParseJSON(nested(1000000));
  EXPECT_TRUE(hugeErr);
}

// Integers too wide for 64 bits are valid JSON and read as the nearest
// double, like every other number.
TEST(ReadJson, IntegersBeyond64BitsAreDoubles) {
  struct Case {
    const char* text;
    double want;
  };
  constexpr Case kWide[] = {
      {"18446744073709551616", 18446744073709551616.0},
      {"100000000000000000000", 1e20},
      {"-9223372036854775809", -9223372036854775808.0},
      {"[123456789012345678901234567890]", 1.2345678901234568e29},
  };
  for (const auto& c : kWide) {
    SCOPED_TRACE(c.text);
    auto [v, err] = ParseJSON(c.text);
    ASSERT_FALSE(err) << err.message();
    const Value& number = v.isArray() ? v.getArray()->front() : v;
    ASSERT_EQ(number.kind(), Value::Kind::Double);
    EXPECT_EQ(number.getDouble(), c.want);
  }
}

// "-0" denotes the float -0.0, whatever the reader takes it for first.
TEST(ReadJson, NegativeZeroKeepsItsSign) {
  for (const char* text : {"-0", "[-0]", "-0.0", "-0e5"}) {
    SCOPED_TRACE(text);
    auto [v, err] = ParseJSON(text);
    ASSERT_FALSE(err) << err.message();
    const Value& number = v.isArray() ? v.getArray()->front() : v;
    ASSERT_EQ(number.kind(), Value::Kind::Double);
    EXPECT_EQ(number.getDouble(), 0.0);
    EXPECT_TRUE(std::signbit(number.getDouble()));
  }
}

TEST(ReadJson, RepeatedKeyKeepsLastValue) {
  auto [v, err] = ParseJSON(R"({"a": 1, "a": 2})");
  ASSERT_FALSE(err);
  EXPECT_EQ(v.getObject()->size(), 1u);
  EXPECT_EQ(v.getObject()->find("a")->getDouble(), 2.0);
}

TEST(WriteJson, CompactForms) {
  Object o = NewObject();
  o->set("s", Value("q\"b\\n\n\t\x01/\xC3\xA9"));
  Array a = NewArray();
  for (Value v : {Value(1.0), Value(0.1), Value(-0.0), Value(1e21), Value(123456789012.0),
                  Value(5e-324), Value(std::int64_t{-9007199254740993}), Value(std::int32_t{7}),
                  Value(0.5f), Value(true), Value(), Value(Array{}), Value(Object{})}) {
    a->push_back(v);
  }
  o->set("a", Value(a));
  auto [text, err] = WriteJSON(Value(o));
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(
      text,
      R"({"s":"q\"b\\n\n\t\u0001/)"
      "\xC3\xA9"
      R"(","a":[1,0.1,-0,1e+21,123456789012,5e-324,-9007199254740993,7,0.5,true,null,[],{}]})");
}

TEST(WriteJson, IndentedSortsKeysAndUsesFourSpaces) {
  auto [v, err] = ParseJSON(R"({"b": [1, {"y": null, "x": "s"}], "a": {}, "@c": []})");
  ASSERT_FALSE(err);
  auto [text, writeErr] = WriteIndentedJSON(v);
  ASSERT_FALSE(writeErr);
  EXPECT_EQ(text,
            "{\n"
            "    \"@c\": [],\n"
            "    \"a\": {},\n"
            "    \"b\": [\n"
            "        1,\n"
            "        {\n"
            "            \"x\": \"s\",\n"
            "            \"y\": null\n"
            "        }\n"
            "    ]\n"
            "}");
}

TEST(WriteJson, RefusesWhatJsonCannotHold) {
  for (Value v : {Value(std::nan("")), Value(std::numeric_limits<double>::infinity()),
                  Value(-std::numeric_limits<float>::infinity()), Value("\xFF")}) {
    Array a = NewArray();
    a->push_back(v);
    auto [text, err] = WriteJSON(Value(a));
    EXPECT_TRUE(err);
    EXPECT_TRUE(text.empty());
  }
  Object badKey = NewObject();
  badKey->set("caf\xC3", Value(1.0));
  EXPECT_TRUE(WriteJSON(Value(badKey)).error);
  Object goodKey = NewObject();
  goodKey->set("caf\xC3\xA9", Value("\xE6\x97\xA5"));
  EXPECT_EQ(WriteJSON(Value(goodKey)).value, "{\"caf\xC3\xA9\":\"\xE6\x97\xA5\"}");
}

// Strings are scanned several bytes at a time: a byte to escape, or one
// that starts a UTF-8 sequence, is found wherever it falls in the string.
TEST(WriteJson, EscapesAndChecksEveryPosition) {
  const std::pair<std::string, std::string> kCases[] = {
      {"\"", "\\\""},      {"\\", "\\\\"},          {"\n", "\\n"}, {"\x01", "\\u0001"},
      {"\x1f", "\\u001f"}, {"\x7f", "\x7f"},        {" ", " "},    {"!", "!"},
      {"#", "#"},          {"\xC3\xA9", "\xC3\xA9"}};
  for (const auto& [special, written] : kCases) {
    for (std::size_t at = 0; at <= 17; ++at) {
      const std::string s = std::string(at, 'a') + special + std::string(17 - at, 'b');
      auto [text, err] = WriteJSON(Value(s));
      ASSERT_FALSE(err) << err.message();
      EXPECT_EQ(text, '"' + std::string(at, 'a') + written + std::string(17 - at, 'b') + '"')
          << "special byte at " << at;
      // A lone continuation byte is not UTF-8, wherever it is.
      std::string broken = s;
      broken[at] = '\x80';
      EXPECT_TRUE(WriteJSON(Value(broken)).error) << "invalid byte at " << at;
    }
  }
}

// Writing an array item by item gives the very text of writing it whole,
// indented or not, across the pieces handed to the sink.
TEST(JsonArrayWriter, WritesWhatTheWholeArrayWrites) {
  Array big = NewArray();
  for (int i = 0; i < 30000; ++i) {
    big->push_back(ParseJSON(R"({"b": [1, {"y": null, "x": "some text here"}], "a": {}})").value);
  }
  const Value arrays[] = {ParseJSON("[]").value, ParseJSON(R"([1, "s", null, [], {}])").value,
                          ParseJSON(R"([{"k": [[1], {"z": 2, "a": [true]}]}, [[]]])").value,
                          Value(big)};
  for (const JsonWriteOptions& options : {JsonWriteOptions{}, JsonWriteOptions{4, true}}) {
    for (const Value& array : arrays) {
      SCOPED_TRACE(std::to_string(array.getArray()->size()) + " items, indent " +
                   std::to_string(options.indent));
      std::string whole;
      ASSERT_FALSE(WriteJSONTo(array, options, [&](std::string_view text) {
        whole += text;
        return true;
      }));
      std::string pieces;
      int calls = 0;
      JsonArrayWriter writer(options, [&](std::string_view text) {
        pieces += text;
        ++calls;
        return true;
      });
      // Items added whole, and rendered apart then added, alternate.
      bool rendered = false;
      for (const Value& item : *array.getArray()) {
        if (rendered) {
          std::string text;
          ASSERT_FALSE(JsonArrayWriter::render(item, options, text));
          ASSERT_FALSE(writer.addRendered(text));
        } else {
          ASSERT_FALSE(writer.add(item));
        }
        rendered = !rendered;
      }
      ASSERT_FALSE(writer.finish());
      EXPECT_EQ(pieces, whole);
      if (whole.size() > (std::size_t{3} << 20)) {
        EXPECT_GT(calls, 2);
      }
      EXPECT_TRUE(writer.add(Value(1.0))) << "added after finish";
    }
  }
  // An item that cannot be written leaves nothing of itself behind: the
  // items before it go out whole.
  {
    std::string out;
    JsonArrayWriter writer({}, [&](std::string_view text) {
      out += text;
      return true;
    });
    ASSERT_FALSE(writer.add(ParseJSON(R"({"a": [1, 2]})").value));
    Array bad = NewArray();
    bad->push_back(Value("fine"));
    bad->push_back(Value(std::nan("")));
    EXPECT_TRUE(writer.add(Value(bad)));
    ASSERT_FALSE(writer.flush());
    EXPECT_EQ(out, R"([{"a":[1,2]})");
    ASSERT_FALSE(writer.add(Value(true)));
    ASSERT_FALSE(writer.finish());
    EXPECT_EQ(out, R"([{"a":[1,2]},true])");
  }

  // A sink that refuses stops the writer with an error once a piece is
  // ready for it.
  JsonArrayWriter refused({}, [](std::string_view) { return false; });
  bool failed = false;
  for (int i = 0; i < 200000 && !failed; ++i) failed = static_cast<bool>(refused.add(big));
  EXPECT_TRUE(failed);
  EXPECT_TRUE(refused.finish());
}

// A value rendered at a depth fits in place in an outer text written by
// hand, so that the whole is what writing it whole gives, indented or not.
TEST(WriteJson, AtDepthFitsInPlace) {
  const Value items[] = {ParseJSON(R"({"z": [1, {"y": [], "x": "s"}], "a": {}})").value,
                         ParseJSON("[[true], {}]").value, Value("s"), ParseJSON("[]").value};
  for (const JsonWriteOptions& options :
       {JsonWriteOptions{}, JsonWriteOptions{4, true}, JsonWriteOptions{2, false}}) {
    SCOPED_TRACE(options.indent);
    auto newline = [&](std::size_t depth) {
      return options.indent == 0
                 ? std::string()
                 : "\n" + std::string(depth * static_cast<std::size_t>(options.indent), ' ');
    };
    const std::string key = options.indent == 0 ? "\"k\":" : "\"k\": ";
    // {"k": [items]}: the array at depth 1, its items at depth 2.
    Array array = NewArray();
    std::string itemsByHand = "{" + newline(1) + key + "[";
    for (const Value& item : items) {
      itemsByHand += (array->empty() ? "" : ",") + newline(2);
      ASSERT_FALSE(AppendJSONAtDepth(itemsByHand, item, options, 2));
      array->push_back(item);
    }
    itemsByHand += newline(1) + "]" + newline(0) + "}";
    std::string arrayByHand = "{" + newline(1) + key;
    ASSERT_FALSE(AppendJSONAtDepth(arrayByHand, Value(array), options, 1));
    arrayByHand += newline(0) + "}";

    Object whole = NewObject();
    whole->append("k", Value(array));
    std::string want;
    ASSERT_FALSE(AppendJSON(want, Value(whole), options));
    EXPECT_EQ(itemsByHand, want);
    EXPECT_EQ(arrayByHand, want);
    std::string atTop;
    ASSERT_FALSE(AppendJSONAtDepth(atTop, Value(whole), options, 0));
    EXPECT_EQ(atTop, want);
  }
  Array bad = NewArray();
  bad->push_back(Value(std::nan("")));
  std::string out;
  EXPECT_TRUE(AppendJSONAtDepth(out, Value(bad), JsonWriteOptions{4, true}, 3));
}

// deepEqual does not tell the zeros apart, so the sign is checked itself.
TEST(WriteJson, NegativeZeroReadsBackNegative) {
  auto [text, err] = WriteJSON(Value(-0.0));
  ASSERT_FALSE(err) << err.message();
  auto [back, readErr] = ParseJSON(text);
  ASSERT_FALSE(readErr) << readErr.message() << " in " << text;
  ASSERT_EQ(back.kind(), Value::Kind::Double) << text;
  EXPECT_TRUE(std::signbit(back.getDouble())) << text;
}

// What the writer produces, the reader reads back equal, at any depth.
TEST(WriteJson, RoundTrip) {
  const char* documents[] = {
      R"({"@context": {"ex": "http://ex/"}, "@id": "ex:a", "n": [1.5, -3, 1e-7, 2e300],
          "t": "line\nbreak \u2028 \"quoted\"", "z": [[], {}, [null]]})",
      R"([[[[{"deep": [true]}]]]])",
      // Whole numbers of 2^63 and more must not be written as integers the
      // reader refuses.
      R"([18446744073709551615, -9.223372036854778e18, 1.8446744073709552e19, 1e20])",
  };
  for (const char* doc : documents) {
    auto [v, err] = ParseJSON(doc);
    ASSERT_FALSE(err);
    for (auto write : {&WriteJSON, &WriteIndentedJSON}) {
      auto [text, writeErr] = write(v);
      ASSERT_FALSE(writeErr);
      auto [back, readErr] = ParseJSON(text);
      ASSERT_FALSE(readErr) << text;
      EXPECT_TRUE(deepEqual(v, back)) << text;
    }
  }
  auto [deep, err] = ParseJSON(nested(kMaxJsonDepth));
  ASSERT_FALSE(err);
  auto [text, writeErr] = WriteJSON(deep);
  ASSERT_FALSE(writeErr);
  EXPECT_EQ(text, nested(kMaxJsonDepth - 1).insert(kMaxJsonDepth - 1, "[]"));
}

}  // namespace
}  // namespace orvid
