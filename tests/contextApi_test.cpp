#include "orvid/contextApi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orvid/jsonUtils.hpp"

namespace orvid {
namespace {

Value json(const char* text) {
  auto [v, err] = ParseJSON(text);
  EXPECT_FALSE(err) << err.message() << " in " << text;
  return v;
}

std::string show(const Value& v) {
  auto [text, err] = WriteIndentedJSON(v);
  return err ? std::string(err.message()) : text;
}

Context freshContext(const char* base = "") {
  auto options = std::make_shared<Options>();
  options->Base = base;
  Context ctx;
  ctx.init(options);
  return ctx;
}

// The term definitions of a context as one JSON object, for comparison.
Value definitionsOf(const Context& ctx) {
  Object all = NewObject();
  for (const auto& [term, definition] : ctx.termDefinitions.entries()) {
    all->set(term, *definition
                       ? Value(deepCopy(Value(std::const_pointer_cast<ObjectMap>(*definition))))
                       : Value());
  }
  return Value(all);
}

// ---------------------------------------------------------------------------
// IRI expansion

struct ExpandCase {
  const char* name;
  const char* context;  // applied to a fresh context with base "http://ex/doc/"
  const char* value;
  bool relative;
  bool vocab;
  const char* want;  // nullptr: no IRI
};

constexpr ExpandCase kExpandCases[] = {
    {"keyword, either flag", "{}", "@type", false, false, "@type"},
    {"keyword alias is not a keyword", R"({"type": "@type"})", "type", false, true, "@type"},
    {"term", R"({"ex": "a:b/"})", "ex", false, true, "a:b/"},
    {"term needs vocab", R"({"ex": "a:b/"})", "ex", true, false, "http://ex/doc/ex"},
    {"term defined as null", R"({"n": null})", "n", true, true, nullptr},
    {"null term without vocab resolves", R"({"n": null})", "n", true, false, "http://ex/doc/n"},
    {"compact IRI", R"({"ex": "a:b/"})", "ex:c", false, false, "a:b/c"},
    {"split at the first colon", R"({"ex": "a:b/"})", "ex:c:d", false, true, "a:b/c:d"},
    {"blank node even if _ is a term", R"({"_": "a:b/"})", "_:b0", true, true, "_:b0"},
    {"authority even if prefix is a term", R"({"http": "a:b/"})", "http://x/y", true, true,
     "http://x/y"},
    {"unknown prefix", "{}", "zz:top", true, true, "zz:top"},
    {"prefix defined as null", R"({"p": null})", "p:x", true, true, "p:x"},
    {"vocab", R"({"@vocab": "a:v#"})", "name", true, true, "a:v#name"},
    {"vocab off, resolved", R"({"@vocab": "a:v#"})", "name", true, false, "http://ex/doc/name"},
    {"relative against base", "{}", "../up", true, false, "http://ex/up"},
    {"no flags", "{}", "name", false, false, "name"},
    {"vocab without mapping", "{}", "name", false, true, "name"},
    {"no base at all stays relative", R"({"@base": null})", "rel", true, false, "rel"},
};

TEST(ExpandIri, Table) {
  for (const auto& c : kExpandCases) {
    SCOPED_TRACE(c.name);
    auto [ctx, err] = parse(freshContext("http://ex/doc/"), json(c.context));
    ASSERT_FALSE(err) << err.message();
    auto [got, expandErr] = expandIri(ctx, c.value, c.relative, c.vocab);
    ASSERT_FALSE(expandErr) << expandErr.message();
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(ExpandIri, EmptyBaseGivesRootedPath) {
  auto [got, err] = expandIri(freshContext(), "doc", true, false);
  ASSERT_FALSE(err);
  EXPECT_EQ(got, "/doc");
}

TEST(ExpandIri, ResolutionErrorsPassThrough) {
  auto [got, err] = expandIri(freshContext("http://ex/"), "bad%zz", true, false);
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.isShared());
  EXPECT_FALSE(got.has_value());
}

// ---------------------------------------------------------------------------
// Term definition creation, through context processing

struct DefinitionCase {
  const char* name;
  const char* context;
  const char* want;    // the term definitions, when no error
  const Error* error;  // the error, or nullptr
};

const DefinitionCase kDefinitionCases[] = {
    {"null and null @id are null mappings", R"({"a": null, "b": {"@id": null}})",
     R"({"a": null, "b": null})", nullptr},
    {"string form", R"({"name": "http://ex/name"})",
     R"({"name": {"@id": "http://ex/name", "@reverse": false}})", nullptr},
    {"keyword alias", R"({"type": "@type"})", R"({"type": {"@id": "@type", "@reverse": false}})",
     nullptr},
    {"alias of @context", R"({"ctx": "@context"})", nullptr, &INVALID_KEYWORD_ALIAS},
    {"keyword redefined", R"({"@id": "http://ex/id"})", nullptr, &KEYWORD_REDEFINITION},
    {"number", R"({"n": 5})", nullptr, &INVALID_TERM_DEFINITION},
    {"no @id: from prefix", R"({"ex": "http://ex/", "ex:p": {"@type": "@id"}})",
     R"({"ex": {"@id": "http://ex/", "@reverse": false},
         "ex:p": {"@id": "http://ex/p", "@reverse": false, "@type": "@id"}})",
     nullptr},
    {"no @id: the term itself", R"({"zz:p": {"@type": "@id"}})",
     R"({"zz:p": {"@id": "zz:p", "@reverse": false, "@type": "@id"}})", nullptr},
    {"no @id: from vocab", R"({"@vocab": "http://v/", "p": {"@type": "@id"}})",
     R"({"p": {"@id": "http://v/p", "@reverse": false, "@type": "@id"}})", nullptr},
    {"no @id and nothing to use", R"({"p": {"@type": "@id"}})", nullptr, &INVALID_IRI_MAPPING},
    {"@id equal to the term", R"({"@vocab": "http://v/", "p": {"@id": "p"}})",
     R"({"p": {"@id": "http://v/p", "@reverse": false}})", nullptr},
    {"prefix defined as null lends nothing", R"({"p": null, "p:x": {"@type": "@id"}})",
     R"({"p": null, "p:x": {"@id": "p:x", "@reverse": false, "@type": "@id"}})", nullptr},
    {"cycle", R"({"a": "b", "b": "a"})", nullptr, &CYCLIC_IRI_MAPPING},
    {"self cycle through prefix", R"({"a": "a:x"})", nullptr, &CYCLIC_IRI_MAPPING},
    {"type keywords kept", R"({"v": {"@id": "http://ex/v", "@type": "@vocab"}})",
     R"({"v": {"@id": "http://ex/v", "@reverse": false, "@type": "@vocab"}})", nullptr},
    {"type through a term",
     R"({"xsd": "http://x#", "d": {"@id": "http://ex/d", "@type": "xsd:date"}})",
     R"({"xsd": {"@id": "http://x#", "@reverse": false},
         "d": {"@id": "http://ex/d", "@reverse": false, "@type": "http://x#date"}})",
     nullptr},
    {"relative type", R"({"d": {"@id": "http://ex/d", "@type": "date"}})", nullptr,
     &INVALID_TYPE_MAPPING},
    {"type naming a null term", R"({"n": null, "d": {"@id": "http://ex/d", "@type": "n"}})",
     nullptr, &INVALID_TYPE_MAPPING},
    {"type not a string", R"({"d": {"@id": "http://ex/d", "@type": ["@id"]}})", nullptr,
     &INVALID_TYPE_MAPPING},
    {"language lower-cased", R"({"l": {"@id": "http://ex/l", "@language": "EN-GB"}})",
     R"({"l": {"@id": "http://ex/l", "@reverse": false, "@language": "en-gb"}})", nullptr},
    {"language null kept", R"({"l": {"@id": "http://ex/l", "@language": null}})",
     R"({"l": {"@id": "http://ex/l", "@reverse": false, "@language": null}})", nullptr},
    {"language beside type ignored",
     R"({"l": {"@id": "http://ex/l", "@type": "@id", "@language": 5}})",
     R"({"l": {"@id": "http://ex/l", "@reverse": false, "@type": "@id"}})", nullptr},
    {"language not a string", R"({"l": {"@id": "http://ex/l", "@language": 5}})", nullptr,
     &INVALID_LANGUAGE_MAPPING},
    {"container", R"({"c": {"@id": "http://ex/c", "@container": "@list"}})",
     R"({"c": {"@id": "http://ex/c", "@reverse": false, "@container": "@list"}})", nullptr},
    {"container null", R"({"c": {"@id": "http://ex/c", "@container": null}})", nullptr,
     &INVALID_CONTAINER_MAPPING},
    {"container unknown", R"({"c": {"@id": "http://ex/c", "@container": "@graph"}})", nullptr,
     &INVALID_CONTAINER_MAPPING},
    {"reverse", R"({"r": {"@reverse": "http://ex/r", "@container": "@index", "@language": "en"}})",
     R"({"r": {"@id": "http://ex/r", "@reverse": true, "@container": "@index"}})", nullptr},
    {"reverse with null container", R"({"r": {"@reverse": "_:r", "@container": null}})",
     R"({"r": {"@id": "_:r", "@reverse": true}})", nullptr},
    {"reverse with list container", R"({"r": {"@reverse": "http://ex/r", "@container": "@list"}})",
     nullptr, &INVALID_REVERSE_PROPERTY},
    {"reverse beside @id", R"({"r": {"@reverse": "http://ex/r", "@id": "http://ex/i"}})", nullptr,
     &INVALID_REVERSE_PROPERTY},
    {"reverse without colon", R"({"r": {"@reverse": "plain"}})", nullptr, &INVALID_IRI_MAPPING},
    {"reverse not a string", R"({"r": {"@reverse": 1}})", nullptr, &INVALID_IRI_MAPPING},
    {"@id relative", R"({"t": {"@id": "relative"}})", nullptr, &INVALID_IRI_MAPPING},
    {"@id not a string", R"({"t": {"@id": true}})", nullptr, &INVALID_IRI_MAPPING},
};

TEST(TermDefinition, Table) {
  for (const auto& c : kDefinitionCases) {
    SCOPED_TRACE(c.name);
    Context source = freshContext();
    auto [ctx, err] = parse(source, json(c.context));
    if (c.error != nullptr) {
      EXPECT_EQ(err, *c.error) << err.message();
      EXPECT_TRUE(ctx.termDefinitions.empty());
      EXPECT_FALSE(ctx.table);
    } else {
      ASSERT_FALSE(err) << err.message();
      Value want = json(c.want);
      Value got = definitionsOf(ctx);
      EXPECT_TRUE(deepEqual(got, want)) << "got:\n" << show(got) << "\nwant:\n" << show(want);
    }
    EXPECT_TRUE(source.termDefinitions.empty());
  }
}

// When several entries of one definition are wrong, the first check in
// this order wins: kind, "@type", "@reverse" (with "@id" beside it first,
// then its value, then "@container"), "@id", "@container", "@language".
TEST(TermDefinition, WhichErrorWins) {
  struct Case {
    const char* definition;
    const Error* error;
  };
  const Case cases[] = {
      {R"({"@type": 5, "@reverse": 5, "@id": 5, "@container": 5, "@language": 5})",
       &INVALID_TYPE_MAPPING},
      {R"({"@reverse": 5, "@id": 5, "@container": 5, "@language": 5})", &INVALID_REVERSE_PROPERTY},
      {R"({"@reverse": 5, "@container": 5, "@language": 5})", &INVALID_IRI_MAPPING},
      {R"({"@reverse": "http://ex/r", "@container": 5})", &INVALID_REVERSE_PROPERTY},
      {R"({"@id": 5, "@container": 5, "@language": 5})", &INVALID_IRI_MAPPING},
      {R"({"@id": "http://ex/t", "@container": 5, "@language": 5})", &INVALID_CONTAINER_MAPPING},
      {R"({"@id": "http://ex/t", "@container": "@set", "@language": 5})",
       &INVALID_LANGUAGE_MAPPING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.definition);
    Object local = NewObject();
    local->set("t", json(c.definition));
    auto [ctx, err] = parse(freshContext(), Value(local));
    EXPECT_EQ(err, *c.error) << err.message();
  }
}

// Dependencies are defined first whatever order the keys are visited in:
// every rotation of the same local context gives the same definitions.
TEST(TermDefinition, KeyOrderDoesNotMatter) {
  const char* entries[][2] = {
      {"ex:name", R"({"@type": "ex:Type"})"},  // needs ex first
      {"knows", R"({"@id": "foaf:knows", "@type": "@id"})"},
      {"ex", R"("http://ex/")"},
      {"foaf", R"("ex:foaf/")"},  // itself through ex
      {"alias", R"("knows")"},
      {"rev", R"({"@reverse": "knows"})"},
  };
  const std::size_t n = std::size(entries);
  Value first;
  for (std::size_t start = 0; start < n; ++start) {
    for (bool backwards : {false, true}) {
      Object local = NewObject();
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t k = backwards ? (start + n - i) % n : (start + i) % n;
        local->append(entries[k][0], json(entries[k][1]));
      }
      auto [ctx, err] = parse(freshContext(), Value(local));
      ASSERT_FALSE(err) << err.message();
      Value got = definitionsOf(ctx);
      if (first.isNull()) {
        first = got;
        Value knows = Value(NewObject());
        const ObjectMap& defs = *got.getObject();
        EXPECT_EQ(defs.find("knows")->getObject()->find("@id")->getString(),
                  "http://ex/foaf/knows");
        EXPECT_EQ(defs.find("ex:name")->getObject()->find("@type")->getString(), "http://ex/Type");
        EXPECT_EQ(defs.find("alias")->getObject()->find("@id")->getString(),
                  "http://ex/foaf/knows");
        EXPECT_EQ(defs.find("rev")->getObject()->find("@id")->getString(), "http://ex/foaf/knows");
      } else {
        EXPECT_TRUE(deepEqual(got, first)) << show(got);
      }
    }
  }
}

// A chain of definitions each needing the next fails cleanly once it is
// deeper than the bound, and works below it.
TEST(TermDefinition, DependencyDepthIsBounded) {
  for (std::size_t length : {kMaxTermDefinitionDepth - 1, kMaxTermDefinitionDepth * 8}) {
    Object local = NewObject();
    for (std::size_t i = 0; i < length; ++i) {
      local->append("t" + std::to_string(i), Value("t" + std::to_string(i + 1) + ":x"));
    }
    local->append("t" + std::to_string(length), Value("http://ex/"));
    auto [ctx, err] = parse(freshContext(), Value(local));
    if (length < kMaxTermDefinitionDepth) {
      ASSERT_FALSE(err) << err.message();
      EXPECT_EQ(ctx.termDefinitions.size(), length + 1);
    } else {
      ASSERT_TRUE(err);
      EXPECT_FALSE(err.isShared());
    }
  }
}

// ---------------------------------------------------------------------------
// Context processing

TEST(Parse, Settings) {
  struct Case {
    const char* name;
    const char* base;  // the options' base
    const char* context;
    const char* wantTable;  // nullptr with an error
    const Error* error;
  };
  const Case cases[] = {
      {"single object like an array of one", "", R"({"@vocab": "a:v#"})",
       R"({"@base": "", "@vocab": "a:v#"})", nullptr},
      {"empty array", "s://h/", "[]", R"({"@base": "s://h/"})", nullptr},
      {"null then vocab", "s://h/", R"([null, {"@vocab": "a:v#"}])",
       R"({"@base": "s://h/", "@vocab": "a:v#"})", nullptr},
      {"base null", "s://h/", R"({"@base": null})", "{}", nullptr},
      {"base absolute", "", R"({"@base": "a:b/"})", R"({"@base": "a:b/"})", nullptr},
      {"base relative", "s://h/a/", R"({"@base": "rel"})", R"({"@base": "s://h/a/rel"})", nullptr},
      {"base relative to empty base", "", R"({"@base": "rel"})", nullptr, &INVALID_BASE_IRI},
      {"base relative after null", "s://h/", R"([{"@base": null}, {"@base": "rel"}])", nullptr,
       &INVALID_BASE_IRI},
      {"base not a string", "", R"({"@base": 1})", nullptr, &INVALID_BASE_IRI},
      {"vocab relative", "", R"({"@vocab": "rel"})", nullptr, &INVALID_VOCAB_MAPPING},
      {"vocab blank node", "", R"({"@vocab": "_:v"})", R"({"@base": "", "@vocab": "_:v"})",
       nullptr},
      {"vocab null", "", R"([{"@vocab": "a:v#"}, {"@vocab": null}])", R"({"@base": ""})", nullptr},
      {"language lower-cased", "", R"({"@language": "EN"})", R"({"@base": "", "@language": "en"})",
       nullptr},
      {"language not a string", "", R"({"@language": true})", nullptr, &INVALID_DEFAULT_LANGUAGE},
      {"base error wins over vocab", "", R"({"@vocab": "rel", "@base": 5})", nullptr,
       &INVALID_BASE_IRI},
      {"vocab error wins over terms", "", R"({"t": 5, "@vocab": "rel"})", nullptr,
       &INVALID_VOCAB_MAPPING},
      {"valid object then a number", "", R"([{"@vocab": "a:v#"}, 5])", nullptr,
       &INVALID_LOCAL_CONTEXT},
      {"boolean", "", "true", nullptr, &INVALID_LOCAL_CONTEXT},
      {"nested array", "", "[[]]", nullptr, &INVALID_LOCAL_CONTEXT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [ctx, err] = parse(freshContext(c.base), json(c.context));
    if (c.error) {
      EXPECT_EQ(err, *c.error) << err.message();
      continue;
    }
    ASSERT_FALSE(err) << err.message();
    Value want = json(c.wantTable);
    EXPECT_TRUE(deepEqual(Value(ctx.table), want)) << show(Value(ctx.table));
  }
}

TEST(Parse, NullResetsTermsAndKeepsOptions) {
  auto [first, err] =
      parse(freshContext("s://h/"), json(R"({"a": "http://ex/a", "@language": "de"})"));
  ASSERT_FALSE(err);
  auto [reset, resetErr] = parse(first, json(R"([null, {"b": "http://ex/b"}])"));
  ASSERT_FALSE(resetErr);
  EXPECT_FALSE(reset.termDefinitions.contains("a"));
  EXPECT_TRUE(reset.termDefinitions.contains("b"));
  EXPECT_FALSE(reset.table->contains("@language"));
  EXPECT_EQ(reset.options, first.options);
  EXPECT_EQ(reset.table->find("@base")->getString(), "s://h/");
}

// The context given is never changed, and what the result does not
// redefine it shares with it rather than copying.
TEST(Parse, LeavesItsInputAloneAndSharesUnchangedDefinitions) {
  Object big = NewObject();
  for (int i = 0; i < 2000; ++i) {
    big->append("t" + std::to_string(i), Value("http://ex/" + std::to_string(i)));
  }
  auto [base, err] = parse(freshContext(), Value(big));
  ASSERT_FALSE(err);
  ASSERT_EQ(base.termDefinitions.size(), 2000u);

  Value before = definitionsOf(base);
  auto [next, nextErr] =
      parse(base, json(R"({"t1": "http://other/1", "t2": null, "new": "http://ex/new",
                          "@vocab": "http://v/"})"));
  ASSERT_FALSE(nextErr);
  EXPECT_TRUE(deepEqual(definitionsOf(base), before));
  EXPECT_FALSE(base.table->contains("@vocab"));
  EXPECT_EQ(next.termDefinitions.size(), 2001u);
  EXPECT_EQ((*next.termDefinitions.find("t1"))->find("@id")->getString(), "http://other/1");
  EXPECT_FALSE(*next.termDefinitions.find("t2"));
  EXPECT_EQ(*next.termDefinitions.find("t3"), *base.termDefinitions.find("t3"));

  // A failing context leaves no trace either.
  auto [failed, failErr] = parse(next, json(R"({"t3": "http://x/3", "bad": 5})"));
  ASSERT_EQ(failErr, INVALID_TERM_DEFINITION);
  EXPECT_EQ((*next.termDefinitions.find("t3"))->find("@id")->getString(), "http://ex/3");
}

}  // namespace
}  // namespace orvid
