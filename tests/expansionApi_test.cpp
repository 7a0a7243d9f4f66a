/*
 * Tests JSON-LD expansion by parsing JSON text, expanding it under a context and comparing the
 * outcome with a wanted document or a wanted error. Most of the work sits in tables: runCases
 * builds a context for each row with contextFor, calls expand and hands the result to
 * expectOutcome, while the value table goes through expandValue in the same way. The tests outside
 * the tables cover what a row cannot express, such as errors with no named constant, an unchanged
 * input, extreme nesting, a second thread and numbers of a given C++ type. Each test builds its
 * own contexts, so none depends on another having run.
 */
#include "orvid/expansionApi.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "orvid/contextApi.hpp"
#include "orvid/jsonUtils.hpp"
#include "tests/testSupport.hpp"

namespace orvid {
namespace {

using test::show;

constexpr const char* kBase = "http://base.example/dir/doc";

// A parse failure is reported with EXPECT because the fatal ASSERT macros only work in functions
// returning void. The caller therefore goes on with whatever value came back, and a typo in a row
// can cause a second failure further on.
Value json(std::string_view text) {
  auto [v, err] = ParseJSON(text);
  EXPECT_FALSE(err) << err.message() << " in " << text;
  return v;
}

// A fresh context with base kBase, with `local` applied when given.
Context contextFor(const char* local, const char* base = kBase) {
  // The base is set in the options before init, so it is in place when `local` is parsed. A
  // `local` holding "@base": null can still take it away again, which the typed-value row without
  // a base relies on.
  auto options = std::make_shared<Options>();
  options->Base = base;
  Context ctx;
  ctx.init(options);
  if (local == nullptr) return ctx;
  // The parsed context comes back as a separate result, so it is `next` and not `ctx` that carries
  // the terms of `local`.
  auto [next, err] = parse(ctx, json(local));
  EXPECT_FALSE(err) << err.message() << " in " << local;
  return next;
}

// Checks an outcome against the wanted document ("null" for a null
// outcome) or the wanted error, printing both documents on a mismatch.
void expectOutcome(const Result<Value>& got, const char* want, const Error* error) {
  // With an error wanted, `want` is never read, which is why those rows leave it null. The value
  // has to be nil as well: a failed expansion must not hand out a partial document.
  if (error != nullptr) {
    EXPECT_EQ(got.error, *error) << got.error.message();
    EXPECT_TRUE(isNil(got.value)) << show(got.value);
    return;
  }
  // ASSERT returns from this helper only, not from the calling test, so the loop over a table
  // still goes on to its next row after a failure here.
  ASSERT_FALSE(got.error) << got.error.message();
  Value expected = json(want);
  // A null outcome and an empty array are different results. The row "array of nulls" wants "[]",
  // which is not null and so goes on to the deepEqual below, while "null" ends here.
  if (expected.isNull()) {
    EXPECT_TRUE(isNil(got.value)) << "want null, got:\n" << show(got.value);
    return;
  }
  EXPECT_TRUE(deepEqual(got.value, expected)) << "want:\n"
                                              << show(expected) << "\ngot:\n"
                                              << show(got.value);
}

// Terms most cases share. There is no "@vocab", so keys that are no term
// and no IRI are dropped, and relative "@type" values resolve against the
// base.
constexpr const char* kTerms = R"({
  "ex": "http://ex/",
  "name": "http://ex/name",
  "label": {"@id": "http://ex/label", "@container": "@language"},
  "byIndex": {"@id": "http://ex/byIndex", "@container": "@index"},
  "seq": {"@id": "http://ex/seq", "@container": "@list"},
  "parent": {"@reverse": "http://ex/child"},
  "nothing": null,
  "id": "@id",
  "rev": "@reverse",
  "value": "@value"
})";

// One row of a table. Exactly one of `want` and `error` is set in each row; if both were null,
// expectOutcome would pass a null pointer to json, and building a string_view from that is
// undefined behaviour.
struct Case {
  // Shown by SCOPED_TRACE with every failure of the row, so it should be telling enough to find
  // the row in its table.
  const char* name;
  // Many rows use "ex:p", which is not a term in kTerms but a compact IRI with the prefix "ex". It
  // therefore brings no container, type or language of its own into the case.
  const char* activeProperty;  // nullptr: the top of the document
  const char* input;
  const char* want;    // when no error; "null" for a null outcome
  const Error* error;  // the error, or nullptr
  // Replaces kTerms as a whole and adds nothing to it. The row that passes {"@base": null} has no
  // terms at all, not even the "ex" prefix.
  const char* context = kTerms;
};

