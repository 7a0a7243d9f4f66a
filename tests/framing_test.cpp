/*
 * Pins down JSON-LD framing as callers of `API` see it: a document and a frame are parsed from
 * JSON text, framed, and the result is compared in depth with the one wanted. One table holds most
 * of the rules as rows, and a single test runs them through helpers that add a common context and
 * build fresh options. Other tests cover what a row cannot show: loading, message text, frame
 * expansion, bounds, cancelling and deep nesting. The last one frames generated documents and
 * checks the results against `Flatten` instead of answers written by hand.
 */
#include "orvid/framingApi.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvid/api.hpp"
#include "orvid/documentLoader.hpp"
#include "orvid/expansionApi.hpp"
#include "orvid/jsonUtils.hpp"
#include "tests/testSupport.hpp"

namespace orvid {
namespace {

using test::json;
using test::show;

// A view of a literal, so it stays valid for the whole run; `apiFor` copies it into a string that
// the options own.
constexpr std::string_view k11 = "json-ld-1.1";

// A library of one book of one chapter, each typed.
constexpr const char* kLibrary = R"({"@context": {"@vocab": "http://ex/"}, "@graph": [
  {"@id": "http://ex/lib", "@type": "Library", "contains": {"@id": "http://ex/book"}},
  {"@id": "http://ex/book", "@type": "Book", "title": "B", "contains": {"@id": "http://ex/ch"}},
  {"@id": "http://ex/ch", "@type": "Chapter", "title": "C"}]})";

// Two people who know each other, and a thing without a name.
constexpr const char* kPeople = R"({"@context": {"@vocab": "http://ex/"}, "@graph": [
  {"@id": "http://ex/a", "@type": "P", "name": "Ann", "age": 30,
   "label": {"@value": "x", "@language": "en"}, "knows": {"@id": "http://ex/b"}},
  {"@id": "http://ex/b", "name": "Bob", "knows": {"@id": "http://ex/a"}},
  {"@id": "http://ex/c", "@type": "Q", "age": 40}]})";

// A named graph beside a node of the default graph.
constexpr const char* kGraphs = R"({"@context": {"@vocab": "http://ex/"}, "@graph": [
  {"@id": "http://ex/g", "@type": "G", "@graph": [{"@id": "http://ex/x", "@type": "X", "v": 1}]},
  {"@id": "http://ex/y", "@type": "X", "v": 2}]})";

// Blank nodes: one written once, one pointed at twice.
constexpr const char* kBlank = R"({"@context": {"@vocab": "http://ex/"},
  "@id": "http://ex/a", "p": {"q": 1}, "r": {"@id": "_:x", "q": 2}, "s": {"@id": "_:x"}})";

// A list of a node and a number.
constexpr const char* kList = R"({"@context": {"@vocab": "http://ex/"}, "@graph": [
  {"@id": "http://ex/l", "items": {"@list": [{"@id": "http://ex/i1"}, 5]}},
  {"@id": "http://ex/i1", "@type": "I", "n": 1}]})";

// Book as framed on its own: its chapter embedded.
#define BOOK                                                                 \
  R"({"@id": "http://ex/book", "@type": "Book", "title": "B", "contains": )" \
  R"({"@id": "http://ex/ch", "@type": "Chapter", "title": "C"}})"
// Bob's link back to Ann is a bare reference because Ann is still open above him, and writing her
// again would never end. It is a macro, like `BOOK`, because adjacent literals are joined at
// compile time, which lets such text be spliced between raw strings; a `const char*` could not be.
#define ANN_KNOWING_BOB                                               \
  R"({"@id": "http://ex/a", "@type": "P", "name": "Ann", "age": 30,)" \
  R"( "label": {"@value": "x", "@language": "en"}, "knows": )"        \
  R"({"@id": "http://ex/b", "name": "Bob", "knows": {"@id": "http://ex/a"}}})"

// Rows are filled by position, so the order of the fields matters. The trailing two may be left
// out and are then null; a row that needs only `tweak` still has to write `nullptr` for `error`.
struct Case {
  const char* name;
  std::string_view mode;
  const char* input;
  // The frame, to which the runner adds "@context": {"@vocab": "http://ex/"}
  // (unless it is not an object); the result gets the same context.
  const char* frame;
  // Written without its "@context", which the runner adds before comparing. It is null in the
  // error rows, where the runner must not parse it.
  const char* want;  // when no error
  // Null means the row must succeed. Otherwise it points at one of the library's error objects,
  // and the runner compares the returned error with the object pointed at, not with the address.
  const Error* error = nullptr;
  // A plain function pointer, so a lambda given here cannot capture anything. It runs after
  // `apiFor` has set its own values and can therefore override them.
  void (*tweak)(Options&) = nullptr;
};

