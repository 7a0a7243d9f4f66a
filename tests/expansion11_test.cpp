// Expansion in json-ld-1.1 mode, through `API::Expand`: scoped contexts,
// protected terms at work, "@nest", "@included", JSON literals, base
// directions, the maps and containers of 1.1, lists of lists, safe mode,
// the rows where json-ld-1.0 mode keeps its own answer, and a set of
// credential-shaped documents read with a context of their own.
//
// Every expected document below is worked out by hand from the rules of
// JSON-LD 1.1; keys and map entries are visited in byte-wise order, so the
// values of a property appear in that order.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "orvid/api.hpp"
#include "orvid/documentLoader.hpp"
#include "orvid/error.hpp"
#include "orvid/jsonUtils.hpp"
#include "tests/testSupport.hpp"

namespace orvid {
namespace {

using test::json;
using test::show;

constexpr const char* kBase = "http://base.example/dir/doc";
constexpr const char* k11 = "json-ld-1.1";
constexpr const char* k10 = "json-ld-1.0";

// Remote contexts any case may name; no case leaves memory.
struct Remote {
  const char* iri;
  const char* document;
};
constexpr Remote kRemote[] = {
    // A scoped context named relative to the context that defines its term.
    {"http://ctx.example/terms.jsonld",
     R"({"@context": {"knows": {"@id": "http://ex/knows", "@context": "inner.jsonld"}}})"},
    {"http://ctx.example/inner.jsonld", R"({"@context": {"name": "http://ex/name"}})"},
    // A context whose term names the context again as its scoped context.
    {"http://ctx.example/recursive.jsonld",
     R"({"@context": {"name": "http://ex/name",
                      "knows": {"@id": "http://ex/knows", "@context": "recursive.jsonld"}}})"},
};

std::shared_ptr<Options> optionsFor(const char* mode, bool safe = false) {
  auto options = std::make_shared<Options>();
  options->ProcessingMode = mode;
  options->Base = kBase;
  options->Safe = safe;
  auto loader = std::make_shared<PreloadedLoader>();
  for (const Remote& remote : kRemote) loader->preload(remote.iri, json(remote.document));
  options->DocumentLoader = loader;
  return options;
}

// Expands `input` in `mode` with `context` (when given) as the expansion
// context, as an outer context the document's own contexts go on top of.
Result<Array> expandIn(const char* mode, const char* context, const char* input,
                       bool safe = false) {
  auto options = optionsFor(mode, safe);
  if (context != nullptr) options->ExpandContext = json(context);
  const API api{options};
  return api.Expand(json(input));
}

// Checks an outcome against the wanted document or the wanted error,
// printing both documents on a mismatch.
void expectOutcome(const Result<Array>& got, const char* want, const Error* error) {
  if (error != nullptr) {
    EXPECT_EQ(got.error, *error) << got.error.describe() << "\ngot:\n" << show(Value(got.value));
    EXPECT_FALSE(got.value) << show(Value(got.value));
    return;
  }
  ASSERT_FALSE(got.error) << got.error.describe();
  const Value expected = json(want);
  EXPECT_TRUE(deepEqual(Value(got.value), expected)) << "want:\n"
                                                     << show(expected) << "\ngot:\n"
                                                     << show(Value(got.value));
}

struct Case {
  const char* name;
  const char* input;
  const char* want;    // the expanded document, when no error
  const Error* error;  // the error, or nullptr
};

// Runs `cases` in json-ld-1.1 mode with `context` as the outer context.
void runCases(const char* context, std::span<const Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectOutcome(expandIn(k11, context, c.input), c.want, c.error);
  }
}

// ---------------------------------------------------------------------------
// Property-scoped and type-scoped contexts

constexpr const char* kScopedTerms = R"({
  "ex": "http://ex/",
  "knows": {"@id": "http://ex/knows", "@context": {"name": "http://ex/name"}},
  "tag": {"@id": "http://ex/tag", "@context": {"@language": "de"}},
  "knowsOnce": {"@id": "http://ex/knowsOnce",
                "@context": {"@propagate": false, "name": "http://ex/name"}},
  "Person": {"@id": "http://ex/Person", "@context": {"name": "http://ex/name"}},
  "A": {"@id": "http://ex/A", "@context": {"p": "http://a/p", "q": "http://a/q"}},
  "B": {"@id": "http://ex/B", "@context": {"p": "http://b/p"}},
  "T": {"@id": "http://ex/T", "@context": {
    "T": "http://other/T",
    "@base": "http://other.example/",
    "val": "@value",
    "lang": "@language",
    "ident": "@id",
    "p": "http://ex/p",
    "child": {"@id": "http://ex/child", "@context": {"q": "http://ex/q"}}}},
  "Open": {"@id": "http://ex/Open", "@context": {"@propagate": true, "name": "http://ex/name"}}
})";

const Case kScopedCases[] = {
    // The property's context is applied to its value and, since it
    // propagates, to what is nested in that value; "name" means nothing
    // outside of it.
    {"a property's context reaches its value and below",
     R"({"@id": "http://ex/a", "name": "dropped",
         "knows": {"@id": "http://ex/b", "name": "Bob",
                   "ex:knows": {"@id": "http://ex/c", "name": "Cy"}}})",
     R"([{"@id": "http://ex/a", "http://ex/knows": [{"@id": "http://ex/b",
          "http://ex/name": [{"@value": "Bob"}],
          "http://ex/knows": [{"@id": "http://ex/c", "http://ex/name": [{"@value": "Cy"}]}]}]}])",
     nullptr},
    {"a property's context that does not propagate reaches its value only",
     R"({"@id": "http://ex/a", "knowsOnce": {"@id": "http://ex/b", "name": "B",
         "ex:knows": {"@id": "http://ex/c", "name": "C"}}})",
     R"([{"@id": "http://ex/a", "http://ex/knowsOnce": [{"@id": "http://ex/b",
          "http://ex/name": [{"@value": "B"}], "http://ex/knows": [{"@id": "http://ex/c"}]}]}])",
     nullptr},
    // A scalar under the property is expanded with the property's context
    // applied: its default language reaches the string, not the number.
    {"a property's context decides its plain values",
     R"({"@id": "http://ex/a", "tag": ["x", 5], "ex:other": "y"})",
     R"([{"@id": "http://ex/a", "http://ex/other": [{"@value": "y"}],
          "http://ex/tag": [{"@value": "x", "@language": "de"}, {"@value": 5}]}])",
     nullptr},
    {"a type's context reaches its node, not the nodes nested in it",
     R"({"@id": "http://ex/a", "@type": "Person", "name": "Ada",
         "ex:knows": {"@id": "http://ex/b", "name": "Bob"}})",
     R"([{"@id": "http://ex/a", "@type": ["http://ex/Person"],
          "http://ex/name": [{"@value": "Ada"}],
          "http://ex/knows": [{"@id": "http://ex/b"}]}])",
     nullptr},
    // "A" sorts before "B": B's context goes on top and its "p" wins;
    // "q" comes from A's. The types keep the order they are written in.
    {"types apply in the order of their names, the last one winning",
     R"({"@type": ["B", "A"], "p": 1, "q": 2})",
     R"([{"@type": ["http://ex/B", "http://ex/A"],
          "http://b/p": [{"@value": 1}], "http://a/q": [{"@value": 2}]}])",
     nullptr},
    // T's context redefines "T": the node's own "@type" is read with the
    // context from before, the value object's with T's context.
    {"types are read under the context from before their own",
     R"({"@id": "http://ex/a", "@type": "T", "p": {"val": "v", "@type": "T"}})",
     R"([{"@id": "http://ex/a", "@type": ["http://ex/T"],
          "http://ex/p": [{"@value": "v", "@type": "http://other/T"}]}])",
     nullptr},
    // Value objects and bare references are no nodes of their own: T's
    // aliases and base reach them. A node with more than an "@id" goes
    // back to the context before T's, where "val" means nothing.
    {"a type's context reaches value objects and bare references",
     R"({"@id": "http://ex/a", "@type": "T",
         "ex:v": {"val": "hello", "lang": "en"},
         "ex:ref": {"@id": "rel"},
         "ex:alias": {"ident": "http://ex/x"},
         "ex:node": {"@id": "rel", "ex:q": {"val": "x"}}})",
     R"([{"@id": "http://ex/a", "@type": ["http://ex/T"],
          "http://ex/v": [{"@value": "hello", "@language": "en"}],
          "http://ex/ref": [{"@id": "http://other.example/rel"}],
          "http://ex/alias": [{"@id": "http://ex/x"}],
          "http://ex/node": [{"@id": "http://base.example/dir/rel", "http://ex/q": [{}]}]}])",
     nullptr},
    {"a type's context with \"@propagate\": true reaches nested nodes",
     R"({"@type": "Open", "name": "A", "ex:knows": {"@id": "http://ex/b", "name": "Bob"}})",
     R"([{"@type": ["http://ex/Open"], "http://ex/name": [{"@value": "A"}],
          "http://ex/knows": [{"@id": "http://ex/b", "http://ex/name": [{"@value": "Bob"}]}]}])",
     nullptr},
    {"an embedded context with \"@propagate\": false stays off nested nodes",
     R"({"@id": "http://ex/a", "ex:p": {
         "@context": {"@propagate": false, "name": "http://ex/name"},
         "@id": "http://ex/b", "name": "Bob",
         "ex:q": {"@id": "http://ex/c", "name": "Cy"}}})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@id": "http://ex/b",
          "http://ex/name": [{"@value": "Bob"}], "http://ex/q": [{"@id": "http://ex/c"}]}]}])",
     nullptr},
    // "child" is one of T's terms; its own context applies to the nested
    // node on top of the context before T's, so T's "p" is gone there.
    {"a property's context inside a type's",
     R"({"@type": "T", "p": 1, "child": {"@id": "http://ex/c", "p": 2, "q": 3}})",
     R"([{"@type": ["http://ex/T"], "http://ex/p": [{"@value": 1}],
          "http://ex/child": [{"@id": "http://ex/c", "http://ex/q": [{"@value": 3}]}]}])",
     nullptr},
};

TEST(Expansion11, ScopedContexts) { runCases(kScopedTerms, kScopedCases); }

const Case kRemoteScopedCases[] = {
    // "inner.jsonld" is named inside http://ctx.example/terms.jsonld and
    // resolves against it, not against the document's base.
    {"a scoped context named relative to the context of its term",
     R"({"@context": "http://ctx.example/terms.jsonld",
         "@id": "http://ex/a", "knows": {"@id": "http://ex/b", "name": "Bob"}})",
     R"([{"@id": "http://ex/a",
          "http://ex/knows": [{"@id": "http://ex/b", "http://ex/name": [{"@value": "Bob"}]}]}])",
     nullptr},
    {"a scoped context that names its own context",
     R"({"@context": "http://ctx.example/recursive.jsonld", "@id": "http://ex/a",
         "knows": {"@id": "http://ex/b", "name": "B",
                   "knows": {"@id": "http://ex/c", "name": "C"}}})",
     R"([{"@id": "http://ex/a", "http://ex/knows": [{"@id": "http://ex/b",
          "http://ex/name": [{"@value": "B"}],
          "http://ex/knows": [{"@id": "http://ex/c", "http://ex/name": [{"@value": "C"}]}]}]}])",
     nullptr},
};

TEST(Expansion11, RemoteScopedContexts) { runCases(nullptr, kRemoteScopedCases); }

// ---------------------------------------------------------------------------
// Protected terms met while expanding

constexpr const char* kProtectedTerms = R"({
  "@protected": true,
  "ex": "http://ex/",
  "name": "http://ex/name",
  "about": {"@id": "http://ex/about", "@context": {"name": "http://other/name"}},
  "reset": {"@id": "http://ex/reset", "@context": null},
  "Strict": {"@id": "http://ex/Strict", "@context": {"name": "http://other/name"}},
  "Cleared": {"@id": "http://ex/Cleared", "@context": null},
  "Same": {"@id": "http://ex/Same", "@context": {"name": {"@id": "http://ex/name"}}}
})";

const Case kProtectedCases[] = {
    {"a property's context may redefine a protected term",
     R"({"@id": "http://ex/a", "name": "A", "about": {"@id": "http://ex/b", "name": "B"}})",
     R"([{"@id": "http://ex/a", "http://ex/name": [{"@value": "A"}],
          "http://ex/about": [{"@id": "http://ex/b", "http://other/name": [{"@value": "B"}]}]}])",
     nullptr},
    {"a property's context may clear protected terms",
     R"({"@id": "http://ex/a", "reset": {"@id": "http://ex/b", "name": "B", "http://ex/p": 1}})",
     R"([{"@id": "http://ex/a",
          "http://ex/reset": [{"@id": "http://ex/b", "http://ex/p": [{"@value": 1}]}]}])",
     nullptr},
    {"an embedded context may not redefine a protected term",
     R"({"@id": "http://ex/a", "ex:p": {"@context": {"name": "http://other/name"}, "name": "x"}})",
     nullptr, &PROTECTED_TERM_REDEFINITION},
    {"an embedded context may repeat a protected definition",
     R"({"@id": "http://ex/a", "ex:p": {"@context": {"name": {"@id": "http://ex/name"}},
         "name": "x"}})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"http://ex/name": [{"@value": "x"}]}]}])",
     nullptr},
    {"an embedded null context may not clear protected terms",
     R"({"@id": "http://ex/a", "ex:p": {"@context": null, "http://ex/q": 1}})", nullptr,
     &INVALID_CONTEXT_NULLIFICATION},
    {"a type's context may not redefine a protected term",
     R"({"@id": "http://ex/a", "@type": "Strict", "name": "x"})", nullptr,
     &PROTECTED_TERM_REDEFINITION},
    {"a type's context may not clear protected terms",
     R"({"@id": "http://ex/a", "@type": "Cleared", "ex:p": 1})", nullptr,
     &INVALID_CONTEXT_NULLIFICATION},
    {"a type's context may repeat a protected definition",
     R"({"@id": "http://ex/a", "@type": "Same", "name": "x"})",
     R"([{"@id": "http://ex/a", "@type": ["http://ex/Same"], "http://ex/name": [{"@value": "x"}]}])",
     nullptr},
};

TEST(Expansion11, ProtectedTerms) { runCases(kProtectedTerms, kProtectedCases); }

// ---------------------------------------------------------------------------
// "@nest"

constexpr const char* kNestTerms = R"({
  "ex": "http://ex/",
  "name": "http://ex/name",
  "meta": "@nest",
  "v": "@value",
  "info": {"@id": "http://ex/info", "@nest": "meta"}
})";

const Case kNestCases[] = {
    {"nested properties belong to the node",
     R"({"@id": "http://ex/a", "@nest": {"name": "Ada"}, "ex:p": 1})",
     R"([{"@id": "http://ex/a", "http://ex/name": [{"@value": "Ada"}],
          "http://ex/p": [{"@value": 1}]}])",
     nullptr},
    // The node's own "name" comes first, then the nests in order, a nest
    // inside a nest after the entries beside it.
    {"an alias, an array of nests and a nest in a nest add to the node",
     R"({"@id": "http://ex/a", "name": "A1",
         "meta": [{"name": "A2"}, {"@nest": {"name": "A3", "info": "i"}}]})",
     R"([{"@id": "http://ex/a",
          "http://ex/name": [{"@value": "A1"}, {"@value": "A2"}, {"@value": "A3"}],
          "http://ex/info": [{"@value": "i"}]}])",
     nullptr},
    {"a nest in a nested node belongs to that node",
     R"({"@id": "http://ex/a", "ex:p": {"@nest": {"name": "B"}}})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"http://ex/name": [{"@value": "B"}]}]}])",
     nullptr},
    {"a nest holding a string", R"({"@id": "http://ex/a", "@nest": "x"})", nullptr,
     &INVALID_NEST_VALUE},
    {"a nest holding a value object", R"({"@id": "http://ex/a", "@nest": {"@value": "x"}})",
     nullptr, &INVALID_NEST_VALUE},
    {"a nest holding an alias of @value", R"({"@id": "http://ex/a", "meta": {"v": "x"}})", nullptr,
     &INVALID_NEST_VALUE},
    {"a nest array holding a number", R"({"@id": "http://ex/a", "meta": [{"name": "x"}, 5]})",
     nullptr, &INVALID_NEST_VALUE},
};

TEST(Expansion11, Nest) { runCases(kNestTerms, kNestCases); }

// ---------------------------------------------------------------------------
// "@included"

constexpr const char* kIncludedTerms = R"({"ex": "http://ex/", "inc": "@included"})";

const Case kIncludedCases[] = {
    {"included nodes",
     R"({"@id": "http://ex/a", "@included": [{"@id": "http://ex/b", "ex:p": 1},
                                             {"@id": "http://ex/c", "ex:p": 2}]})",
     R"([{"@id": "http://ex/a", "@included": [
          {"@id": "http://ex/b", "http://ex/p": [{"@value": 1}]},
          {"@id": "http://ex/c", "http://ex/p": [{"@value": 2}]}]}])",
     nullptr},
    {"an alias adds up with the keyword",
     R"({"@id": "http://ex/a", "@included": {"@id": "http://ex/b", "ex:p": 1},
         "inc": {"@id": "http://ex/c", "ex:p": 2}})",
     R"([{"@id": "http://ex/a", "@included": [
          {"@id": "http://ex/b", "http://ex/p": [{"@value": 1}]},
          {"@id": "http://ex/c", "http://ex/p": [{"@value": 2}]}]}])",
     nullptr},
    {"included inside included",
     R"({"@included": {"@id": "http://ex/b", "ex:p": 1,
                       "@included": {"@id": "http://ex/c", "ex:q": 2}}})",
     R"([{"@included": [{"@id": "http://ex/b", "http://ex/p": [{"@value": 1}],
          "@included": [{"@id": "http://ex/c", "http://ex/q": [{"@value": 2}]}]}]}])",
     nullptr},
    {"a language-tagged value",
     R"({"@id": "http://ex/a", "@included": {"@value": "x", "@language": "en"}})", nullptr,
     &INVALID_INCLUDED_VALUE},
    {"a typed value beside a node",
     R"({"@id": "http://ex/a", "@included": [{"@id": "http://ex/b", "ex:p": 1},
                                             {"@value": 1, "@type": "http://ex/T"}]})",
     nullptr, &INVALID_INCLUDED_VALUE},
    // "@included" holds node objects only: a string or a list there is
    // refused, not dropped without a word.
    {"a string", R"({"@id": "http://ex/a", "@included": "x"})", nullptr, &INVALID_INCLUDED_VALUE},
    {"a list",
     R"({"@id": "http://ex/a", "@included": {"@list": [{"@id": "http://ex/b", "ex:p": 1}]}})",
     nullptr, &INVALID_INCLUDED_VALUE},
};

TEST(Expansion11, Included) { runCases(kIncludedTerms, kIncludedCases); }

// ---------------------------------------------------------------------------
// JSON literals

constexpr const char* kJsonTerms = R"({
  "ex": "http://ex/",
  "data": {"@id": "http://ex/data", "@type": "@json"}
})";

const Case kJsonCases[] = {
    // Nothing inside a JSON literal is expanded: "ex:c" stays as it is.
    {"an object under a @json term",
     R"({"@id": "http://ex/a", "data": {"b": [1, {"ex:c": null}], "a": true}})",
     R"([{"@id": "http://ex/a",
          "http://ex/data": [{"@value": {"b": [1, {"ex:c": null}], "a": true}, "@type": "@json"}]}])",
     nullptr},
    {"an array is one literal", R"({"@id": "http://ex/a", "data": [1, "two", null]})",
     R"([{"@id": "http://ex/a", "http://ex/data": [{"@value": [1, "two", null], "@type": "@json"}]}])",
     nullptr},
    {"numbers, strings, booleans and null",
     R"([{"@id": "http://ex/n", "data": 5.5}, {"@id": "http://ex/s", "data": "x"},
         {"@id": "http://ex/t", "data": true}, {"@id": "http://ex/z", "data": null}])",
     R"([{"@id": "http://ex/n", "http://ex/data": [{"@value": 5.5, "@type": "@json"}]},
         {"@id": "http://ex/s", "http://ex/data": [{"@value": "x", "@type": "@json"}]},
         {"@id": "http://ex/t", "http://ex/data": [{"@value": true, "@type": "@json"}]},
         {"@id": "http://ex/z", "http://ex/data": [{"@value": null, "@type": "@json"}]}])",
     nullptr},
    {"a value object typed @json",
     R"({"@id": "http://ex/a", "ex:p": {"@value": {"k": [1]}, "@type": "@json"}})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": {"k": [1]}, "@type": "@json"}]}])",
     nullptr},
    {"a null typed @json is kept",
     R"({"@id": "http://ex/a", "ex:p": {"@type": "@json", "@value": null}})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": null, "@type": "@json"}]}])", nullptr},
    {"an object value without @json", R"({"@id": "http://ex/a", "ex:p": {"@value": {"k": 1}}})",
     nullptr, &INVALID_VALUE_OBJECT_VALUE},
    {"an array value without @json", R"({"@id": "http://ex/a", "ex:p": {"@value": [1]}})", nullptr,
     &INVALID_VALUE_OBJECT_VALUE},
    {"an empty array value without @json", R"({"@id": "http://ex/a", "ex:p": {"@value": []}})",
     nullptr, &INVALID_VALUE_OBJECT_VALUE},
    {"a JSON literal with a language",
     R"({"@id": "http://ex/a", "ex:p": {"@value": {"k": 1}, "@type": "@json", "@language": "en"}})",
     nullptr, &INVALID_VALUE_OBJECT},
};

TEST(Expansion11, JsonLiterals) { runCases(kJsonTerms, kJsonCases); }

// ---------------------------------------------------------------------------
// Base directions and languages

constexpr const char* kDirectionTerms = R"({
  "ex": "http://ex/",
  "@language": "en",
  "@direction": "rtl",
  "nothing": "@none",
  "plain": "http://ex/plain",
  "ltr": {"@id": "http://ex/ltr", "@direction": "ltr"},
  "nodir": {"@id": "http://ex/nodir", "@direction": null},
  "ar": {"@id": "http://ex/ar", "@language": "ar"},
  "typed": {"@id": "http://ex/typed", "@type": "http://ex/T", "@direction": "ltr"},
  "untyped": {"@id": "http://ex/untyped", "@type": "@none"},
  "names": {"@id": "http://ex/names", "@container": "@language"},
  "namesLtr": {"@id": "http://ex/namesLtr", "@container": "@language", "@direction": "ltr"}
})";

const Case kDirectionCases[] = {
    // The term's direction, else the context's; a null one takes it away.
    // A typed term ignores its direction; "@type": "@none" types nothing,
    // so the string takes the defaults.
    {"strings take the direction of the term or the context",
     R"({"@id": "http://ex/a", "plain": "p", "ltr": "l", "nodir": "n", "ar": "a", "typed": "t",
         "untyped": "u", "ex:num": 5})",
     R"([{"@id": "http://ex/a",
          "http://ex/plain": [{"@value": "p", "@language": "en", "@direction": "rtl"}],
          "http://ex/ltr": [{"@value": "l", "@language": "en", "@direction": "ltr"}],
          "http://ex/nodir": [{"@value": "n", "@language": "en"}],
          "http://ex/ar": [{"@value": "a", "@language": "ar", "@direction": "rtl"}],
          "http://ex/typed": [{"@value": "t", "@type": "http://ex/T"}],
          "http://ex/untyped": [{"@value": "u", "@language": "en", "@direction": "rtl"}],
          "http://ex/num": [{"@value": 5}]}])",
     nullptr},
    // "@none", or a term for it, is no language; null items are skipped.
    {"language maps with directions and @none",
     R"({"@id": "http://ex/a",
         "names": {"fr": "Bonjour", "@none": "Hi", "de": ["Hallo", null], "nothing": "Yo"},
         "namesLtr": {"ar": "x"}})",
     R"([{"@id": "http://ex/a",
          "http://ex/names": [
            {"@value": "Hi", "@direction": "rtl"},
            {"@value": "Hallo", "@language": "de", "@direction": "rtl"},
            {"@value": "Bonjour", "@language": "fr", "@direction": "rtl"},
            {"@value": "Yo", "@direction": "rtl"}],
          "http://ex/namesLtr": [{"@value": "x", "@language": "ar", "@direction": "ltr"}]}])",
     nullptr},
    {"value objects with a direction",
     R"({"@id": "http://ex/a", "ex:p": [{"@value": "x", "@direction": "ltr"},
                                        {"@value": "y", "@language": "he", "@direction": "rtl"}]})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": "x", "@direction": "ltr"},
          {"@value": "y", "@language": "he", "@direction": "rtl"}]}])",
     nullptr},
    {"a direction that is neither ltr nor rtl",
     R"({"@id": "http://ex/a", "ex:p": {"@value": "x", "@direction": "up"}})", nullptr,
     &INVALID_BASE_DIRECTION},
    {"a type beside a direction",
     R"({"@id": "http://ex/a", "ex:p": {"@value": "x", "@type": "http://ex/T", "@direction": "ltr"}})",
     nullptr, &INVALID_VALUE_OBJECT},
};