// Takes a span so that tables of different lengths share one loop. Each row gets a context of its
// own because a row may name another set of terms.
void runCases(std::span<const Case> cases) {
  for (const auto& c : cases) {
    // Lasts until the end of the loop body, so failures raised inside contextFor and json carry
    // the row's name too.
    SCOPED_TRACE(c.name);
    Context ctx = contextFor(c.context);
    // A null pointer must not be turned into a string_view, so the top of the document is passed
    // on as an empty optional instead.
    std::optional<std::string_view> activeProperty;
    if (c.activeProperty != nullptr) activeProperty = c.activeProperty;
    expectOutcome(expand(ctx, activeProperty, json(c.input)), c.want, c.error);
  }
}

// ---------------------------------------------------------------------------
// Scalars, arrays and lists

const Case kWalkCases[] = {
    {"top-level scalar", nullptr, R"("text")", "null", nullptr},
    {"scalar under @graph", "@graph", "5", "null", nullptr},
    {"array of nulls", "ex:p", "[null, null]", "[]", nullptr},
    {"nested arrays flattened", "ex:p", "[[1], [[2]], null]", R"([{"@value": 1}, {"@value": 2}])",
     nullptr},
    {"array in an array under @list", "@list", "[[1]]", nullptr, &LIST_OF_LISTS},
    {"array item under a list container", nullptr, R"({"seq": [1, [2]]})", nullptr, &LIST_OF_LISTS},
    {"list object under a list container", nullptr, R"({"seq": [{"@list": [1]}]})", nullptr,
     &LIST_OF_LISTS},
    {"list directly in a list", "ex:p", R"({"@list": {"@list": [1]}})", nullptr, &LIST_OF_LISTS},
    {"array in an explicit list under a list container", nullptr, R"({"seq": {"@list": [[1]]}})",
     nullptr, &LIST_OF_LISTS},
    // An explicit list holds no lists whatever its property's container.
    {"list object in an explicit list", "ex:p", R"({"@list": [1, {"@list": [2]}]})", nullptr,
     &LIST_OF_LISTS},
    {"list object in an array in an explicit list", "ex:p", R"({"@list": [[2, [{"@list": [1]}]]]})",
     nullptr, &LIST_OF_LISTS},
    // But a nested array in an explicit list is flattened into it.
    {"array in an explicit list", "ex:p", R"({"@list": [1, [2, [3]]]})",
     R"({"@list": [{"@value": 1}, {"@value": 2}, {"@value": 3}]})", nullptr},
    {"lists side by side are fine", "ex:p", R"([{"@list": [1]}, {"@list": [2]}])",
     R"([{"@list": [{"@value": 1}]}, {"@list": [{"@value": 2}]}])", nullptr},
    {"list container wraps a scalar", nullptr, R"({"@id": "http://ex/a", "seq": 5})",
     R"({"@id": "http://ex/a", "http://ex/seq": [{"@list": [{"@value": 5}]}]})", nullptr},
    {"explicit list under a list container is not wrapped again", nullptr,
     R"({"@id": "http://ex/a", "seq": {"@list": [1, 2]}})",
     R"({"@id": "http://ex/a", "http://ex/seq": [{"@list": [{"@value": 1}, {"@value": 2}]}]})",
     nullptr},
    {"null list is an empty list", nullptr, R"({"@id": "http://ex/a", "ex:p": {"@list": null}})",
     R"({"@id": "http://ex/a", "http://ex/p": [{"@list": []}]})", nullptr},
    {"index kept on a list, lost on a set", "ex:p",
     R"([{"@list": [1], "@index": "i"}, {"@set": [2, 3], "@index": "j"}])",
     R"([{"@list": [{"@value": 1}], "@index": "i"}, {"@value": 2}, {"@value": 3}])", nullptr},
    {"list beside @id", "ex:p", R"({"@list": [1], "@id": "http://ex/a"})", nullptr,
     &INVALID_SET_OR_LIST_OBJECT},
    {"set beside list", "ex:p", R"({"@set": [1], "@list": [2]})", nullptr,
     &INVALID_SET_OR_LIST_OBJECT},
    {"set or list beside @type", "ex:p", R"([{"@set": "x", "@type": "http://t/T"}])", nullptr,
     &INVALID_SET_OR_LIST_OBJECT},
    {"list beside @type", "ex:p", R"({"@list": ["x"], "@type": "http://t/T"})", nullptr,
     &INVALID_SET_OR_LIST_OBJECT},
};

// Nested arrays are treated by where the list comes from. Under "ex:p", {"@list": [1, [2, [3]]]}
// becomes one list of 1, 2 and 3, but [1, [2]] under "seq", whose container is "@list", is
// LIST_OF_LISTS. A list object within a list fails in both settings, whereas two list objects side
// by side in a plain array are accepted.
TEST(Expand, ScalarsArraysAndLists) { runCases(kWalkCases); }

// ---------------------------------------------------------------------------
// Free-floating values and nodes

const Case kFreeFloatingCases[] = {
    {"dropped at the top", nullptr,
     R"([{"@value": 1}, {"@list": [1]}, {}, {"@id": "http://ex/a"}, {"@language": "en"},
         {"@id": "http://ex/b", "@type": "ex:T"}])",
     R"([{"@id": "http://ex/b", "@type": ["http://ex/T"]}])", nullptr},
    {"kept under a property, apart from a lone language", "ex:p",
     R"([{"@id": "http://ex/a"}, {}, {"@language": "en"}])", R"([{"@id": "http://ex/a"}, {}])",
     nullptr},
    {"dropped directly under @graph", nullptr,
     R"({"@id": "http://ex/g", "@graph": [{"@id": "http://ex/a"}, {"@value": 1}, 5,
         {"@list": [1]}, {"@id": "http://ex/b", "ex:p": 1}]})",
     R"({"@id": "http://ex/g",
         "@graph": [{"@id": "http://ex/b", "http://ex/p": [{"@value": 1}]}]})",
     nullptr},
};

TEST(Expand, FreeFloating) { runCases(kFreeFloatingCases); }

// ---------------------------------------------------------------------------
// Keyword entries

const Case kKeywordCases[] = {
    {"@id not a string, reported before @type", nullptr, R"({"@id": 5, "@type": 5})", nullptr,
     &INVALID_ID_VALUE},
    {"@id is not looked up as a term", nullptr, R"({"@id": "name", "ex:p": 1})",
     R"({"@id": "http://base.example/dir/name", "http://ex/p": [{"@value": 1}]})", nullptr},
    {"@type array with a number", nullptr, R"({"@type": ["ex:T", 1]})", nullptr,
     &INVALID_TYPE_VALUE},
    {"@type non-empty object", nullptr, R"({"@type": {"@id": "ex:T"}})", nullptr,
     &INVALID_TYPE_VALUE},
    {"@type null", nullptr, R"({"@type": null})", nullptr, &INVALID_TYPE_VALUE},
    {"@type array in order, null term left out", nullptr,
     R"({"@id": "http://ex/a", "@type": ["ex:T", "nothing", "U"]})",
     R"({"@id": "http://ex/a", "@type": ["http://ex/T", "http://base.example/dir/U"]})", nullptr},
    {"@type string naming a null term", nullptr,
     R"({"@id": "http://ex/a", "@type": "nothing", "ex:p": 1})",
     R"({"@id": "http://ex/a", "http://ex/p": [{"@value": 1}]})", nullptr},
    {"@type empty object", nullptr, R"({"@type": {}})", R"({"@type": [{}]})", nullptr},
    {"@value array", "ex:p", R"({"@value": [1]})", nullptr, &INVALID_VALUE_OBJECT_VALUE},
    {"@language not a string", "ex:p", R"({"@value": "x", "@language": 5})", nullptr,
     &INVALID_LANGUAGE_TAGGED_STRING},
    {"@index not a string", "ex:p", R"({"@value": "x", "@index": 5})", nullptr,
     &INVALID_INDEX_VALUE},
    {"alias beside its keyword", nullptr, R"({"@id": "http://ex/a", "id": "http://ex/b"})", nullptr,
     &COLLIDING_KEYWORDS},
    {"alias beside a null @value", "ex:p", R"({"@value": null, "value": "x"})", nullptr,
     &COLLIDING_KEYWORDS},
    {"@reverse alias after a reverse property", nullptr,
     R"({"parent": {"@id": "http://ex/b"}, "rev": {"ex:q": {"@id": "http://ex/c"}}})", nullptr,
     &COLLIDING_KEYWORDS},
    {"other keywords and unmapped keys dropped", nullptr,
     R"({"@id": "http://ex/a", "@vocab": "http://v/", "@base": "http://b/", "unmapped": 1,
         "nothing": 2, "ex:p": 3})",
     R"({"@id": "http://ex/a", "http://ex/p": [{"@value": 3}]})", nullptr},
};

// Some rows hang on keys being handled in sorted order. "@id" comes before "@type", so {"@id": 5,
// "@type": 5} reports the id. "parent" comes before "rev", so the result already has an "@reverse"
// entry when the alias is reached, and that counts as a collision. A "@type" naming a null term
// loses just that item in an array, but the whole entry when it is a single string.
TEST(Expand, KeywordEntries) { runCases(kKeywordCases); }

// ---------------------------------------------------------------------------
// Value objects

const Case kValueObjectCases[] = {
    {"valid forms", "ex:p",
     R"([{"@value": 5, "@type": "_:t"}, {"@value": "x", "@language": "EN"},
         {"@value": null, "@type": "http://ex/T"}, {"@value": true, "@index": "i"}])",
     R"([{"@value": 5, "@type": "_:t"}, {"@value": "x", "@language": "en"},
         {"@value": true, "@index": "i"}])",
     nullptr},
    {"beside @id", "ex:p", R"({"@value": "x", "@id": "http://ex/a"})", nullptr,
     &INVALID_VALUE_OBJECT},
    {"language and type", "ex:p", R"({"@value": "x", "@language": "en", "@type": "http://ex/T"})",
     nullptr, &INVALID_VALUE_OBJECT},
    {"number with a language", "ex:p", R"({"@value": 5, "@language": "en"})", nullptr,
     &INVALID_LANGUAGE_TAGGED_VALUE},
    {"string typed with a blank node", "ex:p", R"({"@value": "x", "@type": "_:t"})", nullptr,
     &INVALID_TYPED_VALUE},
    {"string typed with a relative IRI and no base", "ex:p", R"({"@value": "x", "@type": "T"})",
     nullptr, &INVALID_TYPED_VALUE, R"({"@base": null})"},
};

// The first row gives four objects and wants three: the one with a null "@value" vanishes despite
// its type, and the tag "EN" comes out as "en". A blank node type such as "_:t" is accepted on the
// number 5 but not on the string "x". The last row needs a context without a base, since "T" would
// otherwise be resolved and no longer be relative.
TEST(Expand, ValueObjects) { runCases(kValueObjectCases); }

// ---------------------------------------------------------------------------
// Property values: language and index maps, merged keys, nulls

const Case kPropertyCases[] = {
    {"language map in byte order of its tags", nullptr,
     R"({"@id": "http://ex/a", "label": {"de": ["Hallo", "Servus"], "EN": "Hi"}})",
     R"({"@id": "http://ex/a", "http://ex/label": [
         {"@language": "en", "@value": "Hi"},
         {"@language": "de", "@value": "Hallo"},
         {"@language": "de", "@value": "Servus"}]})",
     nullptr},
    {"language map holding null", nullptr, R"({"label": {"en": null}})", nullptr,
     &INVALID_LANGUAGE_MAP_VALUE},
    {"language map holding an object", nullptr, R"({"label": {"en": ["a", {"@value": "b"}]}})",
     nullptr, &INVALID_LANGUAGE_MAP_VALUE},
    {"empty language map and a plain string", "ex:p", R"([{"label": {}}, {"label": "plain"}])",
     R"([{"http://ex/label": []}, {"http://ex/label": [{"@value": "plain"}]}])", nullptr},
    {"index map", nullptr,
     R"({"@id": "http://ex/a", "byIndex": {
         "b": {"@id": "http://ex/x"},
         "a": ["one", {"@value": "two", "@index": "own"}],
         "c": null}})",
     R"({"@id": "http://ex/a", "http://ex/byIndex": [
         {"@value": "one", "@index": "a"},
         {"@value": "two", "@index": "own"},
         {"@id": "http://ex/x", "@index": "b"}]})",
     nullptr},
    {"empty index map", "ex:p", R"({"byIndex": {}})", R"({"http://ex/byIndex": []})", nullptr},
    {"two keys for one IRI, smaller key first", nullptr,
     R"({"@id": "http://ex/a", "name": "a", "http://ex/name": "b"})",
     R"({"@id": "http://ex/a", "http://ex/name": [{"@value": "b"}, {"@value": "a"}]})", nullptr},
    {"null values dropped, empty array kept", nullptr,
     R"({"@id": "http://ex/a", "ex:p": null, "ex:q": {"@value": null}, "ex:r": []})",
     R"({"@id": "http://ex/a", "http://ex/r": []})", nullptr},
};

TEST(Expand, PropertyValues) { runCases(kPropertyCases); }

// ---------------------------------------------------------------------------
// Reverse properties

const Case kReverseCases[] = {
    {"@reverse map", nullptr,
     R"({"@id": "http://ex/a", "@reverse": {
         "ex:p": {"@id": "http://ex/b"},
         "ex:q": [{"@id": "http://ex/c"}, {"@id": "http://ex/d"}]}})",
     R"({"@id": "http://ex/a", "@reverse": {
         "http://ex/p": [{"@id": "http://ex/b"}],
         "http://ex/q": [{"@id": "http://ex/c"}, {"@id": "http://ex/d"}]}})",
     nullptr},
    {"reverse property joins the @reverse map", nullptr,
     R"({"@id": "http://ex/a", "@reverse": {"http://ex/child": {"@id": "http://ex/c"}},
         "parent": {"@id": "http://ex/b"}})",
     R"({"@id": "http://ex/a",
         "@reverse": {"http://ex/child": [{"@id": "http://ex/c"}, {"@id": "http://ex/b"}]}})",
     nullptr},
    {"reversed twice is a plain property", nullptr,
     R"({"@id": "http://ex/a", "@reverse": {"parent": {"@id": "http://ex/b"}},
         "http://ex/child": {"@id": "http://ex/c"}})",
     R"({"@id": "http://ex/a",
         "http://ex/child": [{"@id": "http://ex/b"}, {"@id": "http://ex/c"}]})",
     nullptr},
    {"@reverse not an object", nullptr, R"({"@id": "http://ex/a", "@reverse": "http://ex/b"})",
     nullptr, &INVALID_REVERSE_VALUE},
    {"keyword inside @reverse", nullptr, R"({"@reverse": {"@id": "http://ex/b"}})", nullptr,
     &INVALID_REVERSE_PROPERTY_MAP},
    {"value object inside @reverse", nullptr, R"({"@reverse": {"ex:p": "plain"}})", nullptr,
     &INVALID_REVERSE_PROPERTY_VALUE},
    {"value object under a reverse property", nullptr,
     R"({"@id": "http://ex/a", "parent": "plain"})", nullptr, &INVALID_REVERSE_PROPERTY_VALUE},
};