// Rows are independent: each gets its own options and its own parse of the input. Top-level
// matches come in "@id" order, which decides the embedding rows. With `{"@type": {}}` over
// `kLibrary` that order is book, ch, lib. Under "@once" the book comes first and takes its chapter
// in full, so the chapter's own entry and the book inside the library are references. Under
// "@last" the full copies go to the last place met, so book and chapter shrink to references at
// the top and the whole tree hangs under the library.
const Case kCases[] = {
    // Matching on "@type", "@id" and properties.
    {"type, json-ld-1.0: always a @graph", "", kLibrary, R"({"@type": "Library"})",
     R"({"@graph": [{"@id": "http://ex/lib", "@type": "Library", "contains": )" BOOK "}]}"},
    {"type, json-ld-1.1: the lone node stands alone", k11, kLibrary, R"({"@type": "Library"})",
     R"({"@id": "http://ex/lib", "@type": "Library", "contains": )" BOOK "}"},
    {"type list", k11, kLibrary, R"({"@type": ["Chapter", "Library"], "@embed": "@never"})",
     R"({"@graph": [{"@id": "http://ex/ch"}, {"@id": "http://ex/lib"}]})"},
    {"match none on type: untyped nodes only, the cycle back a reference", k11, kPeople,
     R"({"@type": []})",
     R"({"@id": "http://ex/b", "name": "Bob", "knows": {"@id": "http://ex/a", "@type": "P",
         "name": "Ann", "age": 30, "label": {"@value": "x", "@language": "en"},
         "knows": {"@id": "http://ex/b"}}})"},
    {"one @id", k11, kPeople, R"({"@id": "http://ex/c"})",
     R"({"@id": "http://ex/c", "@type": "Q", "age": 40})"},
    {"a list of @id, in @id order", k11, kPeople, R"({"@id": ["http://ex/c", "http://ex/b"]})",
     R"({"@graph": [{"@id": "http://ex/b", "name": "Bob", "knows": {"@id": "http://ex/a",
         "@type": "P", "name": "Ann", "age": 30, "label": {"@value": "x", "@language": "en"},
         "knows": {"@id": "http://ex/b"}}}, {"@id": "http://ex/c", "@type": "Q", "age": 40}]})"},
    {"a property present", k11, kPeople, R"({"age": {}, "@embed": "@never"})",
     R"({"@graph": [{"@id": "http://ex/a"}, {"@id": "http://ex/c"}]})"},
    {"a value pattern", k11, kPeople, R"({"age": {"@value": 40}})",
     R"({"@id": "http://ex/c", "@type": "Q", "age": 40})"},
    {"a value pattern of any value in a language, by its tag in any case", k11, kPeople,
     R"({"label": {"@value": {}, "@language": "EN"}})", ANN_KNOWING_BOB},
    {"a value pattern naming no language refuses a tagged value", k11, kPeople,
     R"({"label": {"@value": "x"}})", R"({"@graph": []})"},
    {"a node pattern: the node pointed to must match", k11, kPeople,
     R"({"knows": {"@type": "P"}, "@explicit": true})",
     R"({"@id": "http://ex/b", "knows": {"@id": "http://ex/a", "@type": "P", "name": "Ann",
         "age": 30, "label": {"@value": "x", "@language": "en"},
         "knows": {"@id": "http://ex/b"}}})"},
    {"match none on a property: written with null", k11, kPeople, R"({"age": []})",
     R"({"@id": "http://ex/b", "name": "Bob", "age": null, "knows": {"@id": "http://ex/a",
         "@type": "P", "name": "Ann", "age": 30, "label": {"@value": "x", "@language": "en"},
         "knows": {"@id": "http://ex/b"}}})"},
    {"any of the properties, without @requireAll", k11, kPeople,
     R"({"name": {}, "age": {}, "@embed": "@never"})",
     R"({"@graph": [{"@id": "http://ex/a"}, {"@id": "http://ex/b"}, {"@id": "http://ex/c"}]})"},
    {"all of them, with @requireAll", k11, kPeople,
     R"({"name": {}, "age": {}, "@embed": "@never", "@requireAll": true})",
     R"({"@id": "http://ex/a"})"},
    {"@requireAll from the options", k11, kPeople, R"({"name": {}, "age": {}, "@embed": "@never"})",
     R"({"@id": "http://ex/a"})", nullptr, [](Options& o) { o.RequireAll = true; }},
    {"@requireAll in json-ld-1.0 mode", "", kPeople,
     R"({"name": {}, "age": {}, "@embed": "@never", "@requireAll": true})",
     R"({"@graph": [{"@id": "http://ex/a"}]})"},
    {"a list pattern: an item of the list matches", k11, kList,
     R"({"items": {"@list": {"@type": "I"}}})",
     R"({"@id": "http://ex/l", "items": {"@list": [{"@id": "http://ex/i1", "@type": "I", "n": 1},
         5]}})"},
    {"a list pattern no item matches", k11, kList, R"({"items": {"@list": {"@type": "J"}}})",
     R"({"@graph": []})"},
    {"a list's nodes framed by the list pattern", k11, kList,
     R"({"items": {"@list": {"@explicit": true, "@type": "I"}}})",
     R"({"@id": "http://ex/l", "items": {"@list": [{"@id": "http://ex/i1", "@type": "I"}, 5]}})"},
    {"@requireAll: type and property both", k11, kPeople,
     R"({"@type": "Q", "name": {}, "@requireAll": true})", R"({"@graph": []})"},

    // What is written of a matched node.
    {"@default for a missing property", k11, kPeople,
     R"({"@type": "Q", "name": {"@default": "anonymous"}})",
     R"({"@id": "http://ex/c", "@type": "Q", "age": 40, "name": "anonymous"})"},
    {"a missing property is null without a default", k11, kPeople, R"({"@type": "Q", "name": {}})",
     R"({"@id": "http://ex/c", "@type": "Q", "age": 40, "name": null})"},
    {"@default @null", k11, kPeople, R"({"@type": "Q", "name": {"@default": "@null"}})",
     R"({"@id": "http://ex/c", "@type": "Q", "age": 40, "name": null})"},
    {"@omitDefault in the property's frame", k11, kPeople,
     R"({"@type": "Q", "name": {"@omitDefault": true}})",
     R"({"@id": "http://ex/c", "@type": "Q", "age": 40})"},
    {"@omitDefault from the options", k11, kPeople, R"({"@type": "Q", "name": {}})",
     R"({"@id": "http://ex/c", "@type": "Q", "age": 40})", nullptr,
     [](Options& o) { o.OmitDefault = true; }},
    {"the frame's @omitDefault wins over the options'", k11, kPeople,
     R"({"@type": "Q", "name": {"@omitDefault": false}})",
     R"({"@id": "http://ex/c", "@type": "Q", "age": 40, "name": null})", nullptr,
     [](Options& o) { o.OmitDefault = true; }},
    {"a default type", k11, kPeople, R"({"@id": "http://ex/b", "@type": {"@default": "Nobody"},
       "knows": {"@embed": "@never"}})",
     R"({"@id": "http://ex/b", "@type": "Nobody", "name": "Bob", "knows": {"@id": "http://ex/a"}})"},
    {"@explicit: only the properties the frame names", k11, kPeople,
     R"({"@type": "P", "@explicit": true, "name": {}})",
     R"({"@id": "http://ex/a", "@type": "P", "name": "Ann"})"},
    {"@explicit from the options, the frame's flag winning", k11, kPeople,
     R"({"@type": "Q", "@explicit": false})", R"({"@id": "http://ex/c", "@type": "Q", "age": 40})",
     nullptr, [](Options& o) { o.Explicit = true; }},
    {"@explicit from the options", k11, kPeople, R"({"@type": "Q"})",
     R"({"@id": "http://ex/c", "@type": "Q"})", nullptr, [](Options& o) { o.Explicit = true; }},
    {"values that miss the property's value pattern are left out", k11, kPeople,
     R"({"@type": "P", "@explicit": true, "age": {"@value": 31, "@default": 0}})",
     R"({"@id": "http://ex/a", "@type": "P", "age": 0})"},

    // Embedding.
    {"@once: a node written in full once, a reference after", k11, kLibrary, R"({"@type": {}})",
     R"({"@graph": [)" BOOK R"(, {"@id": "http://ex/ch"},
         {"@id": "http://ex/lib", "@type": "Library", "contains": {"@id": "http://ex/book"}}]})"},
    {"@always: in full wherever it is met", k11, kLibrary, R"({"@type": {}, "@embed": "@always"})",
     R"({"@graph": [)" BOOK R"(, {"@id": "http://ex/ch", "@type": "Chapter", "title": "C"},
         {"@id": "http://ex/lib", "@type": "Library", "contains": )" BOOK "}]}"},
    {"@always from the options' Embed", k11, kLibrary, R"({"@type": {}})",
     R"({"@graph": [)" BOOK R"(, {"@id": "http://ex/ch", "@type": "Chapter", "title": "C"},
         {"@id": "http://ex/lib", "@type": "Library", "contains": )" BOOK "}]}",
     nullptr, [](Options& o) { o.Embed = true; }},
    {"@never in a property's frame", k11, kPeople,
     R"({"@type": "P", "knows": {"@embed": "@never"}})",
     R"({"@id": "http://ex/a", "@type": "P", "name": "Ann", "age": 30,
         "label": {"@value": "x", "@language": "en"}, "knows": {"@id": "http://ex/b"}})"},
    {"the options' mode for frames without one, the frame's own winning", k11, kPeople,
     R"({"@type": "P", "@embed": "@once", "knows": {}})",
     R"({"@id": "http://ex/a", "@type": "P", "name": "Ann", "age": 30,
         "label": {"@value": "x", "@language": "en"}, "knows": {"@id": "http://ex/b"}})",
     nullptr, [](Options& o) { o.EmbedMode = "@never"; }},
    {"@last, json-ld-1.0's default: the last place gets the node", "", kLibrary, R"({"@type": {}})",
     R"({"@graph": [{"@id": "http://ex/book"}, {"@id": "http://ex/ch"},
         {"@id": "http://ex/lib", "@type": "Library", "contains": )" BOOK "}]}"},
    {"json-ld-1.0: true is @last", "", kLibrary, R"({"@type": {}, "@embed": true})",
     R"({"@graph": [{"@id": "http://ex/book"}, {"@id": "http://ex/ch"},
         {"@id": "http://ex/lib", "@type": "Library", "contains": )" BOOK "}]}"},
    {"json-ld-1.0: false is @never", "", kLibrary, R"({"@type": "Book", "@embed": false})",
     R"({"@graph": [{"@id": "http://ex/book"}]})"},
    {"json-ld-1.0: @once", "", kLibrary, R"({"@type": {}, "@embed": "@once"})",
     R"({"@graph": [)" BOOK R"(, {"@id": "http://ex/ch"},
         {"@id": "http://ex/lib", "@type": "Library", "contains": {"@id": "http://ex/book"}}]})"},
    {"json-ld-1.1: true is @once", k11, kLibrary, R"({"@type": {}, "@embed": true})",
     R"({"@graph": [)" BOOK R"(, {"@id": "http://ex/ch"},
         {"@id": "http://ex/lib", "@type": "Library", "contains": {"@id": "http://ex/book"}}]})"},
    {"@reverse: the nodes pointing here", k11, kLibrary,
     R"({"@type": "Chapter", "@reverse": {"contains": {}}})",
     R"({"@id": "http://ex/ch", "@type": "Chapter", "title": "C", "@reverse": {"contains":
         {"@id": "http://ex/book", "@type": "Book", "title": "B",
          "contains": {"@id": "http://ex/ch"}}}})"},
    {"@reverse framed by its own frame", k11, kLibrary,
     R"({"@type": "Chapter", "@reverse": {"contains": {"@type": "Library"}}})",
     R"({"@id": "http://ex/ch", "@type": "Chapter", "title": "C"})"},

    // Graphs.
    {"every graph merged", k11, kGraphs, R"({"@type": "X"})",
     R"({"@graph": [{"@id": "http://ex/x", "@type": "X", "v": 1},
                    {"@id": "http://ex/y", "@type": "X", "v": 2}]})"},
    {"a lone @graph frames the default graph", k11, kGraphs, R"({"@graph": {"@type": "X"}})",
     R"({"@id": "http://ex/y", "@type": "X", "v": 2})"},
    {"a graph's nodes framed by the frame's @graph", k11, kGraphs,
     R"({"@type": "G", "@graph": {"@type": "X"}})",
     R"({"@id": "http://ex/g", "@type": "G", "@graph": [{"@id": "http://ex/x", "@type": "X",
         "v": 1}]})"},
    {"framing the default graph, a graph is written with its nodes", k11, kGraphs,
     R"({"@graph": {"@type": "G"}})",
     R"({"@id": "http://ex/g", "@type": "G", "@graph": [{"@id": "http://ex/x", "@type": "X",
         "v": 1}]})"},

    // Blank node identifiers and the shape of the result.
    {"json-ld-1.1 prunes identifiers written once", k11, kBlank, R"({"@id": "http://ex/a"})",
     R"({"@id": "http://ex/a", "p": {"q": 1}, "r": {"@id": "_:b1", "q": 2},
         "s": {"@id": "_:b1"}})"},
    {"json-ld-1.0 keeps them (and writes the node where it is met last)", "", kBlank,
     R"({"@id": "http://ex/a"})",
     R"({"@graph": [{"@id": "http://ex/a", "p": {"@id": "_:b0", "q": 1},
         "r": {"@id": "_:b1"}, "s": {"@id": "_:b1", "q": 2}}]})"},
    {"PruneBlankNodeIdentifiers off", k11, kBlank, R"({"@id": "http://ex/a"})",
     R"({"@id": "http://ex/a", "p": {"@id": "_:b0", "q": 1}, "r": {"@id": "_:b1", "q": 2},
         "s": {"@id": "_:b1"}})",
     nullptr, [](Options& o) { o.PruneBlankNodeIdentifiers = false; }},
    {"OmitGraph off in json-ld-1.1", k11, kPeople, R"({"@id": "http://ex/c"})",
     R"({"@graph": [{"@id": "http://ex/c", "@type": "Q", "age": 40}]})", nullptr,
     [](Options& o) { o.OmitGraph = false; }},
    {"OmitGraph on in json-ld-1.0", "", kPeople, R"({"@id": "http://ex/c"})",
     R"({"@id": "http://ex/c", "@type": "Q", "age": 40})", nullptr,
     [](Options& o) { o.OmitGraph = true; }},
    {"a frame in an array of one", k11, kPeople, R"([{"@id": "http://ex/c"}])",
     R"({"@id": "http://ex/c", "@type": "Q", "age": 40})"},

    // Errors.
    {"a frame that is a string", k11, kPeople, R"("frame")", nullptr, &INVALID_FRAME},
    {"an array of two frames", k11, kPeople, R"([{}, {}])", nullptr, &INVALID_FRAME},
    {"@id that is a number", k11, kPeople, R"({"@id": 5})", nullptr, &INVALID_FRAME},
    {"@id pattern holding an object", k11, kPeople, R"({"@id": [{"@id": "x"}]})", nullptr,
     &INVALID_FRAME},
    {"@type that is a relative IRI", k11, kPeople, R"({"@context": null, "@type": "T"})", nullptr,
     &INVALID_FRAME},
    {"@explicit that is no boolean", k11, kPeople, R"({"@explicit": "yes"})", nullptr,
     &INVALID_FRAME},
    {"a @graph of two frames", k11, kPeople, R"({"@graph": [{}, {}]})", nullptr, &INVALID_FRAME},
    {"@embed of no mode", k11, kPeople, R"({"@embed": "@sometimes"})", nullptr,
     &INVALID_EMBED_VALUE},
    {"@embed @last in json-ld-1.1", k11, kPeople, R"({"@embed": "@last"})", nullptr,
     &INVALID_EMBED_VALUE},
    {"@embed of no mode, nested", "", kPeople, R"({"knows": {"@embed": 3}})", nullptr,
     &INVALID_EMBED_VALUE},
    {"Options::EmbedMode of no mode", k11, kPeople, R"({})", nullptr, &INVALID_EMBED_VALUE,
     [](Options& o) { o.EmbedMode = "@link"; }},
    {"an error of the input's expansion, unchanged", k11, R"({"@id": 5})", R"({})", nullptr,
     &INVALID_ID_VALUE},
};