TEST(Expansion11, Directions) { runCases(kDirectionTerms, kDirectionCases); }

// ---------------------------------------------------------------------------
// Index, "@id", "@type" and "@graph" maps and containers

constexpr const char* kMapTerms = R"({
  "ex": "http://ex/",
  "Thing": "http://ex/Thing",
  "Person": {"@id": "http://ex/Person", "@context": {"name": "http://ex/name"}},
  "byIndex": {"@id": "http://ex/byIndex", "@container": "@index"},
  "byId": {"@id": "http://ex/byId", "@container": "@id"},
  "byType": {"@id": "http://ex/byType", "@container": "@type"},
  "kindOf": {"@id": "http://ex/kindOf", "@container": "@type", "@type": "@vocab"},
  "ids": {"@id": "http://ex/ids", "@container": ["@id", "@set"]},
  "types": {"@id": "http://ex/types", "@container": ["@set", "@type"]},
  "g": {"@id": "http://ex/g", "@container": "@graph"},
  "gs": {"@id": "http://ex/gs", "@container": ["@graph", "@set"]},
  "gi": {"@id": "http://ex/gi", "@container": ["@graph", "@id"]},
  "gx": {"@id": "http://ex/gx", "@container": ["@set", "@index", "@graph"]},
  "gy": {"@id": "http://ex/gy", "@container": ["@graph", "@index"]}
})";

const Case kMapCases[] = {
    {"an index map: @none adds no index, an own index stays",
     R"({"@id": "http://ex/a",
         "byIndex": {"@none": "x", "i": ["y", {"@value": "z", "@index": "own"}]}})",
     R"([{"@id": "http://ex/a", "http://ex/byIndex": [{"@value": "x"},
          {"@value": "y", "@index": "i"}, {"@value": "z", "@index": "own"}]}])",
     nullptr},
    // Keys are identifiers, resolved against the base; a node's own "@id"
    // stays; "@none" adds none.
    {"an @id map",
     R"({"@id": "http://ex/a", "byId": {
         "http://ex/n1": {"ex:p": 1}, "rel": {"ex:p": 2}, "@none": {"ex:p": 3},
         "http://ex/n4": {"@id": "http://ex/own", "ex:p": 4}}})",
     R"([{"@id": "http://ex/a", "http://ex/byId": [
          {"http://ex/p": [{"@value": 3}]},
          {"@id": "http://ex/n1", "http://ex/p": [{"@value": 1}]},
          {"@id": "http://ex/own", "http://ex/p": [{"@value": 4}]},
          {"@id": "http://base.example/dir/rel", "http://ex/p": [{"@value": 2}]}]}])",
     nullptr},
    // A key goes first among the node's types; a string value is a node
    // reference, the container making the term's values identifiers.
    {"a @type map",
     R"({"@id": "http://ex/a", "byType": {
         "ex:T": {"@id": "http://ex/n1", "@type": "ex:U"}, "@none": {"@id": "http://ex/n2"},
         "ex:V": "http://ex/n3"}})",
     R"([{"@id": "http://ex/a", "http://ex/byType": [
          {"@id": "http://ex/n2"},
          {"@id": "http://ex/n1", "@type": ["http://ex/T", "http://ex/U"]},
          {"@id": "http://ex/n3", "@type": ["http://ex/V"]}]}])",
     nullptr},
    {"a @type map whose values are vocabulary terms",
     R"({"@id": "http://ex/a", "kindOf": {"ex:T": "Thing"}})",
     R"([{"@id": "http://ex/a",
          "http://ex/kindOf": [{"@id": "http://ex/Thing", "@type": ["http://ex/T"]}]}])",
     nullptr},
    // Person's context applies to the node under its key, and only there.
    {"a @type map applies the context of its key's type",
     R"({"@id": "http://ex/a", "name": "dropped",
         "byType": {"Person": {"@id": "http://ex/p1", "name": "Ada"}}})",
     R"([{"@id": "http://ex/a", "http://ex/byType": [{"@id": "http://ex/p1",
          "@type": ["http://ex/Person"], "http://ex/name": [{"@value": "Ada"}]}]}])",
     nullptr},
    {"@id and @type maps with @set",
     R"({"@id": "http://ex/a", "ids": {"http://ex/n": {"ex:p": 1}},
         "types": {"ex:T": {"@id": "http://ex/m"}}})",
     R"([{"@id": "http://ex/a",
          "http://ex/ids": [{"@id": "http://ex/n", "http://ex/p": [{"@value": 1}]}],
          "http://ex/types": [{"@id": "http://ex/m", "@type": ["http://ex/T"]}]}])",
     nullptr},
    {"a graph container", R"({"@id": "http://ex/a", "g": {"@id": "http://ex/n", "ex:p": 1}})",
     R"([{"@id": "http://ex/a", "http://ex/g": [
          {"@graph": [{"@id": "http://ex/n", "http://ex/p": [{"@value": 1}]}]}]}])",
     nullptr},
    {"a graph container with @set: a graph for each value",
     R"({"@id": "http://ex/a", "gs": [{"@id": "http://ex/n1"}, {"@id": "http://ex/n2", "ex:p": 2}]})",
     R"([{"@id": "http://ex/a", "http://ex/gs": [
          {"@graph": [{"@id": "http://ex/n1"}]},
          {"@graph": [{"@id": "http://ex/n2", "http://ex/p": [{"@value": 2}]}]}]}])",
     nullptr},
    {"a graph @id map",
     R"({"@id": "http://ex/a", "gi": {"http://ex/g1": {"@id": "http://ex/n", "ex:p": 1},
                                      "@none": {"ex:p": 2}}})",
     R"([{"@id": "http://ex/a", "http://ex/gi": [
          {"@graph": [{"http://ex/p": [{"@value": 2}]}]},
          {"@id": "http://ex/g1", "@graph": [{"@id": "http://ex/n", "http://ex/p": [{"@value": 1}]}]}]}])",
     nullptr},
    {"a graph @id map takes a graph object as it is",
     R"({"@id": "http://ex/a", "gi": {"http://ex/g1": {"@graph": [{"@id": "http://ex/n", "ex:p": 1}]}}})",
     R"([{"@id": "http://ex/a", "http://ex/gi": [
          {"@id": "http://ex/g1", "@graph": [{"@id": "http://ex/n", "http://ex/p": [{"@value": 1}]}]}]}])",
     nullptr},
    {"a graph index map with @set: a graph for each value",
     R"({"@id": "http://ex/a", "gx": {"i1": {"ex:p": 1}, "@none": [{"ex:p": 2}, {"ex:p": 3}]}})",
     R"([{"@id": "http://ex/a", "http://ex/gx": [
          {"@graph": [{"http://ex/p": [{"@value": 2}]}]},
          {"@graph": [{"http://ex/p": [{"@value": 3}]}]},
          {"@graph": [{"http://ex/p": [{"@value": 1}]}], "@index": "i1"}]}])",
     nullptr},
    {"a graph index map", R"({"@id": "http://ex/a", "gy": {"i1": {"ex:p": 1}}})",
     R"([{"@id": "http://ex/a", "http://ex/gy": [
          {"@graph": [{"http://ex/p": [{"@value": 1}]}], "@index": "i1"}]}])",
     nullptr},
    {"a value in a @type map cannot take the key as its type",
     R"({"@id": "http://ex/a", "byType": {"ex:T": {"@value": "v"}}})", nullptr,
     &INVALID_VALUE_OBJECT},
    {"a value in an @id map has no identifier to take",
     R"({"@id": "http://ex/a", "byId": {"http://ex/k": "plain"}})", nullptr, &INVALID_VALUE_OBJECT},
};

TEST(Expansion11, Maps) { runCases(kMapTerms, kMapCases); }

// The nodes of an index map keep the type's context their property is met
// under; those of an "@id" or "@type" map, like a node under a plain
// property, go back to the context from before the type's.
TEST(Expansion11, MapNodesAndTheTypesContext) {
  constexpr const char* context = R"({
    "T": {"@id": "http://ex/T", "@context": {
      "name": "http://ex/name",
      "parts": {"@id": "http://ex/parts", "@container": "@index"},
      "byId": {"@id": "http://ex/byId", "@container": "@id"},
      "byType": {"@id": "http://ex/byType", "@container": "@type"},
      "items": "http://ex/items"}}
  })";
  const Case cases[] = {
      {"an index map against a plain property",
       R"({"@type": "T", "parts": {"i1": {"@id": "http://ex/n1", "name": "in a map"}},
           "items": {"@id": "http://ex/n2", "name": "not in a map"}})",
       R"([{"@type": ["http://ex/T"],
            "http://ex/parts": [{"@id": "http://ex/n1", "http://ex/name": [{"@value": "in a map"}],
                                 "@index": "i1"}],
            "http://ex/items": [{"@id": "http://ex/n2"}]}])",
       nullptr},
      {"@id and @type maps",
       R"({"@type": "T", "byId": {"http://ex/n1": {"name": "x"}},
           "byType": {"http://ex/U": {"@id": "http://ex/n2", "name": "y"}}})",
       R"([{"@type": ["http://ex/T"],
            "http://ex/byId": [{"@id": "http://ex/n1"}],
            "http://ex/byType": [{"@id": "http://ex/n2", "@type": ["http://ex/U"]}]}])",
       nullptr},
  };
  runCases(context, cases);
}

// ---------------------------------------------------------------------------
// Index property maps ("@index": a property)

constexpr const char* kIndexPropertyTerms = R"({
  "ex": "http://ex/",
  "byLang": {"@id": "http://ex/byLang", "@container": "@index", "@index": "ex:lang"},
  "byTopic": {"@id": "http://ex/byTopic", "@container": "@index", "@index": "topic",
              "@type": "@id"},
  "topic": {"@id": "http://ex/topic", "@type": "@id"}
})";

const Case kIndexPropertyCases[] = {
    // The key goes first among the values of the property; "@none" adds
    // nothing.
    {"the key becomes a value of the property",
     R"({"@id": "http://ex/a", "byLang": {
         "en": {"@id": "http://ex/n1", "ex:lang": "english"}, "@none": {"@id": "http://ex/n2"},
         "fr": [{"@id": "http://ex/n3"}]}})",
     R"([{"@id": "http://ex/a", "http://ex/byLang": [
          {"@id": "http://ex/n2"},
          {"@id": "http://ex/n1", "http://ex/lang": [{"@value": "en"}, {"@value": "english"}]},
          {"@id": "http://ex/n3", "http://ex/lang": [{"@value": "fr"}]}]}])",
     nullptr},
    // The key is read as a value of "topic", whose values are identifiers.
    {"the key is read as the property reads its values",
     R"({"@id": "http://ex/a", "byTopic": {"http://ex/t1": "http://ex/n1"}})",
     R"([{"@id": "http://ex/a", "http://ex/byTopic": [
          {"@id": "http://ex/n1", "http://ex/topic": [{"@id": "http://ex/t1"}]}]}])",
     nullptr},
    {"a value object cannot take the property",
     R"({"@id": "http://ex/a", "byLang": {"en": "text"}})", nullptr, &INVALID_VALUE_OBJECT},
};

TEST(Expansion11, IndexPropertyMaps) { runCases(kIndexPropertyTerms, kIndexPropertyCases); }

// ---------------------------------------------------------------------------
// Lists of lists

constexpr const char* kListTerms = R"({
  "ex": "http://ex/",
  "seq": {"@id": "http://ex/seq", "@container": "@list"}
})";

const Case kListCases[] = {
    {"arrays under a list container are lists",
     R"({"@id": "http://ex/a", "seq": [[1, 2], 3, [[4]], []]})",
     R"([{"@id": "http://ex/a", "http://ex/seq": [{"@list": [
          {"@list": [{"@value": 1}, {"@value": 2}]},
          {"@value": 3},
          {"@list": [{"@list": [{"@value": 4}]}]},
          {"@list": []}]}]}])",
     nullptr},
    {"a list object in a list", R"({"@id": "http://ex/a", "ex:p": {"@list": [{"@list": [1]}, 2]}})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@list": [
          {"@list": [{"@value": 1}]}, {"@value": 2}]}]}])",
     nullptr},
    // Only a list container makes an array a list: under a plain property
    // the nested array is flattened into the list.
    {"arrays in an explicit list under a plain property",
     R"({"@id": "http://ex/a", "ex:p": {"@list": [[1], 2]}})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@list": [{"@value": 1}, {"@value": 2}]}]}])",
     nullptr},
    {"arrays in an explicit list under a list container",
     R"({"@id": "http://ex/a", "seq": {"@list": [[1], 2]}})",
     R"([{"@id": "http://ex/a", "http://ex/seq": [{"@list": [
          {"@list": [{"@value": 1}]}, {"@value": 2}]}]}])",
     nullptr},
};

TEST(Expansion11, ListsOfLists) { runCases(kListTerms, kListCases); }

// ---------------------------------------------------------------------------
// Keywords and keyword-like keys

constexpr const char* kKeywordTerms = R"({
  "ex": "http://ex/",
  "type": "@type",
  "kind": "@type",
  "id": "@id"
})";

const Case kKeywordCases[] = {
    // "@type" < "kind" < "type": the values in that order.
    {"keys for @type add up",
     R"({"@id": "http://ex/a", "@type": "ex:A", "type": "ex:C", "kind": ["ex:B"]})",
     R"([{"@id": "http://ex/a", "@type": ["http://ex/A", "http://ex/B", "http://ex/C"]}])",
     nullptr},
    {"keys for @id still collide", R"({"@id": "http://ex/a", "id": "http://ex/b"})", nullptr,
     &COLLIDING_KEYWORDS},
    {"keyword-like keys are dropped",
     R"({"@id": "http://ex/a", "@ignoreMe": 1, "@Type": "ex:T", "ex:p": 2})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": 2}]}])", nullptr},
    {"a keyword-like term is set aside",
     R"({"@context": {"@ignoreMe": "http://ex/x"}, "@id": "http://ex/a", "@ignoreMe": 1,
         "ex:p": 2})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": 2}]}])", nullptr},
    // The term is never defined, so the vocabulary gives the key its IRI.
    {"a term for something keyword-like is set aside",
     R"({"@context": {"@vocab": "http://v/", "t": {"@id": "@ignoreMe"}}, "@id": "http://ex/a",
         "t": 1})",
     R"([{"@id": "http://ex/a", "http://v/t": [{"@value": 1}]}])", nullptr},
};

TEST(Expansion11, Keywords) { runCases(kKeywordTerms, kKeywordCases); }

// ---------------------------------------------------------------------------
// Where the two modes differ

struct ModesCase {
  const char* name;
  const char* input;
  const char* want11;
  const Error* error11;
  const char* want10;
  const Error* error10;
};

const ModesCase kModesCases[] = {
    {"@version",
     R"({"@context": {"@version": 1.1, "ex": "http://ex/"}, "@id": "http://ex/a", "ex:p": 1})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": 1}]}])", nullptr, nullptr,
     &PROCESSING_MODE_CONFLICT},
    {"two keys for @type",
     R"({"@context": {"ex": "http://ex/", "type": "@type"}, "@id": "http://ex/a",
         "@type": "ex:A", "type": "ex:B"})",
     R"([{"@id": "http://ex/a", "@type": ["http://ex/A", "http://ex/B"]}])", nullptr, nullptr,
     &COLLIDING_KEYWORDS},
    {"an array under a list container",
     R"({"@context": {"seq": {"@id": "http://ex/seq", "@container": "@list"}},
         "@id": "http://ex/a", "seq": [[1]]})",
     R"([{"@id": "http://ex/a", "http://ex/seq": [{"@list": [{"@list": [{"@value": 1}]}]}]}])",
     nullptr, nullptr, &LIST_OF_LISTS},
    {"null in a language map",
     R"({"@context": {"label": {"@id": "http://ex/label", "@container": "@language"}},
         "@id": "http://ex/a", "label": {"en": null, "de": "x"}})",
     R"([{"@id": "http://ex/a", "http://ex/label": [{"@value": "x", "@language": "de"}]}])",
     nullptr, nullptr, &INVALID_LANGUAGE_MAP_VALUE},
    {"a @json term",
     R"({"@context": {"data": {"@id": "http://ex/data", "@type": "@json"}},
         "@id": "http://ex/a", "data": {"k": 1}})",
     R"([{"@id": "http://ex/a", "http://ex/data": [{"@value": {"k": 1}, "@type": "@json"}]}])",
     nullptr, nullptr, &INVALID_TYPE_MAPPING},
    // json-ld-1.0 reads the 1.1 keywords as keys without an IRI: dropped.
    {"@included",
     R"({"@context": {"ex": "http://ex/"}, "@id": "http://ex/a", "ex:p": 1,
         "@included": {"@id": "http://ex/b", "ex:p": 2}})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": 1}],
          "@included": [{"@id": "http://ex/b", "http://ex/p": [{"@value": 2}]}]}])",
     nullptr, R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": 1}]}])", nullptr},
    {"@nest", R"({"@context": {"ex": "http://ex/"}, "@id": "http://ex/a", "@nest": {"ex:p": 1}})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": 1}]}])", nullptr, "[]", nullptr},
    {"@direction in a value object",
     R"({"@context": {"ex": "http://ex/"}, "@id": "http://ex/a",
         "ex:p": {"@value": "x", "@direction": "rtl"}})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": "x", "@direction": "rtl"}]}])", nullptr,
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": "x"}]}])", nullptr},
    // The value of "@graph" is an array of nodes in 1.1, even of one.
    {"a @graph of one node",
     R"({"@context": {"ex": "http://ex/"}, "@id": "http://ex/a",
         "@graph": {"@id": "http://ex/n", "ex:p": 1}})",
     R"([{"@id": "http://ex/a", "@graph": [{"@id": "http://ex/n", "http://ex/p": [{"@value": 1}]}]}])",
     nullptr,
     R"([{"@id": "http://ex/a", "@graph": {"@id": "http://ex/n", "http://ex/p": [{"@value": 1}]}}])",
     nullptr},
};

TEST(Expansion11, BothModes) {
  for (const ModesCase& c : kModesCases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE(k11);
      expectOutcome(expandIn(k11, nullptr, c.input), c.want11, c.error11);
    }
    {
      SCOPED_TRACE(k10);
      expectOutcome(expandIn(k10, nullptr, c.input), c.want10, c.error10);
    }
  }
}

// ---------------------------------------------------------------------------
// Safe mode

TEST(Expansion11, SafeMode) {
  struct SafeCase {
    const char* name;
    const char* input;
    const char* wantUnsafe;  // without safe mode; nullptr: same in safe mode
  };
  const SafeCase cases[] = {
      {"a key with no IRI",
       R"({"@context": {"ex": "http://ex/"}, "@id": "http://ex/a", "unmapped": 1, "ex:p": 2})",
       R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": 2}]}])"},
      {"a keyword-like key",
       R"({"@context": {"ex": "http://ex/"}, "@id": "http://ex/a", "@ignoreMe": 1, "ex:p": 2})",
       R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": 2}]}])"},
      {"a relative type", R"({"@context": {"@base": null}, "@id": "http://ex/a", "@type": "Rel"})",
       R"([{"@id": "http://ex/a", "@type": ["Rel"]}])"},
  };
  for (const SafeCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectOutcome(expandIn(k11, nullptr, c.input, false), c.wantUnsafe, nullptr);
    expectOutcome(expandIn(k11, nullptr, c.input, true), nullptr, &SAFE_MODE_VIOLATION);
  }
  // Nothing is dropped here: safe mode changes nothing.
  constexpr const char* clean = R"({
    "@context": {"ex": "http://ex/", "data": {"@id": "http://ex/data", "@type": "@json"}},
    "@id": "http://ex/a", "@nest": {"ex:p": 1}, "data": {"any": ["json"]},
    "@included": {"@id": "http://ex/b", "ex:p": 2}})";
  constexpr const char* cleanWant = R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": 1}],
      "http://ex/data": [{"@value": {"any": ["json"]}, "@type": "@json"}],
      "@included": [{"@id": "http://ex/b", "http://ex/p": [{"@value": 2}]}]}])";
  expectOutcome(expandIn(k11, nullptr, clean, true), cleanWant, nullptr);
}

// ---------------------------------------------------------------------------
// Credentials: documents read with a protected context of their own
// (tests/credentials/), type-scoped contexts for credentials and proofs,
// aliases of "@id" and "@type", a JSON literal of claims and proofs kept in
// graphs of their own.

constexpr const char* kCredentialsContext = "https://example.org/credentials/v1";

Value fixture(const std::string& name) {
  auto [value, err] = ReadJSONFromFile(std::string(ORVID_CREDENTIAL_FIXTURES) + "/" + name);
  EXPECT_FALSE(err) << name << ": " << err.describe();
  return value;
}

TEST(Credentials, ExpandWithTheirContext) {
  struct CredentialCase {
    const char* document;
    const char* expanded;  // nullptr with an error
    const Error* error;
  };
  const CredentialCase cases[] = {
      {"credential-1.jsonld", "credential-1.expanded.jsonld", nullptr},
      // The document's own "issuer" is no match for the one the credential
      // type brings, which wins on the credential and stays out of nested
      // nodes.
      {"credential-2.jsonld", "credential-2.expanded.jsonld", nullptr},
      // The document tries to give "Credential" another meaning.
      {"credential-3.jsonld", nullptr, &PROTECTED_TERM_REDEFINITION},
  };
  for (const CredentialCase& c : cases) {
    SCOPED_TRACE(c.document);
    auto options = std::make_shared<Options>();
    options->ProcessingMode = k11;
    auto loader = std::make_shared<PreloadedLoader>();
    loader->preload(kCredentialsContext, fixture("v1.jsonld"));
    options->DocumentLoader = loader;
    const API api{options};
    auto got = api.Expand(fixture(c.document));
    if (c.error != nullptr) {
      EXPECT_EQ(got.error, *c.error) << got.error.describe();
      EXPECT_FALSE(got.value);
      continue;
    }
    ASSERT_FALSE(got.error) << got.error.describe();
    const Value want = fixture(c.expanded);
    EXPECT_TRUE(deepEqual(Value(got.value), want)) << "want:\n"
                                                   << show(want) << "\ngot:\n"
                                                   << show(Value(got.value));
  }
}

// The context says "@version": 1.1: json-ld-1.0 mode refuses it rather than
// read the credential without its scoped contexts.
TEST(Credentials, RefusedInJsonLd10) {
  auto options = std::make_shared<Options>();
  auto loader = std::make_shared<PreloadedLoader>();
  loader->preload(kCredentialsContext, fixture("v1.jsonld"));
  options->DocumentLoader = loader;
  const API api{options};
  auto got = api.Expand(fixture("credential-1.jsonld"));
  EXPECT_EQ(got.error, PROCESSING_MODE_CONFLICT) << got.error.describe();
}

}  // namespace
}  // namespace orvid