TEST(Expand, Reverse) { runCases(kReverseCases); }

// ---------------------------------------------------------------------------
// Embedded contexts

const Case kEmbeddedContextCases[] = {
    {"applies to the element, not its parent or siblings", nullptr,
     R"({"@id": "http://ex/a", "name": "top",
         "ex:child": {"@context": {"name": "http://other/name"}, "name": "inner"},
         "ex:sib": {"name": "outer"}})",
     R"({"@id": "http://ex/a", "http://ex/name": [{"@value": "top"}],
         "http://ex/child": [{"http://other/name": [{"@value": "inner"}]}],
         "http://ex/sib": [{"http://ex/name": [{"@value": "outer"}]}]})",
     nullptr},
    {"null resets the terms", nullptr, R"({"ex:child": {"@context": null, "ex:p": 1, "name": 2}})",
     R"({"http://ex/child": [{"ex:p": [{"@value": 1}]}]})", nullptr},
    {"no base keeps @id relative", nullptr,
     R"({"@context": {"@base": null}, "@id": "rel", "ex:p": 1})",
     R"({"@id": "rel", "http://ex/p": [{"@value": 1}]})", nullptr},
    {"error in an embedded context", nullptr, R"({"ex:child": {"@context": {"@vocab": "rel"}}})",
     nullptr, &INVALID_VOCAB_MAPPING},
    // The values of a "@set" are expanded under the property as the set's
    // own context defines it.
    {"set values follow the set's context", nullptr,
     R"({"@id": "http://ex/a", "name": {"@context": {"name": {"@id": "http://ex/name",
         "@type": "@id"}}, "@set": ["b", "http://ex/c"]}})",
     R"({"@id": "http://ex/a", "http://ex/name": [{"@id": "http://base.example/dir/b"}, {"@id": "http://ex/c"}]})",
     nullptr},
};