Value withContext(Value value) {
  const Object* object = value.asObject();
  // Three kinds of value pass through unchanged: one that is no object, an empty object handle,
  // which must be ruled out before it is dereferenced, and an object with a context of its own.
  // The last lets a row opt out by writing `"@context": null`.
  if (object == nullptr || !*object || (*object)->contains("@context")) return value;
  // `object` is a const view into `value`, so the entries are copied to a new object instead of
  // the context being added in place.
  Object copy = NewObject();
  copy->append("@context", json(R"({"@vocab": "http://ex/"})"));
  for (const auto& entry : **object) copy->append(entry.key, entry.value);
  return Value(copy);
}

// Reaches through an array of one, which is a valid way to write a frame. Anything else goes to
// `withContext`, which hands arrays and strings back as they are; so `[{}, {}]` and `"frame"`
// arrive at `Frame` in the wrong shape their rows are meant to test.
Value withContextInArray(Value value) {
  // The checks run from left to right: the value is an array, its handle is set, and it has
  // exactly one item, which `front` relies on.
  if (const Array* items = value.asArray(); items && *items && (*items)->size() == 1) {
    Array wrapped = NewArray();
    wrapped->push_back(withContext((*items)->front()));
    return Value(wrapped);
  }
  // `items` points into `value`, but its scope has ended here, so `value` can be moved from.
  return withContext(std::move(value));
}

// Builds an `API` on options of its own, so a change made for one test or row does not reach
// another. The options are held by shared pointer, and tests go on to set more of them through
// `api.Options` after this returns.
API apiFor(std::string_view mode, void (*tweak)(Options&) = nullptr) {
  auto options = std::make_shared<Options>();
  options->ProcessingMode = std::string(mode);
  // Lets a single value stand without an array around it, which is how the wanted results are
  // written: `"knows": {...}` and not `"knows": [{...}]`.
  options->CompactArrays = true;
  // Comes last so that the tweak has the final word over the settings above.
  if (tweak) tweak(*options);
  return API{options};
}

// A mismatch is recorded with EXPECT and the loop goes on to the next row, but an unexpected error
// trips an ASSERT, which leaves the test, so the rows after it are not run.
TEST(Frame, Table) {
  for (const Case& c : kCases) {
    // Puts the row's name into the failure messages of this turn of the loop; without it a failure
    // would show only the line, which is the same for the whole table.
    SCOPED_TRACE(c.name);
    const API api = apiFor(c.mode, c.tweak);
    auto [got, err] = api.Frame(json(c.input), withContextInArray(json(c.frame)));
    if (c.error) {
      // The message covers both ways to fail: a different error is described, and if there was no
      // error at all the result is shown instead.
      EXPECT_EQ(err, *c.error) << (err ? err.describe() : show(Value(got)));
      EXPECT_FALSE(got);
      // Must skip the rest, since `c.want` is null in an error row and parsing it would read
      // through a null pointer.
      continue;
    }
    ASSERT_FALSE(err) << err.describe();
    Value want = json(c.want);
    // The result carries the frame's context, unless the frame had none.
    const Value frame = withContextInArray(json(c.frame));
    want = withContext(want);
    // `withContext` has made sure that an object frame has a "@context", so the entry found here
    // can be dereferenced. A frame in an array is no object, so the condition stops early and the
    // wanted context stays.
    if (const Object* object = frame.asObject();
        object && *object && (*object)->find("@context")->isNull()) {
      (*want.getObject()).erase("@context");
    }
    EXPECT_TRUE(deepEqual(Value(got), want)) << "got:\n"
                                             << show(Value(got)) << "\nwant:\n"
                                             << show(want);
  }
}

// Without options, the defaults: json-ld-1.0 mode, arrays kept, and the
// node compacted as `Compact` compacts it without a context.
TEST(Frame, WithoutOptions) {
  // The frame has no context, so it names the node by its full IRI and the result keeps full IRIs
  // as keys. The "@vocab" in `kPeople` applies to reading the input only.
  auto [got, err] = API{}.Frame(json(kPeople), json(R"({"@id": "http://ex/c"})"));
  ASSERT_FALSE(err) << err.describe();
  // The wanted value is computed, not written out: the test holds `Frame` to whatever shape
  // `Compact` gives the same node under default options and a null context, including its arrays.
  auto [want, wantErr] = API{}.Compact(
      json(R"({"@id": "http://ex/c", "@type": "http://ex/Q", "http://ex/age": 40})"), Value());
  ASSERT_FALSE(wantErr);
  EXPECT_TRUE(deepEqual(Value(got), Value(want))) << "got:\n"
                                                  << show(Value(got)) << "\nwant:\n"
                                                  << show(Value(want));
}

// A frame named by its IRI is loaded through the loader; its relative IRIs
// resolve against its address. Without a loader, or an answer, the call
// fails to load it.
TEST(Frame, FrameLoadedByIri) {
  auto loader = std::make_shared<PreloadedLoader>();
  loader->preload("http://ex/frames/c", json(R"({"@context": {"@vocab": "http://ex/"},
    "@id": "../c"})"));
  API api = apiFor(k11);
  // Set after the `API` was built; this works because the options are shared by pointer and read
  // when a call is made.
  api.Options->DocumentLoader = loader;
  auto [got, err] = api.Frame(json(kPeople), Value("http://ex/frames/c"));
  ASSERT_FALSE(err) << err.describe();
  EXPECT_TRUE(deepEqual(Value(got), json(R"({"@context": {"@vocab": "http://ex/"},
    "@id": "http://ex/c", "@type": "Q", "age": 40})")))
      << show(Value(got));

  // The loader is in place but was given nothing under this IRI, so the failure comes from the
  // loader's answer.
  auto [missing, missingErr] = api.Frame(json(kPeople), Value("http://ex/frames/none"));
  EXPECT_EQ(missingErr, LOADING_DOCUMENT_FAILED);
  EXPECT_FALSE(missing);
  // The same IRI that loaded above, now on fresh options: the loader is the one thing that
  // differs.
  auto [unloaded, unloadedErr] = apiFor(k11).Frame(json(kPeople), Value("http://ex/frames/c"));
  EXPECT_EQ(unloadedErr, LOADING_DOCUMENT_FAILED);
  EXPECT_FALSE(unloaded);
}

// Errors say where in the frame they are.
TEST(Frame, ErrorsSayWhere) {
  // The frames have no context, so the keys are full IRIs and appear in the messages exactly as
  // written here.
  const API api = apiFor(k11);
  // A frame that must fail, and a piece of text its error must contain. Looking for a piece leaves
  // the rest of the wording free to change, and lets two rows check the place and the reason in
  // one message.
  struct Where {
    const char* frame;
    const char* says;
  };
  const Where kWhere[] = {
      {R"({"http://ex/knows": {"@embed": "@sometimes"}})", R"("http://ex/knows" > "@embed")"},
      {R"({"http://ex/knows": {"@embed": "@sometimes"}})", R"("@sometimes" is none of)"},
      {R"({"http://ex/knows": {"@explicit": 1}})", R"("http://ex/knows" > "@explicit")"},
      {R"({"@reverse": {"http://ex/knows": {"@type": "rel"}}})", "\"@type\""},
  };
  for (const Where& w : kWhere) {
    SCOPED_TRACE(w.frame);
    auto [got, err] = api.Frame(json(kPeople), json(w.frame));
    // An ASSERT, because without an error there is no description worth searching.
    ASSERT_TRUE(err);
    EXPECT_NE(err.describe().find(w.says), std::string::npos) << err.describe();
  }
}

// The patterns of a frame survive its expansion; documents expand as ever.
TEST(Frame, FrameExpansionKeepsPatterns) {
  auto options = std::make_shared<Options>();
  options->ProcessingMode = "json-ld-1.1";
  // The context has to be initialised with the options before it is used, as the processing mode
  // reaches the expansion through it.
  Context context;
  context.init(options);
  // Puts one pattern of each kind through expansion: a wildcard "@id", a default type, a
  // match-none property, a value pattern with a language, and a frame made only of flags and a
  // default.
  const Value frame = json(R"({"@context": {"@vocab": "http://ex/"},
    "@id": {}, "@type": {"@default": "T"}, "p": [], "q": {"@value": {}, "@language": ["EN"]},
    "r": {"@embed": "@never", "@default": "d", "@requireAll": true}})");
  auto [got, err] = expandFrame(context, frame);
  ASSERT_FALSE(err) << err.describe();
  const Value want = json(R"({"@id": [{}], "@type": [{"@default": "http://ex/T"}],
    "http://ex/p": [], "http://ex/q": [{"@value": [{}], "@language": ["en"]}],
    "http://ex/r": [{"@embed": "@never", "@default": {"@value": "d"}, "@requireAll": true}]})");
  EXPECT_TRUE(deepEqual(got, want)) << "got:\n" << show(got) << "\nwant:\n" << show(want);

  // The same object expanded as a document: the patterns are refused.
  auto [document, documentErr] = expand(context, std::nullopt, frame);
  EXPECT_TRUE(documentErr) << show(document);
  // A frame's lone "@id" and empty object are kept; a document drops them.
  auto [lone, loneErr] = expandFrame(context, json(R"({"@id": "http://ex/a"})"));
  // Such a frame selects one node by name, as several rows of `kCases` do; if it were dropped,
  // nothing would be left to select with.
  ASSERT_FALSE(loneErr);
  EXPECT_TRUE(deepEqual(lone, json(R"({"@id": "http://ex/a"})"))) << show(lone);
  auto [empty, emptyErr] = expandFrame(context, json("{}"));
  ASSERT_FALSE(emptyErr);
  EXPECT_TRUE(deepEqual(empty, json("{}"))) << show(empty);
}

// `count` nodes, each pointing at every other.
std::string clique(std::size_t count) {
  // Builds the JSON as text. With a count of 2, n0 links to n1 and n1 links to n0; with 12, each
  // node has 11 links.
  std::string text = R"({"@context": {"@vocab": "http://ex/"}, "@graph": [)";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    text += R"({"@id": "http://ex/n)" + std::to_string(i) + R"(", "@type": "N", "link": [)";
    // The index cannot tell whether a comma is due, because the node's own index is skipped: for
    // n0 the first link written is the one to n1, where `j` is already 1.
    bool first = true;
    for (std::size_t j = 0; j < count; ++j) {
      if (j == i) continue;
      if (!first) text += ",";
      first = false;
      text += R"({"@id": "http://ex/n)" + std::to_string(j) + "\"}";
    }
    text += "]}";
  }
  return text + "]}";
}

// A frame that embeds every node in every other fails on the bound,
// saying so, instead of writing a result that grows without bound; the
// default embedding of the same document stays under it.
TEST(Frame, BoundOnTheNodesWritten) {
  // Twelve nodes are enough. When nodes are embedded wherever they are met, a path ends only at a
  // node already open above it, so each ordering of the 12 nodes is a path of its own: 12!, or
  // about 479 million.
  const Value input = json(clique(12));
  const Value always = json(R"({"@type": "http://ex/N", "@embed": "@always"})");
  auto [got, err] = apiFor(k11).Frame(input, always);
  ASSERT_TRUE(err);
  EXPECT_FALSE(got);
  // The message has to name the option, so that a caller who meets the bound knows which setting
  // to change.
  EXPECT_NE(err.describe().find("MaxFrameGrowth"), std::string::npos) << err.describe();

  // With no "@embed", json-ld-1.1 writes a node in full once and as a reference after that. The
  // result then holds at most 12 full nodes and their 12 × 11 = 132 links, in line with the size
  // of the input.
  auto [once, onceErr] = apiFor(k11).Frame(input, json(R"({"@type": "http://ex/N"})"));
  ASSERT_FALSE(onceErr) << onceErr.describe();
  // A tighter bound fails the same framing.
  auto [tight, tightErr] =
      apiFor(k11, [](Options& o) {
        o.MaxFrameGrowth = 1;
      }).Frame(json(clique(300)), json(R"({"@type": "http://ex/N", "@embed": "@always"})"));
  // Checks only that the call fails; which error it is and what it says are left open here.
  EXPECT_TRUE(tightErr);
}

// Patterns nested in patterns match each node once per pattern: a frame
// twelve patterns deep over nodes of eleven links each, none of which
// matches at the bottom, ends (trying every path would take 11^12 steps).
TEST(Frame, NestedPatternsMatchEachNodeOnce) {
  // The frame is built from the inside out: this innermost pattern names a type no node has, and
  // each turn of the loop wraps it in one more link. The failure at the bottom therefore has to
  // travel up through all twelve levels before a top node is refused.
  std::string frame = R"({"@type": "http://ex/Missing"})";
  for (int level = 0; level < 12; ++level) frame = R"({"http://ex/link": )" + frame + "}";
  auto [got, err] = apiFor(k11).Frame(json(clique(12)), json(frame));
  ASSERT_FALSE(err) << err.describe();
  // With no match the "@graph" stays, holding an empty array, even though json-ld-1.1 would drop
  // it around a lone node.
  EXPECT_TRUE(deepEqual(Value(got), json(R"({"@graph": []})"))) << show(Value(got));
  // One level that matches: every node.
  auto [all, allErr] = apiFor(k11).Frame(
      json(clique(12)),
      json(R"({"http://ex/link": {"@type": "http://ex/N"}, "@embed": "@never"})"));
  ASSERT_FALSE(allErr) << allErr.describe();
  // Each node links to others of type N, so all 12 match. With more than one match the "@graph"
  // wrapper is certain to be there, which the lookup relies on.
  EXPECT_EQ(all->find("@graph")->getArray()->size(), 12u) << show(Value(all));
}

// Framing stops when asked to: without a bound, this framing would not end
// in any reasonable time.
TEST(Frame, Cancelled) {
  // Held by shared pointer because the callback keeps a copy of it inside the options, and atomic
  // so that the count holds whichever thread asks.
  auto asked = std::make_shared<std::atomic<int>>(0);
  const API api = apiFor(k11, nullptr);
  // Zero takes the bound away. With the bound in force this clique fails on it, as
  // `BoundOnTheNodesWritten` shows, and the test could not tell that the callback was what ended
  // the call.
  api.Options->MaxFrameGrowth = 0;
  // Says no the first time and yes from the second on. A call that asked only once, before
  // starting work, would never hear the yes, so this checks that framing keeps asking while it
  // runs.
  api.Options->Cancelled = [asked] { return ++*asked > 1; };
  auto [got, err] =
      api.Frame(json(clique(12)), json(R"({"@type": "http://ex/N", "@embed": "@always"})"));
  EXPECT_EQ(err, CANCELLED);
  EXPECT_FALSE(got);
  EXPECT_GT(asked->load(), 1);
}

// A chain deeper than the caller's stack is framed on a deep one.
TEST(Frame, LongChain) {
  std::string text = R"({"@context": {"@vocab": "http://ex/"}, "@graph": [)";
  // The nodes run from n0 to n2999, and the last one points at n3000, which has no entry of its
  // own and so appears as a bare reference.
  constexpr std::size_t kLength = 3000;
  for (std::size_t i = 0; i < kLength; ++i) {
    if (i > 0) text += ",";
    text += R"({"@id": "http://ex/n)" + std::to_string(i) + R"(", "next": {"@id": "http://ex/n)" +
            std::to_string(i + 1) + "\"}}";
  }
  text += "]}";
  auto [got, err] = apiFor(k11).Frame(json(text), json(R"({"@id": "http://ex/n0"})"));
  ASSERT_FALSE(err) << err.describe();
  std::size_t depth = 0;
  // The lone match is not wrapped in a "@graph", so the result is n0 itself and the walk can start
  // from it. The keys are full IRIs because the frame has no context.
  Value node{got};
  while (const Object* object = node.asObject()) {
    const Value* next = (*object)->find("http://ex/next");
    if (next == nullptr) break;
    node = *next;
    ++depth;
  }
  // Counts links, not nodes: 3000 steps lead from n0 to n3000, which has no "next" and ends the
  // walk. A chain cut short by a reference in the middle would give a smaller number.
  EXPECT_EQ(depth, kLength);
}

// A small deterministic generator of documents: nodes with types, values
// and links to one another.
struct Random {
  // The whole state of the generator: two that start from the same number give the same sequence.
  std::uint64_t state;
  std::uint64_t next() {
    // The state moves on by a fixed step, and the result is mixed from a copy of it. Unsigned
    // 64-bit arithmetic wraps by definition, so a seed gives the same numbers on any platform,
    // which the distributions of the standard library do not promise.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // Gives a number from 0 to n - 1; `n` must not be zero. The remainder favours small numbers very
  // slightly, which does not matter for ranges as small as those used here.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// The same seed gives the same text, so a failure can be repeated from the seed in its trace. The
// order of the draws is part of that: adding or moving one changes the documents behind the
// existing seeds. No single expression draws twice, so the order of evaluation plays no part.
std::string generated(std::uint64_t seed) {
  Random random{seed};
  // From 2 to 13 nodes, so there is always another node to link to.
  const std::size_t count = 2 + random.below(12);
  std::string text = R"({"@context": {"@vocab": "http://ex/"}, "@graph": [)";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    text += R"({"@id": "http://ex/n)" + std::to_string(i) + "\"";
    // About two nodes in three get a type, T0 to T2, which leaves untyped nodes for the frames to
    // pass over.
    if (random.below(3) != 0) text += R"(, "@type": "T)" + std::to_string(random.below(3)) + "\"";
    // From none to three properties, named from p0 up. A node with any property thus has p0, the
    // one that a frame of the test below asks for.
    const std::size_t properties = random.below(4);
    for (std::size_t p = 0; p < properties; ++p) {
      text += R"(, "p)" + std::to_string(p) + "\": [";
      const std::size_t values = 1 + random.below(3);
      for (std::size_t v = 0; v < values; ++v) {
        if (v > 0) text += ",";
        // Half of the values are links, a quarter numbers and a quarter tagged strings. A link may
        // point at its own node or repeat another, so loops and duplicates turn up without being
        // arranged.
        if (random.below(2) == 0) {
          text += R"({"@id": "http://ex/n)" + std::to_string(random.below(count)) + "\"}";
        } else if (random.below(2) == 0) {
          text += std::to_string(random.below(5));
        } else {
          text += R"({"@value": "v)" + std::to_string(random.below(5)) + R"(", "@language": "en"})";
        }
      }
      text += "]";
    }
    text += "}";
  }
  return text + "]}";
}

// Every node object in `value`, nested ones included.
void nodesIn(const Value& value, std::vector<const ObjectMap*>& nodes) {
  if (const Array* items = value.asArray()) {
    if (*items) {
      for (const Value& item : **items) nodesIn(item, nodes);
    }
    return;
  }
  const Object* object = value.asObject();
  // Value objects hold no nodes, so the walk stops at them. An object with neither "@value" nor
  // "@id" is still searched, though it is not listed itself.
  if (object == nullptr || !*object || (*object)->contains("@value")) return;
  // Stores a pointer that does not own the node, so what `value` holds must outlive the list. A
  // bare reference is listed too; it has no properties, so it makes no claim to check.
  if ((*object)->contains("@id")) nodes.push_back(object->get());
  for (const auto& entry : **object) nodesIn(entry.value, nodes);
}

// What a framed result states is stated by its input: each value of each
// node in the expanded result is a value of that node in the flattened
// input (a nested node standing for its reference).
TEST(Frame, StatesOnlyWhatTheInputStates) {
  const char* kFrames[] = {R"({})", R"({"@type": "http://ex/T0"})",
                           R"({"@type": {}, "@embed": "@always"})",
                           R"({"http://ex/p0": {}, "@embed": "@once"})"};
  for (std::string_view mode : {std::string_view(), k11}) {
    const API api = apiFor(mode, [](Options& o) {
      // A node without its identifier would be passed over by `nodesIn`, and its values could not
      // be looked up in the input.
      o.PruneBlankNodeIdentifiers = false;
      // Otherwise a property that the frame names and the node lacks is written as null, which is
      // not something the input states.
      o.OmitDefault = true;
    });
    // Sixty documents, four frames and two modes make 480 framings. The seeds are fixed, so each
    // run tests the same ones.
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
      const Value input = json(generated(seed));
      // Flattening gathers all that is said of a node into one object, which gives a single place
      // to look up its values. It does so without framing, so it can serve as the measure.
      auto [flat, flatErr] = api.Flatten(input);
      ASSERT_FALSE(flatErr) << flatErr.describe();
      std::map<std::string, const ObjectMap*> stated;
      for (const Value& node : *flat.getArray()) {
        // The pointers lead into `flat`, which lives until the end of this seed's turn.
        stated[node.getObject()->findString("@id")->str()] = node.getObject().get();
      }
      for (const char* frame : kFrames) {
        SCOPED_TRACE(std::to_string(seed) + " " + frame + " " + std::string(mode));
        auto [framed, err] = api.Frame(input, json(frame));
        ASSERT_FALSE(err) << err.describe();
        // Expansion undoes the compaction, so that property names and values take the form the
        // flattened input has: full IRIs, each with an array of objects.
        auto [again, againErr] = api.Expand(Value(framed));
        ASSERT_FALSE(againErr) << againErr.describe();
        std::vector<const ObjectMap*> nodes;
        nodesIn(Value(again), nodes);
        for (const ObjectMap* node : nodes) {
          const std::string id = node->findString("@id")->str();
          // A node without type or properties is absent from flattened output, though the result
          // may still refer to it. A null source is therefore accepted here and becomes a failure
          // only once the node states a property.
          const ObjectMap* source = stated.count(id) ? stated[id] : nullptr;
          for (const auto& [property, values] : *node) {
            // Keywords such as "@id" and "@type" are passed over; only properties are compared
            // with the source.
            if (isKeyword(property)) continue;
            ASSERT_NE(source, nullptr) << id << " states " << property.str();
            const Value* have = source->find(property);
            ASSERT_NE(have, nullptr) << id << " " << property.str();
            for (const Value& value : *values.getArray()) {
              Value as = value;
              if (const SharedString* target = value.getObject()->findString("@id")) {
                Object ref = NewObject(1);
                ref->append("@id", Value(*target));
                as = Value(ref);
              }
              bool found = false;
              // Looks for the value anywhere in the source's array, so order does not count. The
              // check goes one way: a value that framing left out is no failure, one that it made
              // up is.
              for (const Value& known : *have->getArray()) found = found || deepEqual(known, as);
              EXPECT_TRUE(found) << id << " " << property.str() << " " << show(as);
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvid
