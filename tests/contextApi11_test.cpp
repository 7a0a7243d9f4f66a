// Context processing in json-ld-1.1 mode: the context entries of 1.1
// ("@version", "@import", "@propagate", "@protected", "@direction"),
// relative vocabularies and bases, the term definitions of 1.1 and their
// errors, protected terms, and the rows where json-ld-1.0 mode refuses what
// 1.1 reads.
//
// What a context means is observed through what it does: the settings it
// leaves, and what its terms expand to. Every expectation is worked out by
// hand from the rules of JSON-LD 1.1.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "orvid/api.hpp"
#include "orvid/contextApi.hpp"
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
  // The whole document as JSON text, with the "@context" entry around the context itself.
  const char* document;
};
constexpr Remote kRemote[] = {
    {"http://ctx.example/imported.jsonld",
     R"({"@context": {"@vocab": "http://imported/", "a": "http://imported/a",
                      "b": "http://imported/b"}})"},
    // A context that imports: importing it is one level too many.
    {"http://ctx.example/imports.jsonld",
     R"({"@context": {"@import": "imported.jsonld", "c": "http://x/c"}})"},
    // Its import is named relative to its own address.
    {"http://ctx.example/dir/importing.jsonld",
     R"({"@context": {"@import": "../imported.jsonld", "d": "http://x/d"}})"},
    // Only a context object can be imported.
    {"http://ctx.example/array.jsonld", R"({"@context": [{"a": "http://x/a"}]})"},
    // A context that names itself.
    {"http://ctx.example/self.jsonld", R"({"@context": "self.jsonld"})"},
    // Named relative to the document.
    {"http://base.example/dir/rel.jsonld", R"({"@context": {"r": "http://ex/r"}})"},
};

// Builds new options and a new loader on each call, with all of kRemote parsed again, so two
// contexts made here share neither settings nor documents.
std::shared_ptr<Options> optionsFor(const char* mode) {
  auto options = std::make_shared<Options>();
  options->ProcessingMode = mode;
  options->Base = kBase;
  auto loader = std::make_shared<PreloadedLoader>();
  // Documents go in under absolute addresses because a relative reference is resolved before the
  // loader is asked for it.
  for (const Remote& remote : kRemote) loader->preload(remote.iri, json(remote.document));
  options->DocumentLoader = loader;
  return options;
}

// A context with no terms, whose base comes from the options. Cases that need something defined
// beforehand put it in an earlier item of a context array or in an earlier step.
Context freshContext(const char* mode = k11) {
  Context ctx;
  ctx.init(optionsFor(mode));
  return ctx;
}

// `context` applied to a fresh context of `mode`.
Result<Context> process(const char* context, const char* mode = k11) {
  // The text may be any JSON value that can stand as a local context: an object, an array applied
  // left to right, or a bare string naming a remote context, as in the rows that pass a quoted
  // address.
  return parse(freshContext(mode), json(context));
}

// What `value` expands to as a term or vocabulary IRI; "(nothing)" when it
// stands for nothing, and the error's text when expansion fails.
std::string vocabIri(const Context& ctx, std::string_view value) {
  // The flags are relative off and vocab on. A value that matches no term, prefix or vocabulary
  // therefore comes back as written instead of being resolved against kBase: "p" stays "p" once a
  // null context has left nothing defined.
  auto [iri, err] = expandIri(ctx, value, false, true);
  // The error is looked at first and turned into text, so that a failing lookup shows its reason
  // in the mismatch a caller reports.
  if (err) return "error: " + err.describe();
  // An empty result without an error is a valid answer, which a keyword-like value such as
  // "@ignoreMe" gives. It needs a text of its own to be told apart from an IRI.
  return iri ? *iri : "(nothing)";
}

// ---------------------------------------------------------------------------
// Errors

struct ErrorCase {
  const char* name;
  const char* context;
  // Points at one of the shared error values and must not be null, because the test dereferences
  // it without a check.
  const Error* error;
};

const ErrorCase kErrorCases[] = {
    {"version as a string", R"({"@version": "1.1"})", &INVALID_VERSION_VALUE},
    {"version 1.0", R"({"@version": 1.0})", &INVALID_VERSION_VALUE},
    {"import not a string", R"({"@import": ["http://ctx.example/imported.jsonld"]})",
     &INVALID_IMPORT_VALUE},
    {"import of a context that imports", R"({"@import": "http://ctx.example/imports.jsonld"})",
     &INVALID_CONTEXT_ENTRY},
    {"import of a context that is no object", R"({"@import": "http://ctx.example/array.jsonld"})",
     &INVALID_REMOTE_CONTEXT},
    {"propagate not a boolean", R"({"@propagate": "true"})", &INVALID_PROPAGATE_VALUE},
    {"protected not a boolean", R"({"@protected": 1})", &INVALID_PROTECTED_VALUE},
    {"a term's protected not a boolean", R"({"t": {"@id": "http://ex/t", "@protected": "yes"}})",
     &INVALID_PROTECTED_VALUE},
    {"direction neither ltr nor rtl", R"({"@direction": "up"})", &INVALID_BASE_DIRECTION},
    {"direction in capitals", R"({"@direction": "LTR"})", &INVALID_BASE_DIRECTION},
    {"direction not a string", R"({"@direction": 1})", &INVALID_BASE_DIRECTION},
    {"a term's direction", R"({"t": {"@id": "http://ex/t", "@direction": "down"}})",
     &INVALID_BASE_DIRECTION},
    {"vocab not a string", R"({"@vocab": 5})", &INVALID_VOCAB_MAPPING},
    {"relative vocab without a base", R"([{"@base": null}, {"@vocab": "rel"}])",
     &INVALID_VOCAB_MAPPING},
    // A term that reads as an IRI must mean that IRI.
    {"an absolute IRI as a term for another", R"({"http://ex/a": {"@id": "http://ex/b"}})",
     &INVALID_IRI_MAPPING},
    {"a compact IRI as a term for another", R"({"ex": "http://ex/", "ex:a": "http://ex/b"})",
     &INVALID_IRI_MAPPING},
    {"a relative IRI as a term for another", R"({"@vocab": "http://v/", "a/b": "http://ex/b"})",
     &INVALID_IRI_MAPPING},
    {"list with set", R"({"t": {"@id": "http://ex/t", "@container": ["@list", "@set"]}})",
     &INVALID_CONTAINER_MAPPING},
    {"id with index", R"({"t": {"@id": "http://ex/t", "@container": ["@id", "@index"]}})",
     &INVALID_CONTAINER_MAPPING},
    {"graph with id and index",
     R"({"t": {"@id": "http://ex/t", "@container": ["@graph", "@id", "@index"]}})",
     &INVALID_CONTAINER_MAPPING},
    {"language with type", R"({"t": {"@id": "http://ex/t", "@container": ["@language", "@type"]}})",
     &INVALID_CONTAINER_MAPPING},
    {"no container at all", R"({"t": {"@id": "http://ex/t", "@container": []}})",
     &INVALID_CONTAINER_MAPPING},
    {"an unknown container", R"({"t": {"@id": "http://ex/t", "@container": ["@set", "@foo"]}})",
     &INVALID_CONTAINER_MAPPING},
    {"a number as a container", R"({"t": {"@id": "http://ex/t", "@container": ["@set", 1]}})",
     &INVALID_CONTAINER_MAPPING},
    {"a type container with a datatype",
     R"({"t": {"@id": "http://ex/t", "@container": "@type", "@type": "http://ex/T"}})",
     &INVALID_TYPE_MAPPING},
    {"an index mapping without an index container",
     R"({"t": {"@id": "http://ex/t", "@index": "http://ex/i"}})", &INVALID_TERM_DEFINITION},
    {"an index mapping to a keyword",
     R"({"t": {"@id": "http://ex/t", "@container": "@index", "@index": "@id"}})",
     &INVALID_TERM_DEFINITION},
    {"an index mapping to no IRI",
     R"({"t": {"@id": "http://ex/t", "@container": "@index", "@index": "rel"}})",
     &INVALID_TERM_DEFINITION},
    {"a nest value that is another keyword", R"({"t": {"@id": "http://ex/t", "@nest": "@id"}})",
     &INVALID_NEST_VALUE},
    {"a nest value that is no string", R"({"t": {"@id": "http://ex/t", "@nest": 5}})",
     &INVALID_NEST_VALUE},
    {"a prefix flag that is no boolean", R"({"t": {"@id": "http://ex/", "@prefix": "true"}})",
     &INVALID_PREFIX_VALUE},
    {"a prefix flag on a compact IRI term",
     R"({"ex": "http://ex/", "ex:t": {"@id": "http://ex/t", "@prefix": true}})",
     &INVALID_TERM_DEFINITION},
    {"a prefix flag on a keyword alias", R"({"t": {"@id": "@type", "@prefix": true}})",
     &INVALID_TERM_DEFINITION},
    {"an unknown keyword entry", R"({"t": {"@id": "http://ex/t", "@foo": 1}})",
     &INVALID_TERM_DEFINITION},
    {"an unknown plain entry", R"({"t": {"@id": "http://ex/t", "comment": "x"}})",
     &INVALID_TERM_DEFINITION},
    {"the empty term", R"({"": "http://ex/t"})", &INVALID_TERM_DEFINITION},
    {"@type as a list", R"({"@type": {"@container": "@list"}})", &KEYWORD_REDEFINITION},
    {"@type mapped to an IRI", R"({"@type": "http://ex/type"})", &KEYWORD_REDEFINITION},
    {"@type as a set with an IRI", R"({"@type": {"@container": "@set", "@id": "http://ex/type"}})",
     &KEYWORD_REDEFINITION},
    {"a type mapping of keyword form", R"({"t": {"@id": "http://ex/t", "@type": "@foo"}})",
     &INVALID_TYPE_MAPPING},
    {"a reverse property nested", R"({"t": {"@reverse": "http://ex/t", "@nest": "@nest"}})",
     &INVALID_REVERSE_PROPERTY},
    {"a scoped context with an error",
     R"({"t": {"@id": "http://ex/t", "@context": {"@vocab": 5}}})", &INVALID_SCOPED_CONTEXT},
    {"a scoped context with a faulty term",
     R"({"t": {"@id": "http://ex/t", "@context": {"u": {"@id": "http://ex/u", "@container": "@foo"}}}})",
     &INVALID_SCOPED_CONTEXT},
    {"a scoped context that is no context", R"({"t": {"@id": "http://ex/t", "@context": 5}})",
     &INVALID_SCOPED_CONTEXT},
    {"a scoped context that cannot be loaded",
     R"({"t": {"@id": "http://ex/t", "@context": "http://ctx.example/missing.jsonld"}})",
     &INVALID_SCOPED_CONTEXT},
};

TEST(Context11, Errors) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    auto [ctx, err] = process(c.context);
    // An error that carries its own detail still equals the shared value it was made from, so a
    // row needs to name just that value. The detail appears in the message when the comparison
    // fails.
    EXPECT_EQ(err, *c.error) << err.describe();
    // A failure must hand back no partial result, even where some entries were fine: in the
    // compact IRI row "ex" is a valid term, yet it must not be in the returned context.
    EXPECT_TRUE(ctx.termDefinitions.empty());
  }
}

// ---------------------------------------------------------------------------
// Settings: "@vocab", "@base", "@direction"

struct SettingsCase {
  const char* name;
  // Array rows apply their items in order, each to the result of the one before.
  const char* context;
  // Each entry a setting: a string is its value, null says it is unset.
  const char* want;
};

const SettingsCase kSettingsCases[] = {
    {"vocab empty: the base", R"({"@vocab": ""})", R"({"@vocab": "http://base.example/dir/doc"})"},
    {"vocab #: the base with a fragment", R"({"@vocab": "#"})",
     R"({"@vocab": "http://base.example/dir/doc#"})"},
    {"vocab a relative path", R"({"@vocab": "../terms/"})",
     R"({"@vocab": "http://base.example/terms/"})"},
    // "@base" is applied before "@vocab" in one context.
    {"vocab against the base the same context sets",
     R"({"@vocab": "y#", "@base": "http://other.example/x/"})",
     R"({"@vocab": "http://other.example/x/y#", "@base": "http://other.example/x/"})"},
    {"vocab relative to the vocabulary before", R"([{"@vocab": "http://v/"}, {"@vocab": "sub/"}])",
     R"({"@vocab": "http://v/sub/"})"},
    {"vocab a compact IRI", R"([{"ex": "http://ex/"}, {"@vocab": "ex:ns/"}])",
     R"({"@vocab": "http://ex/ns/"})"},
    {"vocab a term", R"([{"ex": "http://ex/ns#"}, {"@vocab": "ex"}])",
     R"({"@vocab": "http://ex/ns#"})"},
    {"vocab a blank node", R"({"@vocab": "_:v"})", R"({"@vocab": "_:v"})"},
    {"base relative", R"({"@base": "sub/"})", R"({"@base": "http://base.example/dir/sub/"})"},
    {"base relative to the base before",
     R"([{"@base": "http://a.example/x/"}, {"@base": "../y/"}])",
     R"({"@base": "http://a.example/y/"})"},
    {"direction", R"({"@direction": "rtl"})", R"({"@direction": "rtl", "@vocab": null})"},
    {"direction removed", R"([{"@direction": "rtl"}, {"@direction": null}])",
     R"({"@direction": null})"},
    {"direction gone after a null context", R"([{"@direction": "ltr"}, null])",
     R"({"@direction": null})"},
    // Keys of a context object that are settings define no term; a
    // keyword-like key is set aside.
    {"version, propagate, protected and a keyword-like key",
     R"({"@version": 1.1, "@propagate": true, "@protected": false, "@ignoreMe": "http://ex/x",
         "@vocab": "http://v/"})",
     R"({"@vocab": "http://v/", "@direction": null})"},
    {"import: the imported settings", R"({"@import": "http://ctx.example/imported.jsonld"})",
     R"({"@vocab": "http://imported/"})"},
    {"import: local settings win",
     R"({"@import": "http://ctx.example/imported.jsonld", "@vocab": "http://local/"})",
     R"({"@vocab": "http://local/"})"},
};

TEST(Context11, Settings) {
  for (const SettingsCase& c : kSettingsCases) {
    SCOPED_TRACE(c.name);
    auto [ctx, err] = process(c.context);
    // Stops the whole test, not just this row, so rows after a context that fails to process are
    // not reached.
    ASSERT_FALSE(err) << err.describe();
    // Held in a variable because the loop below walks an object inside it, which a temporary might
    // not keep alive. The text must be a JSON object, as getObject() is dereferenced unchecked.
    const Value want = json(c.want);
    // Compares the settings the row names and no others: a row that lists "@vocab" alone says
    // nothing about "@base".
    for (const auto& [key, value] : *want.getObject()) {
      SCOPED_TRACE(key.str());
      // A null pointer means the setting is unset, which is what a null in the row asks for.
      const SharedString* got = ctx.setting(key);
      if (value.isNull()) {
        // The streamed text is evaluated when the comparison fails, and then `got` is not null, so
        // the dereference is sound.
        EXPECT_EQ(got, nullptr) << got->str();
      } else {
        // Must be an assertion that returns, since the next line dereferences `got`.
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->view(), value.getString().view());
      }
    }
  }
}

// ---------------------------------------------------------------------------
// What terms expand to

struct TermCase {
  const char* name;
  // Processed on its own for each row, so rows that repeat a context to look up different terms do
  // not affect one another.
  const char* context;
  // Handed to vocabIri, so it may be a term, a compact IRI or a plain name.
  const char* value;  // looked up as a term, with the vocabulary
  const char* want;   // "(nothing)" when it stands for nothing
};

const TermCase kTermCases[] = {
    {"import: an imported term",
     R"({"@import": "http://ctx.example/imported.jsonld", "b": "http://local/b"})", "a",
     "http://imported/a"},
    {"import: a local term wins",
     R"({"@import": "http://ctx.example/imported.jsonld", "b": "http://local/b"})", "b",
     "http://local/b"},
    {"import: the imported vocabulary",
     R"({"@import": "http://ctx.example/imported.jsonld", "b": "http://local/b"})", "c",
     "http://imported/c"},
    {"import named relative to the remote context importing it",
     R"("http://ctx.example/dir/importing.jsonld")", "a", "http://imported/a"},
    {"a keyword-like term is set aside", R"({"@ignoreMe": "http://ex/x"})", "@ignoreMe",
     "(nothing)"},
    {"a term for something keyword-like is set aside",
     R"({"@vocab": "http://v/", "t": {"@id": "@ignoreMe"}})", "t", "http://v/t"},
    // Compact IRIs: a term is a prefix when it is a simple term whose IRI
    // ends in a gen-delim (or a blank node), or says "@prefix": true.
    {"a simple term ending in a gen-delim is a prefix", R"({"ex": "http://ex/"})", "ex:a",
     "http://ex/a"},
    {"a simple term for a blank node is a prefix", R"({"b": "_:b"})", "b:1", "_:b1"},
    {"an expanded term definition is no prefix", R"({"ex": {"@id": "http://ex/"}})", "ex:a",
     "ex:a"},
    {"a simple term not ending in a gen-delim is no prefix", R"({"ex": "http://ex/ns"})", "ex:a",
     "ex:a"},
    {"@prefix true makes a prefix", R"({"ex": {"@id": "http://ex/ns", "@prefix": true}})", "ex:a",
     "http://ex/nsa"},
    {"@prefix false makes none", R"({"ex": {"@id": "http://ex/", "@prefix": false}})", "ex:a",
     "ex:a"},
    {"an IRI as a term for itself", R"({"http://ex/a": {"@id": "http://ex/a", "@type": "@id"}})",
     "http://ex/a", "http://ex/a"},
    {"a compact IRI as a term for what it reads as",
     R"({"ex": "http://ex/", "ex:a": {"@id": "http://ex/a", "@type": "@id"}})", "ex:a",
     "http://ex/a"},
    {"@type as a set", R"({"@type": {"@container": "@set"}})", "@type", "@type"},
    {"@type as a protected set", R"({"@type": {"@container": "@set", "@protected": true}})",
     "@type", "@type"},
    // A leading colon makes no compact IRI: the vocabulary applies.
    {"a leading colon", R"({"@vocab": "http://v/"})", ":a", "http://v/:a"},
    {"@version 1.1 accepted", R"({"@version": 1.1, "t": "http://ex/t"})", "t", "http://ex/t"},
};

TEST(Context11, TermsExpandTo) {
  for (const TermCase& c : kTermCases) {
    SCOPED_TRACE(c.name);
    auto [ctx, err] = process(c.context);
    // Without a processed context a lookup would say nothing about the row, so the test ends here
    // on an error.
    ASSERT_FALSE(err) << err.describe();
    EXPECT_EQ(vocabIri(ctx, c.value), c.want);
  }
}

// ---------------------------------------------------------------------------
// Protected terms

struct ProtectionCase {
  const char* name;
  // A JSON array of local contexts, each applied with its own `parse` to
  // the result of the one before; all but the last must succeed.
  const char* steps;
  // A step before the last that fails is a test failure even in rows that expect an error.
  const Error* error;          // the last step's error, or nullptr
  // Rows without an error must give both `term` and `want`: `term` becomes a string_view, which
  // must not be built from a null pointer. Rows with an error leave them out.
  const char* term = nullptr;  // when no error: a term and what it expands to
  const char* want = nullptr;
};

// Mind the brackets: the outer array lists steps, while an array inside it is a single local
// context. "[{A}, {B}]" makes two calls to `parse`; "[[{A}, {B}]]" makes one call with two items,
// which checks that protection already holds within one array. In the row whose repeat drops
// protection, step 0 protects "p", step 1 repeats it with "@protected": false and is accepted, and
// step 2 gives it another IRI and must be refused.
const ProtectionCase kProtectionCases[] = {
    {"a protected context", R"([{"@protected": true, "p": "http://ex/p"}, {"p": "http://ex/q"}])",
     &PROTECTED_TERM_REDEFINITION},
    {"a protected term among others",
     R"([{"p": {"@id": "http://ex/p", "@protected": true}, "q": "http://ex/q"},
         {"q": "http://ex/q2"}, {"p": "http://ex/other"}])",
     &PROTECTED_TERM_REDEFINITION},
    {"an unprotected term beside a protected one",
     R"([{"p": {"@id": "http://ex/p", "@protected": true}, "q": "http://ex/q"},
         {"q": "http://ex/q2"}])",
     nullptr, "q", "http://ex/q2"},
    {"the same definition again, written out",
     R"([{"@protected": true, "p": "http://ex/p"}, {"p": {"@id": "http://ex/p"}}])", nullptr, "p",
     "http://ex/p"},
    {"the same definition twice in one array",
     R"([[{"@protected": true, "p": "http://ex/p"}, {"@protected": true, "p": "http://ex/p"}]])",
     nullptr, "p", "http://ex/p"},
    {"a different definition in the same array",
     R"([[{"@protected": true, "p": "http://ex/p"}, {"p": "http://ex/q"}]])",
     &PROTECTED_TERM_REDEFINITION},
    {"a term that opts out",
     R"([{"@protected": true, "p": "http://ex/p", "q": {"@id": "http://ex/q", "@protected": false}},
         {"q": "http://ex/q2"}])",
     nullptr, "q", "http://ex/q2"},
    // Saying the same without "@protected" keeps the term protected.
    {"a repeat that drops protection keeps it",
     R"([{"@protected": true, "p": "http://ex/p"}, {"p": {"@id": "http://ex/p", "@protected": false}},
         {"p": "http://ex/x"}])",
     &PROTECTED_TERM_REDEFINITION},
    {"a null mapping", R"([{"@protected": true, "p": "http://ex/p"}, {"p": null}])",
     &PROTECTED_TERM_REDEFINITION},
    {"a changed type mapping",
     R"([{"@protected": true, "p": "http://ex/p"}, {"p": {"@id": "http://ex/p", "@type": "@id"}}])",
     &PROTECTED_TERM_REDEFINITION},
    {"a null context", R"([{"@protected": true, "p": "http://ex/p"}, null])",
     &INVALID_CONTEXT_NULLIFICATION},
    {"a null context in the same array", R"([[{"@protected": true, "p": "http://ex/p"}, null]])",
     &INVALID_CONTEXT_NULLIFICATION},
    {"a null context without protected terms",
     R"([{"p": "http://ex/p", "q": {"@id": "http://ex/q", "@protected": false}}, null])", nullptr,
     "p", "p"},
};

TEST(Context11, ProtectedTerms) {
  for (const ProtectionCase& c : kProtectionCases) {
    SCOPED_TRACE(c.name);
    const Value steps = json(c.steps);
    // A reference into `steps`, which has to outlive the loop.
    const ArrayItems& items = *steps.getArray();
    // Carries the result from step to step and is made anew for each row, so terms protected in
    // one row cannot reach the next.
    Context ctx = freshContext();
    for (std::size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      // The result goes into `next` so that `ctx` stays as the previous step left it until the
      // error has been checked.
      auto [next, err] = parse(ctx, items[i]);
      // The expected error is compared at the last step alone. An error at an earlier step falls
      // through to the assertion below, so a row cannot pass by failing too soon.
      if (i + 1 == items.size() && c.error != nullptr) {
        EXPECT_EQ(err, *c.error) << err.describe();
        // Leaves `ctx` at the step before the failure. Nothing reads it afterwards, as the lookup
        // below is for rows without an error.
        break;
      }
      // Covers the earlier steps of every row, and the last step too where no error is expected.
      ASSERT_FALSE(err) << err.describe();
      // Comes after the check because it empties `next` and replaces the context the next step
      // builds on.
      ctx = std::move(next);
    }
    if (c.error == nullptr) {
      EXPECT_EQ(vocabIri(ctx, c.term), c.want);
    }
  }
}

// ---------------------------------------------------------------------------
// Where the two modes differ

struct ModesCase {
  const char* context;
  const Error* error11;  // nullptr: accepted
  // Must not be null: every row here is refused in 1.0 mode, and the test dereferences this
  // without a check.
  const Error* error10;
};

// Rows turn on small differences in form. "@container": ["@set"] fails in 1.0 because of the
// array, while the plain string "@set" is read there. "@vocab": "#" becomes the base with a
// fragment in 1.1, but 1.0 does not resolve a relative vocabulary. The last row fails in both
// modes, each with its own error.
const ModesCase kModesCases[] = {
    {R"({"@version": 1.1})", nullptr, &PROCESSING_MODE_CONFLICT},
    {R"({"@import": "http://ctx.example/imported.jsonld"})", nullptr, &INVALID_CONTEXT_ENTRY},
    {R"({"@propagate": false})", nullptr, &INVALID_CONTEXT_ENTRY},
    {R"({"@protected": true, "t": "http://ex/t"})", nullptr, &INVALID_CONTEXT_ENTRY},
    {R"({"@direction": "ltr"})", nullptr, &INVALID_CONTEXT_ENTRY},
    {R"({"@vocab": "#"})", nullptr, &INVALID_VOCAB_MAPPING},
    {R"({"@type": {"@container": "@set"}})", nullptr, &KEYWORD_REDEFINITION},
    {R"({"t": {"@id": "http://ex/t", "@type": "@json"}})", nullptr, &INVALID_TYPE_MAPPING},
    {R"({"t": {"@id": "http://ex/t", "@type": "@none"}})", nullptr, &INVALID_TYPE_MAPPING},
    {R"({"t": {"@id": "http://ex/t", "@container": "@graph"}})", nullptr,
     &INVALID_CONTAINER_MAPPING},
    {R"({"t": {"@id": "http://ex/t", "@container": "@id"}})", nullptr, &INVALID_CONTAINER_MAPPING},
    {R"({"t": {"@id": "http://ex/t", "@container": ["@set"]}})", nullptr,
     &INVALID_CONTAINER_MAPPING},
    {R"({"t": {"@id": "http://ex/t", "@context": {}}})", nullptr, &INVALID_TERM_DEFINITION},
    {R"({"t": {"@id": "http://ex/t", "@nest": "@nest"}})", nullptr, &INVALID_TERM_DEFINITION},
    // A context that names itself never ends: 1.1 calls that an overflow.
    {R"("http://ctx.example/self.jsonld")", &CONTEXT_OVERFLOW, &RECURSIVE_CONTEXT_INCLUSION},
};

TEST(Context11, BothModes) {
  for (const ModesCase& c : kModesCases) {
    SCOPED_TRACE(c.context);
    // Each mode gets its own options, loader and context, so the outcome of one run cannot
    // influence the other.
    auto [ctx11, err11] = process(c.context, k11);
    // Acceptance alone is checked here; what an accepted entry does is the business of the
    // settings and term tables above.
    if (c.error11 == nullptr) {
      EXPECT_FALSE(err11) << err11.describe();
    } else {
      EXPECT_EQ(err11, *c.error11) << err11.describe();
    }
    auto [ctx10, err10] = process(c.context, k10);
    EXPECT_EQ(err10, *c.error10) << err10.describe();
  }
}

// ---------------------------------------------------------------------------
// Remote references

// A reference to a remote context, and an import, resolve against the
// document's base, whatever "@base" an earlier context set: "@base" is the
// base of the document's IRIs, not of its contexts.
TEST(Context11, RemoteReferencesResolveAgainstTheDocument) {
  const char* documents[] = {
      R"({"@context": "rel.jsonld", "r": 1})",
      R"({"@context": [{"@base": "http://other.example/"}, "rel.jsonld"], "r": 1})",
      R"({"@context": [{"@base": "http://other.example/"}, {"@import": "rel.jsonld"}], "r": 1})",
  };
  const Value want = json(R"([{"http://ex/r": [{"@value": 1}]}])");
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    // Goes through the whole expansion, unlike the other tests, because the document's base and
    // its "@context" entry come together there.
    const API api{optionsFor(k11)};
    auto [got, err] = api.Expand(json(document));
    EXPECT_FALSE(err) << err.describe();
    // Compares by structure, and runs even when the call above failed, so that the message shows
    // what was returned.
    EXPECT_TRUE(deepEqual(Value(got), want)) << show(Value(got));
  }
}

}  // namespace
}  // namespace orvid