// After "@context": null the prefix "ex" is gone, yet "ex:p" survives as written because its colon
// lets it pass for an absolute IRI, while "name" has no meaning left and is dropped. In the last
// row the outer "name" has no type, so only the set's own context can turn "b" into a node
// reference.
TEST(Expand, EmbeddedContext) { runCases(kEmbeddedContextCases); }

// The bad base has to get through contextFor, which expects no error from parse, and fail only
// when expand resolves "doc" against it. The table rows compare with a named Error constant, so
// this error needs a test of its own.
TEST(Expand, ResolutionErrorsPassThrough) {
  // A base that cannot be parsed: a stray "%" in a reference is no error.
  auto [got, err] = expand(contextFor(kTerms, ":b"), std::nullopt, json(R"({"@id": "doc"})"));
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.isShared()) << err.message();
  EXPECT_TRUE(isNil(got));
}

// The document brings together the features whose output differs from their input: an embedded
// context, an empty "@type" object, an index map that adds "@index" to its items, a language tag
// that is lowered, a reverse property and a set. Each would show if the expansion wrote into its
// input instead of into new objects.
TEST(Expand, LeavesItsInputAlone) {
  Value input = json(R"({
    "@context": {"n": "http://ex/n"},
    "@id": "http://ex/a",
    "@type": {},
    "byIndex": {"i": [{"@id": "http://ex/x", "n": 1}, "s"]},
    "label": {"EN": "Hi"},
    "parent": {"@id": "http://ex/b"},
    "ex:p": {"@set": [{"@value": "v"}]}
  })");
  // The snapshot is a deep copy, so that a change made far down in a nested array or object of
  // `input` does not reach it too and go unseen.
  Value before = deepCopy(input);
  auto [got, err] = expand(contextFor(kTerms), std::nullopt, input);
  // Success is required first: an expansion that stopped early with an error would leave the input
  // unchanged without proving anything.
  ASSERT_FALSE(err) << err.message();
  EXPECT_FALSE(isNil(got));
  EXPECT_TRUE(deepEqual(input, before)) << "before:\n"
                                        << show(before) << "\nafter:\n"
                                        << show(input);
}

// ---------------------------------------------------------------------------
// The nesting bound

// `value` wrapped in `depth` arrays.
Value nestedArrays(Value value, std::size_t depth) {
  // Builds from the inside out in a loop, so a great depth costs no call stack. A depth of 0
  // returns `value` itself, and 2 turns 1 into [[1]].
  for (std::size_t i = 0; i < depth; ++i) {
    Array a = NewArray();
    a->push_back(std::move(value));
    // Gives `value` new content right after it was moved into the array, so the moved-from state
    // is never read.
    value = Value(a);
  }
  return value;
}

// For example, repeat("]}", 3) gives "]}]}]}", and n = 0 gives an empty string.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Pins the bound from both sides: exactly kMaxExpansionDepth arrays succeed and one more fails.
TEST(Expand, DepthBoundary) {
  Context ctx = contextFor(kTerms);
  // The count covers the arrays alone. If the number at the bottom were counted as a level too,
  // this call would already fail.
  auto [ok, okErr] = expand(ctx, "ex:p", nestedArrays(1.0, kMaxExpansionDepth));
  ASSERT_FALSE(okErr) << okErr.message();
  // Nested arrays are flattened, so the wanted document is the same for each depth that succeeds
  // and serves again below.
  Value want = json(R"([{"@value": 1}])");
  EXPECT_TRUE(deepEqual(ok, want)) << show(ok);

  auto [deep, deepErr] = expand(ctx, "ex:p", nestedArrays(1.0, kMaxExpansionDepth + 1));
  ASSERT_TRUE(deepErr);
  EXPECT_FALSE(deepErr.isShared()) << deepErr.message();
  // The text is built from the constant, so raising the bound does not break this check, but
  // rewording the message does.
  EXPECT_EQ(deepErr.message(),
            "document nested more than " + std::to_string(kMaxExpansionDepth) + " levels deep");
  EXPECT_TRUE(isNil(deep));

  // The caller's stack takes the shallow ones; just past them, the walk
  // goes on on a deep stack and the outcome is the same.
  auto [past, pastErr] = expand(ctx, "ex:p", nestedArrays(1.0, kShallowExpansionDepth + 1));
  ASSERT_FALSE(pastErr) << pastErr.describe();
  EXPECT_TRUE(deepEqual(past, want)) << show(past);
}

TEST(Expand, NestedNodesWithinTheBound) {
  constexpr std::size_t kLevels = 200;  // an object and an array each
  // With two levels this would read {"ex:p":[{"ex:p":[1]}]}.
  std::string input = repeat(R"({"ex:p":[)", kLevels) + "1" + repeat("]}", kLevels);
  std::string want =
      repeat(R"({"http://ex/p":[)", kLevels) + R"({"@value":1})" + repeat("]}", kLevels);
  auto [got, err] = expand(contextFor(kTerms), std::nullopt, json(input));
  ASSERT_FALSE(err) << err.message();
  EXPECT_TRUE(deepEqual(got, json(want)));
}

// Every document the reader accepts expands, however deep, on this
// thread and on others: a deep one is walked on a stack of its own.
TEST(Expand, DeepestParsedDocumentExpands) {
  // As deep as the reader goes: an object and an array per level, the
  // innermost array empty.
  constexpr std::size_t kLevels = kMaxJsonDepth / 2;
  // The test holds only while both limits agree. Were the expansion bound the lower one, a
  // document the reader accepts could be refused here, so changing one constant means changing the
  // other.
  static_assert(kMaxExpansionDepth == kMaxJsonDepth);
  // Opening and closing parts meet with nothing between them, so two levels would give
  // {"ex:p":[{"ex:p":[]}]}.
  auto [doc, parseErr] = ParseJSON(repeat(R"({"ex:p":[)", kLevels) + repeat("]}", kLevels));
  ASSERT_FALSE(parseErr) << parseErr.message();
  const Context ctx = contextFor(kTerms);
  // Walks the result with a loop and a pointer, so the check itself needs no more stack for a deep
  // document than for a flat one.
  auto check = [&](const Value& got) {
    // Each level is a node whose only property holds an array of the node
    // of the next level; the innermost one's array is empty.
    std::size_t levels = 0;
    // Points into `got` and copies nothing, so `got` has to outlive the walk; it does, as the
    // caller holds the result.
    const Value* at = &got;
    for (;;) {
      const Object* node = at->asObject();
      if (node == nullptr || !*node) break;
      const Value* next = (*node)->find("http://ex/p");
      if (next == nullptr) break;
      // Counted before the array is looked at, so that the innermost node, whose array is empty,
      // is included. A walk that ends early because a node or its property is missing leaves the
      // count short of kLevels.
      ++levels;
      const Array* items = next->asArray();
      if (items == nullptr || !*items || (*items)->empty()) break;
      at = &(*items)->front();
    }
    EXPECT_EQ(levels, kLevels);
  };
  auto [got, err] = expand(ctx, std::nullopt, doc);
  ASSERT_FALSE(err) << err.describe();
  check(got);
  // Runs the same expansion where the calling stack is not the main test thread's. The lambda
  // refers to `ctx`, `doc` and `check` by reference, and capturing `doc`, a structured binding,
  // needs C++20.
  std::thread other([&] {
    auto [there, thereErr] = expand(ctx, std::nullopt, doc);
    // A fatal ASSERT would only return from the lambda and not end the test, so a plain EXPECT
    // loses nothing here.
    EXPECT_FALSE(thereErr) << thereErr.describe();
    check(there);
  });
  // Must come before the end of the test: the thread uses locals of this function, and destroying
  // a std::thread that is still joinable ends the program.
  other.join();
}

// A value far beyond the bound has to give an ordinary error instead of exhausting the stack.
// `doc` is also destroyed when the test returns, so tearing down such a depth has to work as well.
TEST(Expand, VeryDeepValueFails) {
  Value doc = 1.0;
  // Each round adds an array and an object, which makes 400000 levels. They are put together in
  // memory because the reader stops at kMaxJsonDepth and could not supply them.
  for (int i = 0; i < 200000; ++i) {
    Array a = NewArray();
    a->push_back(std::move(doc));
    Object o = NewObject();
    o->set("ex:p", Value(a));
    doc = Value(o);
  }
  auto [got, err] = expand(contextFor(kTerms), std::nullopt, doc);
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.isShared()) << err.message();
  EXPECT_TRUE(isNil(got));
}

// ---------------------------------------------------------------------------
// Value expansion

constexpr const char* kValueTerms = R"({
  "@vocab": "http://v/",
  "@language": "fr",
  "ex": "http://ex/",
  "name": "http://ex/name",
  "knows": {"@id": "http://ex/knows", "@type": "@id"},
  "kind": {"@id": "http://ex/kind", "@type": "@vocab"},
  "age": {"@id": "http://ex/age", "@type": "http://xsd/int"},
  "en": {"@id": "http://ex/en", "@language": "en"},
  "nolang": {"@id": "http://ex/nolang", "@language": null},
  "nothing": null
})";

// Has no error column, unlike Case: each row wants success, and the loop passes nullptr for the
// error. `activeProperty` must not be null here, as it is handed to expandValue unchecked.
struct ValueCase {
  const char* name;
  const char* activeProperty;
  const char* value;
  const char* want;  // "null" for a null outcome
};

const ValueCase kValueCases[] = {
    {"@id: resolved against the base", "knows", R"("rel")",
     R"({"@id": "http://base.example/dir/rel"})"},
    {"@id: terms and vocab not applied", "knows", R"("name")",
     R"({"@id": "http://base.example/dir/name"})"},
    {"@vocab: a term", "kind", R"("name")", R"({"@id": "http://ex/name"})"},
    {"@vocab: the vocabulary mapping", "kind", R"("Thing")", R"({"@id": "http://v/Thing"})"},
    {"@vocab: a term defined as null", "kind", R"("nothing")", "null"},
    {"@id: a number", "knows", "5", R"({"@value": 5})"},
    {"@vocab: a boolean", "kind", "true", R"({"@value": true})"},
    {"typed string takes no language", "age", R"("5")",
     R"({"@value": "5", "@type": "http://xsd/int"})"},
    {"typed number", "age", "5", R"({"@value": 5, "@type": "http://xsd/int"})"},
    {"default language", "undefined", R"("x")", R"({"@value": "x", "@language": "fr"})"},
    {"null language mapping", "nolang", R"("x")", R"({"@value": "x"})"},
    {"language mapping wins", "en", R"("x")", R"({"@value": "x", "@language": "en"})"},
    {"number takes no language mapping", "en", "3", R"({"@value": 3})"},
    {"boolean takes no default language", "undefined", "false", R"({"@value": false})"},
    {"term defined as null has no mappings", "nothing", R"(" x ")",
     R"({"@value": " x ", "@language": "fr"})"},
    {"absolute IRI is not its term", "http://ex/age", "5", R"({"@value": 5})"},
    {"compact IRI is not its term", "ex:en", R"("x")", R"({"@value": "x", "@language": "fr"})"},
};

TEST(ExpandValue, Table) {
  // One context serves all rows, since no row brings terms of its own.
  Context ctx = contextFor(kValueTerms);
  for (const auto& c : kValueCases) {
    SCOPED_TRACE(c.name);
    expectOutcome(expandValue(ctx, c.activeProperty, json(c.value)), c.want, nullptr);
  }
}

// JSON text cannot choose between C++ number types, so these values are built directly. The number
// has to go into "@value" as it is, with the type of "age" set beside it and no conversion to a
// string.
TEST(ExpandValue, KeepsNumericKinds) {
  Context ctx = contextFor(kValueTerms);
  const Value numbers[] = {Value(std::int64_t{7}), Value(std::int32_t{-2}), Value(1.5f)};
  for (const auto& n : numbers) {
    Object want = NewObject();
    want->set("@value", n);
    want->set("@type", "http://xsd/int");
    auto [got, err] = expandValue(ctx, "age", n);
    ASSERT_FALSE(err) << err.message();
    EXPECT_TRUE(deepEqual(got, Value(want))) << show(got);
  }
}

TEST(ExpandValue, ResolutionErrorsPassThrough) {
  // "knows" is needed here because its "@type": "@id" is what makes expandValue resolve "doc"
  // against the unusable base. Under a property without that type, the string would become a plain
  // value and the base would not matter.
  auto [got, err] = expandValue(contextFor(kValueTerms, ":b"), "knows", "doc");
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.isShared()) << err.message();
  EXPECT_TRUE(isNil(got));
}

}  // namespace
}  // namespace orvid
