#include "orvid/contextApi.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvid/api.hpp"
#include "orvid/detail/contextCache.hpp"
#include "orvid/documentLoader.hpp"
#include "orvid/jsonUtils.hpp"
#include "tests/testServer.hpp"
#include "tests/testSupport.hpp"

namespace orvid {
namespace {

using test::definitionsOf;
using test::json;
using test::show;

Context freshContext(const char* base = "") {
  auto options = std::make_shared<Options>();
  options->Base = base;
  Context ctx;
  ctx.init(options);
  return ctx;
}

// A fresh context without the bound on what term definitions may take:
// for the long chains of definitions that test depth, whose IRIs grow
// with the square of their length.
Context unboundedContext() {
  Context ctx = freshContext();
  ctx.options->MaxContextGrowth = 0;
  return ctx;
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

// With no base IRI there is nothing to resolve against: the reference
// stays as written.
TEST(ExpandIri, EmptyBaseLeavesTheReferenceAsWritten) {
  for (const char* reference : {"doc", "../a/./b", "?q#f"}) {
    auto [got, err] = expandIri(freshContext(), reference, true, false);
    ASSERT_FALSE(err);
    EXPECT_EQ(got, reference);
  }
}

// A base that cannot be parsed (the caller's own) fails the resolution of
// any relative reference against it; a stray "%" is no such failure.
TEST(ExpandIri, ResolutionErrorsPassThrough) {
  auto [kept, keptErr] = expandIri(freshContext("http://ex/"), "bad%zz", true, false);
  ASSERT_FALSE(keptErr);
  EXPECT_EQ(kept, "http://ex/bad%zz");
  auto [got, err] = expandIri(freshContext(":b"), "doc", true, false);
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
    {"type a blank node", R"({"d": {"@id": "http://ex/d", "@type": "_:dt"}})", nullptr,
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

// A chain of definitions each needing the next is defined whatever the
// order of the keys: the same definitions when the terms come first to
// last as when they come last to first.
TEST(TermDefinition, ChainsDoNotDependOnKeyOrder) {
  constexpr std::size_t kLength = 3000;  // far past what the caller's stack is trusted with
  Object forward = NewObject();
  Object backward = NewObject();
  for (std::size_t i = 0; i <= kLength; ++i) {
    const std::size_t j = kLength - i;
    auto valueOf = [&](std::size_t k) {
      return k == kLength ? Value("http://ex/") : Value("t" + std::to_string(k + 1) + ":x");
    };
    forward->append("t" + std::to_string(i), valueOf(i));
    backward->append("t" + std::to_string(j), valueOf(j));
  }
  auto [first, firstErr] = parse(unboundedContext(), Value(forward));
  ASSERT_FALSE(firstErr) << firstErr.describe();
  auto [second, secondErr] = parse(unboundedContext(), Value(backward));
  ASSERT_FALSE(secondErr) << secondErr.describe();
  EXPECT_EQ(first.termDefinitions.size(), kLength + 1);
  EXPECT_TRUE(deepEqual(definitionsOf(first), definitionsOf(second)));
  auto [t0, defined] = first.getTermDefinition("t0");
  ASSERT_TRUE(defined);
  EXPECT_EQ(t0->find("@id")->getString(), "http://ex/" + std::string(kLength, 'x'));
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
    auto [ctx, err] = parse(unboundedContext(), Value(local));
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

// A local context applied again to the same active context may be served
// from what was built the first time; every result must still be its own.
TEST(Parse, RepeatedContextsGiveIndependentEqualResults) {
  Value local = json(R"([null, {"@vocab": "http://v/", "a": "http://ex/a",
                                "b": {"@id": "a", "@type": "@id"}}])");
  Context source = freshContext("s://h/");
  auto [first, err] = parse(source, local);
  ASSERT_FALSE(err);
  first.termDefinitions.set("extra", nullptr);
  first.table->set("@language", "en");
  // A context is kept for reuse once it has come round twice: the later
  // rounds are served from what was kept.
  for (int round = 2; round <= 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto [again, againErr] = parse(source, local);
    ASSERT_FALSE(againErr);
    EXPECT_FALSE(again.termDefinitions.contains("extra"));
    EXPECT_FALSE(again.table->contains("@language"));
    EXPECT_EQ(again.options, source.options);
    EXPECT_TRUE(deepEqual(definitionsOf(again), json(R"({
        "a": {"@id": "http://ex/a", "@reverse": false},
        "b": {"@id": "http://ex/a", "@reverse": false, "@type": "@id"}})")));
    again.termDefinitions.set("extra", nullptr);
  }

  // Changing the local context in place after it was kept gives the new
  // meaning, not the kept one.
  (*local.getArray())[1].getObject()->set("a", "http://ex/changed");
  auto [changed, changedErr] = parse(source, local);
  ASSERT_FALSE(changedErr);
  EXPECT_EQ((*changed.termDefinitions.find("b"))->find("@id")->getString(), "http://ex/changed");

  // So does changing the active context's own settings.
  Context withVocab = freshContext("s://h/");
  withVocab.table->set("@vocab", "http://v1/");
  Value small = json(R"({"c": "x"})");
  for (int round = 0; round < 3; ++round) ASSERT_FALSE(parse(withVocab, small).error);
  withVocab.table->set("@vocab", "http://v2/");
  auto [vocab, vocabErr] = parse(withVocab, small);
  ASSERT_FALSE(vocabErr);
  EXPECT_EQ((*vocab.termDefinitions.find("c"))->find("@id")->getString(), "http://v2/x");

  // The options' base is part of what a null context means.
  auto [elsewhere, elsewhereErr] = parse(freshContext("s://other/"), local);
  ASSERT_FALSE(elsewhereErr);
  EXPECT_EQ(elsewhere.table->find("@base")->getString(), "s://other/");

  // So are the active context's own definitions.
  auto [base, baseErr] = parse(source, json(R"({"p": "http://ex/p"})"));
  ASSERT_FALSE(baseErr);
  auto [onTop, onTopErr] = parse(base, json(R"({"q": "p"})"));
  ASSERT_FALSE(onTopErr);
  EXPECT_EQ((*onTop.termDefinitions.find("q"))->find("@id")->getString(), "http://ex/p");
  auto [alone, aloneErr] = parse(source, json(R"({"q": "p"})"));
  EXPECT_EQ(aloneErr, INVALID_IRI_MAPPING);
}

// ---------------------------------------------------------------------------
// Remote contexts, served by a server on 127.0.0.1

// `text` with every "$BASE" replaced by `base`.
std::string withBase(std::string text, const std::string& base) {
  for (std::size_t at = text.find("$BASE"); at != std::string::npos;
       at = text.find("$BASE", at + base.size())) {
    text.replace(at, 5, base);
  }
  return text;
}

// The "@id" of the definition of `term`; std::nullopt when `term` is not
// defined, is defined as null, or has no string "@id".
std::optional<std::string> idOf(const Context& context, std::string_view term) {
  const TermDefinition* definition = context.termDefinitions.find(term);
  if (definition == nullptr || !*definition) return std::nullopt;
  const Value* id = (*definition)->find("@id");
  if (id == nullptr || !id->isString()) return std::nullopt;
  return id->getString().str();
}

// The "@base" of `context`; std::nullopt when it has none.
std::optional<std::string> baseOf(const Context& context) {
  const Value* base = context.table ? context.table->find("@base") : nullptr;
  if (base == nullptr || !base->isString()) return std::nullopt;
  return base->getString().str();
}

// The context documents the server holds; "$BASE" in a body stands for the
// server's address, so documents can name one another.
struct Document {
  const char* path;
  const char* body;
};
constexpr Document kDocuments[] = {
    {"/ctx.jsonld",
     R"({"@context": {"name": "http://example.org/name",
                      "age": {"@id": "http://example.org/age",
                              "@type": "http://www.w3.org/2001/XMLSchema#integer"}}})"},
    {"/dir/ctx.jsonld",
     R"({"@context": {"homepage": {"@id": "http://example.org/homepage", "@type": "@id"}}})"},
    {"/other.jsonld", R"({"@context": {"other": "http://example.org/other"}})"},
    {"/self.jsonld", R"({"@context": [{"s": "http://example.org/s"}, "$BASE/self.jsonld"]})"},
    {"/a.jsonld", R"({"@context": [{"a": "http://example.org/a"}, "$BASE/b.jsonld"]})"},
    {"/b.jsonld", R"({"@context": "$BASE/a.jsonld"})"},
    {"/array.jsonld", R"([{"@context": {"name": "http://example.org/name"}}])"},
    {"/no-context.jsonld", R"({"name": "http://example.org/name"})"},
    {"/via/b.jsonld", R"({"@context": [{"b": "http://example.org/b"}, "$BASE/via/a.jsonld"]})"},
    {"/via/d.jsonld", R"({"@context": [{"d": "http://example.org/d"}, "$BASE/via/d.jsonld"]})"},
    {"/with-base.jsonld",
     R"({"@context": {"@base": "http://elsewhere.example/", "t": "http://example.org/t"}})"},
    {"/with-bad-base.jsonld", R"({"@context": {"@base": true, "t": "http://example.org/t"}})"},
    {"/dir/relative.jsonld", R"({"@context": ["ctx.jsonld", {"r": "http://example.org/r"}]})"},
    {"/moved/relative.jsonld", R"({"@context": "ctx.jsonld"})"},
    {"/moved/ctx.jsonld", R"({"@context": {"moved": "http://example.org/moved"}})"},
};

// References that the server redirects: /via/a.jsonld to /via/b.jsonld,
// which names /via/a.jsonld again; /via/c.jsonld to /via/d.jsonld, which
// names itself; /via/x.jsonld and /via/y.jsonld to each other.
struct Redirect {
  const char* from;
  const char* to;
};
constexpr Redirect kRedirects[] = {
    {"/via/a.jsonld", "/via/b.jsonld"},
    {"/via/c.jsonld", "/via/d.jsonld"},
    {"/via/x.jsonld", "/via/y.jsonld"},
    {"/via/y.jsonld", "/via/x.jsonld"},
    {"/old/relative.jsonld", "/moved/relative.jsonld"},
};

// /c/N names /c/N+1 and defines cN; the chain ends at /c/kChainEnd. Starting
// at /c/1 takes one document more than the nesting limit allows, at /c/2
// exactly as many as it allows.
constexpr std::size_t kChainEnd = kMaxRemoteContextDepth + 1;

// A server holding kDocuments, the chain /c/N and the leaves /leaf/N (each
// defining leafN), and an active context that already has a term and a
// vocabulary mapping, so that a change to it would show.
class RemoteContext : public testing::Test {
 protected:
  void SetUp() override {
    httplib::Server& routes = server_.routes();
    for (const auto& d : kDocuments) {
      routes.Get(d.path, [body = withBase(d.body, base())](const httplib::Request&,
                                                           httplib::Response& res) {
        res.set_content(body, "application/ld+json");
      });
    }
    for (const auto& r : kRedirects) {
      routes.Get(r.from, [to = r.to](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(to);
      });
    }
    routes.Get(R"(/c/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::size_t n = std::stoul(req.matches[1]);
      const std::string term =
          R"({"c)" + std::to_string(n) + R"(": "http://example.org/c/)" + std::to_string(n) + "\"}";
      if (n < kChainEnd) {
        res.set_content(
            R"({"@context": [)" + term + R"(, ")" + base() + "/c/" + std::to_string(n + 1) + "\"]}",
            "application/ld+json");
      } else {
        res.set_content(R"({"@context": )" + term + "}", "application/ld+json");
      }
    });
    routes.Get(R"(/leaf/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const std::string n = req.matches[1];
      res.set_content(R"({"@context": {"leaf)" + n + R"(": "http://example.org/leaf/)" + n + "\"}}",
                      "application/ld+json");
    });
    routes.Get("/not-json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>not a context</body></html>", "text/html");
    });
    ASSERT_NO_FATAL_FAILURE(server_.start());

    options_->DocumentLoader = NewDocumentLoader();
    Context fresh;
    fresh.init(options_);
    auto [start, err] = parse(fresh, local(R"({"@vocab": "http://example.org/vocab#",
                                                "kept": "http://example.org/kept"})"));
    ASSERT_FALSE(err) << err.message();
    ctx_ = std::move(start);
    tableBefore_ = deepCopy(Value(ctx_.table));
  }

  std::string base() const { return server_.base(); }

  // The local context `json`, with "$BASE" standing for the server's address.
  Value local(const std::string& json) const {
    auto [value, err] = ParseJSON(withBase(json, base()));
    EXPECT_FALSE(err) << err.message() << " in " << json;
    return value;
  }

  // The fixture's active context still has its one term and its table:
  // no call, failed or not, changes the context passed in.
  void expectUnchanged() const {
    EXPECT_EQ(ctx_.termDefinitions.size(), 1u);
    EXPECT_EQ(idOf(ctx_, "kept"), "http://example.org/kept");
    EXPECT_TRUE(deepEqual(Value(ctx_.table), tableBefore_))
        << "table now:\n"
        << WriteIndentedJSON(Value(ctx_.table)).value << "\nbefore:\n"
        << WriteIndentedJSON(tableBefore_).value;
  }

  test::TestServer server_;
  std::shared_ptr<Options> options_ = std::make_shared<Options>();
  Context ctx_;
  Value tableBefore_;
};

TEST_F(RemoteContext, DefinesTheTermsOfTheDocumentItNames) {
  auto [got, err] = parse(ctx_, Value(base() + "/ctx.jsonld"));
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(idOf(got, "name"), "http://example.org/name");
  EXPECT_EQ(idOf(got, "age"), "http://example.org/age");
  EXPECT_EQ(got.getTypeMapping("age"),
            std::make_pair(std::string("http://www.w3.org/2001/XMLSchema#integer"), true));
  EXPECT_FALSE(got.getTypeMapping("name").second);
  // Built on the active context, which keeps what it had.
  EXPECT_EQ(idOf(got, "kept"), "http://example.org/kept");
  EXPECT_EQ(got.termDefinitions.size(), 3u);
  EXPECT_EQ(server_.paths(), std::vector<std::string>{"/ctx.jsonld"});
  expectUnchanged();
}

TEST_F(RemoteContext, ResolvesARelativeReferenceAgainstTheBaseSetBeforeIt) {
  auto [got, err] = parse(ctx_, local(R"([{"@base": "$BASE/dir/"}, "ctx.jsonld"])"));
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(idOf(got, "homepage"), "http://example.org/homepage");
  EXPECT_EQ(got.getTypeMapping("homepage"), std::make_pair(std::string("@id"), true));
  EXPECT_FALSE(got.termDefinitions.contains("name"));
  EXPECT_EQ(baseOf(got), base() + "/dir/");
  EXPECT_EQ(server_.paths(), std::vector<std::string>{"/dir/ctx.jsonld"});
}

// A relative reference inside a remote context is found beside that
// context, at the address it was found at after any redirect, whatever the
// base of the document naming it.
TEST_F(RemoteContext, ResolvesARelativeReferenceInsideItAgainstItsOwnAddress) {
  auto [got, err] = parse(ctx_, Value(base() + "/dir/relative.jsonld"));
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(idOf(got, "homepage"), "http://example.org/homepage");
  EXPECT_EQ(idOf(got, "r"), "http://example.org/r");
  EXPECT_EQ(server_.count("/dir/ctx.jsonld"), 1u);

  auto [moved, movedErr] = parse(ctx_, Value(base() + "/old/relative.jsonld"));
  ASSERT_FALSE(movedErr) << movedErr.message();
  EXPECT_EQ(idOf(moved, "moved"), "http://example.org/moved");
  EXPECT_EQ(server_.count("/old/ctx.jsonld"), 0u);
}

TEST_F(RemoteContext, IsFetchedAgainByEveryCall) {
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    auto [got, err] = parse(ctx_, Value(base() + "/ctx.jsonld"));
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(idOf(got, "name"), "http://example.org/name");
    EXPECT_EQ(server_.count("/ctx.jsonld"), static_cast<std::size_t>(round));
  }
  expectUnchanged();
}

TEST_F(RemoteContext, ManyDocumentsSideBySideAreNotNested) {
  // More than the nesting limit, but each named directly by the local
  // context.
  constexpr std::size_t kLeaves = kMaxRemoteContextDepth + 8;
  auto items = NewArray();
  for (std::size_t i = 0; i < kLeaves; ++i) {
    items->push_back(Value(base() + "/leaf/" + std::to_string(i)));
  }
  auto [got, err] = parse(ctx_, Value(items));
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(got.termDefinitions.size(), kLeaves + 1);
  EXPECT_EQ(idOf(got, "leaf0"), "http://example.org/leaf/0");
  EXPECT_EQ(idOf(got, "leaf" + std::to_string(kLeaves - 1)),
            "http://example.org/leaf/" + std::to_string(kLeaves - 1));
  EXPECT_EQ(server_.paths().size(), kLeaves);
}

TEST_F(RemoteContext, NestsAsDeepAsTheLimitAndNoDeeper) {
  {
    SCOPED_TRACE("at the limit");
    auto [got, err] = parse(ctx_, Value(base() + "/c/2"));
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(got.termDefinitions.size(), kMaxRemoteContextDepth + 1);
    EXPECT_EQ(idOf(got, "c2"), "http://example.org/c/2");
    EXPECT_EQ(idOf(got, "c" + std::to_string(kChainEnd)),
              "http://example.org/c/" + std::to_string(kChainEnd));
  }
  {
    SCOPED_TRACE("one deeper");
    auto [got, err] = parse(ctx_, Value(base() + "/c/1"));
    ASSERT_TRUE(err);
    EXPECT_NE(err, RECURSIVE_CONTEXT_INCLUSION);
    EXPECT_TRUE(got.termDefinitions.empty());
  }
  expectUnchanged();
}

// Failures that are one of the shared error values.
struct SharedFailure {
  const char* name;
  const char* localContext;  // "$BASE" stands for the server's address
  const Error* want;
  std::vector<std::string> wantPaths;  // requested, in order
};

TEST_F(RemoteContext, FailsWithTheSharedError) {
  const SharedFailure cases[] = {
      {"includes itself", R"("$BASE/self.jsonld")", &RECURSIVE_CONTEXT_INCLUSION, {"/self.jsonld"}},
      {"includes itself through another",
       R"("$BASE/a.jsonld")",
       &RECURSIVE_CONTEXT_INCLUSION,
       {"/a.jsonld", "/b.jsonld"}},
      {"named twice in one array",
       R"(["$BASE/other.jsonld", "$BASE/other.jsonld"])",
       &RECURSIVE_CONTEXT_INCLUSION,
       {"/other.jsonld"}},
      {"named twice, the second time relative",
       R"([{"@base": "$BASE/"}, "other.jsonld", "$BASE/other.jsonld"])",
       &RECURSIVE_CONTEXT_INCLUSION,
       {"/other.jsonld"}},
      {"an array document",
       R"("$BASE/array.jsonld")",
       &LOADING_REMOTE_CONTEXT_FAILED,
       {"/array.jsonld"}},
      {"an object without @context",
       R"("$BASE/no-context.jsonld")",
       &INVALID_REMOTE_CONTEXT,
       {"/no-context.jsonld"}},
      {"an invalid document after a valid one",
       R"(["$BASE/other.jsonld", "$BASE/no-context.jsonld"])",
       &INVALID_REMOTE_CONTEXT,
       {"/other.jsonld", "/no-context.jsonld"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.paths().size();
    auto [got, err] = parse(ctx_, local(c.localContext));
    EXPECT_EQ(err, *c.want) << err.message();
    EXPECT_TRUE(got.termDefinitions.empty());
    auto paths = server_.paths();
    EXPECT_EQ(std::vector<std::string>(paths.begin() + before, paths.end()), c.wantPaths);
    expectUnchanged();
  }
}

// Inclusion is checked on the references as resolved, never on where a
// redirect leads, so a context that names itself through a redirect is
// caught once its reference comes round again, long before the redirect
// limit; only a redirect loop meets that limit.
TEST_F(RemoteContext, IncludesItselfThroughARedirect) {
  struct Case {
    const char* name;
    const char* localContext;  // "$BASE" stands for the server's address
    const Error* want;         // nullptr: the loader's own error
    const char* wantMessage;   // in the loader's error
    std::vector<std::string> wantPaths;
  };
  std::vector<std::string> loop;
  for (int i = 0; i <= 10; ++i) loop.push_back(i % 2 == 0 ? "/via/x.jsonld" : "/via/y.jsonld");
  const Case cases[] = {
      {"the target names the reference that led to it",
       R"("$BASE/via/a.jsonld")",
       &RECURSIVE_CONTEXT_INCLUSION,
       "",
       {"/via/a.jsonld", "/via/b.jsonld"}},
      // The target's own address is not yet among the references, so it is
      // fetched once more, directly, before it names itself again.
      {"the target names itself",
       R"("$BASE/via/c.jsonld")",
       &RECURSIVE_CONTEXT_INCLUSION,
       "",
       {"/via/c.jsonld", "/via/d.jsonld", "/via/d.jsonld"}},
      {"a redirect loop", R"("$BASE/via/x.jsonld")", nullptr, "stopped after 10 redirects", loop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.paths().size();
    auto [got, err] = parse(ctx_, local(c.localContext));
    ASSERT_TRUE(err);
    if (c.want) {
      EXPECT_EQ(err, *c.want) << err.message();
    } else {
      EXPECT_FALSE(err.isShared()) << err.message();
      EXPECT_NE(err.message().find(c.wantMessage), std::string_view::npos) << err.message();
    }
    EXPECT_TRUE(got.termDefinitions.empty());
    auto paths = server_.paths();
    EXPECT_EQ(std::vector<std::string>(paths.begin() + before, paths.end()), c.wantPaths);
    expectUnchanged();
  }
}

// `message` with every "after N ms" reduced to "after ms".
std::string withoutTimings(std::string_view message) {
  std::string out(message);
  for (std::size_t at = out.find("after "); at != std::string::npos;
       at = out.find("after ", at + 6)) {
    std::size_t end = at + 6;
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
    if (end > at + 6 && out.compare(end, 3, " ms") == 0) out.erase(at + 6, end - at - 5);
  }
  return out;
}

TEST_F(RemoteContext, PassesTheLoadersOwnErrorOn) {
  test::RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  for (const std::string& iri : {base() + "/not-json", refusing.base() + "/ctx.jsonld"}) {
    SCOPED_TRACE(iri);
    auto [direct, directErr] = options_->DocumentLoader->loadDocument(iri);
    ASSERT_TRUE(directErr);

    auto [got, err] = parse(ctx_, Value(iri));
    ASSERT_TRUE(err);
    EXPECT_FALSE(err.isShared()) << err.message();
    // The client's reason may say how long it tried ("after 0 ms"), which
    // differs between the two requests.
    EXPECT_EQ(withoutTimings(err.message()), withoutTimings(directErr.message()));
    EXPECT_TRUE(got.termDefinitions.empty());
    expectUnchanged();
  }
}

TEST_F(RemoteContext, FailsWithoutADocumentLoader) {
  auto options = std::make_shared<Options>();
  Context bare;
  bare.init(options);
  ASSERT_FALSE(options->DocumentLoader);

  auto [got, err] =
      parse(bare, local(R"([{"@vocab": "http://example.org/v#"}, "$BASE/ctx.jsonld"])"));
  EXPECT_EQ(err, LOADING_REMOTE_CONTEXT_FAILED) << err.message();
  // The detail says why, so that a caller who forgot the loader knows.
  EXPECT_NE(err.describe().find("ctx.jsonld: no document loader is set"), std::string::npos)
      << err.describe();
  EXPECT_TRUE(server_.paths().empty());
  EXPECT_TRUE(bare.termDefinitions.empty());
  EXPECT_EQ(baseOf(bare), "");
  EXPECT_FALSE(bare.table->contains("@vocab"));
}

// Each row: a local context and the "@base" the result has.
struct BaseCase {
  const char* name;
  const char* localContext;  // "$BASE" stands for the server's address
  const char* wantBase;      // likewise
  const char* wantTerm;      // a term the remote context defines
};

TEST_F(RemoteContext, BaseIsSetOnlyOutsideAndBeforeRemoteContexts) {
  const BaseCase cases[] = {
      {"inside a remote context", R"("$BASE/with-base.jsonld")", "", "t"},
      {"invalid inside a remote context", R"("$BASE/with-bad-base.jsonld")", "", "t"},
      {"after a remote context",
       R"(["$BASE/other.jsonld", {"@base": "http://elsewhere.example/"}])", "", "other"},
      {"null after a remote context", R"(["$BASE/other.jsonld", {"@base": null}])", "", "other"},
      {"invalid after a remote context", R"(["$BASE/other.jsonld", {"@base": 5}])", "", "other"},
      {"before a remote context",
       R"([{"@base": "http://elsewhere.example/"}, "$BASE/with-base.jsonld"])",
       "http://elsewhere.example/", "t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [got, err] = parse(ctx_, local(c.localContext));
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(baseOf(got), withBase(c.wantBase, base()));
    EXPECT_TRUE(idOf(got, c.wantTerm).has_value());
  }
  expectUnchanged();
}

TEST_F(RemoteContext, AfterANullBaseOnlyAnAbsoluteReferenceLoads) {
  {
    auto [got, err] = parse(ctx_, local(R"([{"@base": null}, "$BASE/ctx.jsonld"])"));
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(idOf(got, "name"), "http://example.org/name");
    EXPECT_FALSE(baseOf(got).has_value());
    EXPECT_EQ(server_.count("/ctx.jsonld"), 1u);
  }
  {
    auto [got, err] = parse(ctx_, local(R"([{"@base": null}, "ctx.jsonld"])"));
    EXPECT_TRUE(err);
    EXPECT_TRUE(got.termDefinitions.empty());
    EXPECT_EQ(server_.paths().size(), 1u);
  }
  expectUnchanged();
}

// A local context applied again is answered from the thread's cache: the
// same definitions, the caller's own options; once released, it is
// processed afresh.
TEST(ContextCache, KeepsRepeatedContextsUntilReleased) {
  const Value local =
      json(R"({"p": {"@id": "http://ex/p", "@type": "@id"}, "@vocab": "http://v/"})");
  const Context active = freshContext("http://ex/doc");
  releaseThreadCaches();
  const auto key = detail::contextCacheKey(active, local);
  ASSERT_TRUE(key);
  EXPECT_FALSE(detail::findCachedContext(active, local, *key));
  // Kept on its second sighting.
  for (int round = 0; round < 2; ++round) ASSERT_FALSE(parse(active, local).error);
  std::optional<Context> kept = detail::findCachedContext(active, local, *key);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->options, active.options);
  auto [fresh, err] = parse(active, local);
  ASSERT_FALSE(err) << err.message();
  EXPECT_TRUE(deepEqual(definitionsOf(*kept), definitionsOf(fresh))) << show(definitionsOf(*kept));

  // Another base is another context.
  const Context elsewhere = freshContext("http://other/doc");
  if (auto otherKey = detail::contextCacheKey(elsewhere, local)) {
    EXPECT_FALSE(detail::findCachedContext(elsewhere, local, *otherKey));
  }

  releaseThreadCaches();
  EXPECT_FALSE(detail::findCachedContext(active, local, *key));
  // A remote context is never kept.
  EXPECT_FALSE(detail::contextCacheKey(active, Value("http://ex/ctx")));
}

// A loader over preloaded documents that counts its calls.
class CountingLoader final : public DocumentLoader {
 public:
  explicit CountingLoader(std::shared_ptr<const DocumentLoader> next) : next_(std::move(next)) {}
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override {
    ++calls;
    return next_->loadDocument(uri);
  }
  mutable std::atomic<int> calls{0};

 private:
  std::shared_ptr<const DocumentLoader> next_;
};

Context contextLoadingFrom(std::shared_ptr<const DocumentLoader> loader,
                           std::size_t maxRemoteContexts = Options().MaxRemoteContexts) {
  auto options = std::make_shared<Options>();
  options->Base = "http://doc.example/";
  options->DocumentLoader = std::move(loader);
  options->MaxRemoteContexts = maxRemoteContexts;
  Context ctx;
  ctx.init(options);
  return ctx;
}

// Contexts that name the same few contexts level under level would cost
// the product of their fan-outs; the bound on references stops them.
TEST(RemoteContexts, FanOutIsBounded) {
  auto preloaded = std::make_shared<PreloadedLoader>();
  constexpr int kFanOut = 8;
  constexpr int kLevels = 7;
  for (int level = 0; level < kLevels; ++level) {
    for (int i = 0; i < kFanOut; ++i) {
      std::string names;
      for (int j = 0; j < kFanOut && level + 1 < kLevels; ++j) {
        names +=
            "\"http://fan.example/" + std::to_string(level + 1) + "/" + std::to_string(j) + "\", ";
      }
      preloaded->preload(
          "http://fan.example/" + std::to_string(level) + "/" + std::to_string(i),
          json("{\"@context\": [" + names + "{\"t" + std::to_string(i) + "\": \"http://t/\"}]}"));
    }
  }
  auto counting = std::make_shared<CountingLoader>(preloaded);
  auto [ctx, err] = parse(contextLoadingFrom(counting, 1000), Value("http://fan.example/0/0"));
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("more than 1000 remote contexts to process"), std::string_view::npos)
      << err.message();
  EXPECT_LE(counting->calls.load(), 1000);

  // Within the bound, a shallower fan-out is processed in full.
  auto [small, smallErr] = parse(contextLoadingFrom(counting),
                                 Value("http://fan.example/" + std::to_string(kLevels - 3) + "/0"));
  ASSERT_FALSE(smallErr) << smallErr.message();
  EXPECT_TRUE(small.getTermDefinition("t7").second);
}

// Terms built on one another ("t1": "t0:x", "t2": "t1:x", ...) make IRIs
// whose total length grows with the square of the context's size: the
// definitions may take only a multiple of what the contexts hold.
TEST(ContextMemory, IsBoundedByTheSizeOfTheContext) {
  auto chain = [](int terms, const char* glue) {
    Object context = NewObject();
    context->append("t0", Value("http://ex/"));
    for (int i = 1; i < terms; ++i) {
      context->append("t" + std::to_string(i), Value("t" + std::to_string(i - 1) + glue));
    }
    return Value(context);
  };
  struct Case {
    const char* name;
    Value context;
    std::size_t growth;
    bool fails;
  };
  const Case cases[] = {
      {"a long chain", chain(20000, ":x"), 64, true},
      {"a long chain, unbounded", chain(3000, ":x"), 0, false},
      {"a short chain", chain(300, ":x"), 64, false},
      {"a short chain within the floor even at growth 1", chain(300, ":x"), 1, false},
      // Many terms on one prefix: their IRIs grow with the context.
      {"a large flat context",
       [] {
         Object context = NewObject();
         context->append("ex", Value("http://example.org/some/long/vocabulary/path/"));
         for (int i = 0; i < 50000; ++i) {
           context->append("term" + std::to_string(i), Value("ex:Term" + std::to_string(i)));
         }
         return Value(context);
       }(),
       64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = std::make_shared<Options>();
    options->MaxContextGrowth = c.growth;
    Context fresh;
    fresh.init(options);
    auto [ctx, err] = parse(fresh, c.context);
    if (!c.fails) {
      EXPECT_FALSE(err) << err.describe();
      continue;
    }
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find("term definitions of this context take more than"),
              std::string_view::npos)
        << err.describe();
    EXPECT_NE(err.message().find("Options::MaxContextGrowth"), std::string_view::npos);
  }
  // Across the contexts of an array, the allowance is what they hold
  // together: many small chains do not add up to more.
  Array contexts = NewArray();
  for (int k = 0; k < 200; ++k) {
    Object context = NewObject();
    for (int i = 0; i < 100; ++i) {
      const int n = k * 100 + i;
      context->append("t" + std::to_string(n), Value(n == 0 ? std::string("http://ex/")
                                                            : "t" + std::to_string(n - 1) + ":x"));
    }
    contexts->push_back(Value(context));
  }
  Context fresh;
  fresh.init(std::make_shared<Options>());
  auto [ctx, err] = parse(fresh, Value(contexts));
  EXPECT_TRUE(err);
}

// A remote context applied again to the same context, with the loader
// handing out the same documents, is answered from the kept result; any
// change that processing would notice gives the processed result instead.
TEST(RemoteContexts, KeptResultsAreExactlyWhatProcessingGives) {
  auto preloaded = std::make_shared<PreloadedLoader>();
  preloaded->preload("http://c.example/outer",
                     json(R"({"@context": ["inner", {"o": "http://o/"}]})"));
  preloaded->preload("http://c.example/inner", json(R"({"@context": {"i": "http://i/"}})"));
  const Context start = contextLoadingFrom(preloaded);
  releaseThreadCaches();

  Value firstDefinitions;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto [ctx, err] = parse(start, Value("http://c.example/outer"));
    ASSERT_FALSE(err) << err.message();
    if (round == 0) firstDefinitions = definitionsOf(ctx);
    EXPECT_TRUE(deepEqual(definitionsOf(ctx), firstDefinitions)) << show(definitionsOf(ctx));
    EXPECT_EQ(ctx.options, start.options);
  }
  // Kept by now.
  auto [outer, outerErr] = preloaded->loadDocument("http://c.example/outer");
  ASSERT_FALSE(outerErr);
  EXPECT_TRUE(detail::findRemoteContext(start, outer->document));

  // A context that leads back to itself through the kept one is still
  // recursive: "back" names "outer", whose kept result named "inner",
  // which is now "back" itself.
  auto cyclic = std::make_shared<PreloadedLoader>(preloaded);
  cyclic->preload("http://c.example/inner", json(R"({"@context": "back"})"));
  cyclic->preload("http://c.example/back", json(R"({"@context": "outer"})"));
  auto [loop, loopErr] = parse(contextLoadingFrom(cyclic), Value("http://c.example/back"));
  EXPECT_EQ(loopErr, RECURSIVE_CONTEXT_INCLUSION) << loopErr.message();

  // The same outer document with another inner one: processed afresh.
  auto changed = std::make_shared<PreloadedLoader>(preloaded);
  changed->preload("http://c.example/inner", json(R"({"@context": {"j": "http://j/"}})"));
  Context other = contextLoadingFrom(changed);
  for (int round = 0; round < 3; ++round) {
    auto [ctx, err] = parse(other, Value("http://c.example/outer"));
    ASSERT_FALSE(err) << err.message();
    EXPECT_FALSE(ctx.getTermDefinition("i").second);
    EXPECT_TRUE(ctx.getTermDefinition("j").second);
  }
  // A kept result is not reused where one of the contexts it loaded has
  // been named before it in the same array.
  preloaded->preload("http://c.example/empty", json(R"({"@context": {}})"));
  preloaded->preload("http://c.example/outer2",
                     json(R"({"@context": ["empty", {"o": "http://o/"}]})"));
  for (int round = 0; round < 3; ++round) {
    ASSERT_FALSE(parse(start, Value("http://c.example/outer2")).error);
  }
  auto [sibling, siblingErr] =
      parse(start, json(R"(["http://c.example/empty", "http://c.example/outer2"])"));
  EXPECT_EQ(siblingErr, RECURSIVE_CONTEXT_INCLUSION) << siblingErr.message();

  // And the bound still counts what a kept result stands for.
  auto [bounded, boundedErr] =
      parse(contextLoadingFrom(preloaded, 1), Value("http://c.example/outer"));
  EXPECT_TRUE(boundedErr);
  releaseThreadCaches();
}

// json-ld-1.0 mode refuses what only JSON-LD 1.1 says, rather than read it
// the 1.0 way and lose what it means: "@version", the context entries of
// 1.1, and the entries of 1.1 term definitions, each with how to switch.
TEST(ProcessingMode, JsonLd10RefusesWhatOnly11Says) {
  struct Case {
    const char* context;
    const Error* error;
    const char* detailStart;
  };
  const Case cases[] = {
      {R"({"@version": 1.1, "t": "http://ex/t"})", &PROCESSING_MODE_CONFLICT,
       "the context says \"@version\": "},
      {R"({"@import": "http://ex/ctx"})", &INVALID_CONTEXT_ENTRY, "\"@import\" is "},
      {R"({"@propagate": false})", &INVALID_CONTEXT_ENTRY, "\"@propagate\" is "},
      {R"({"@protected": true, "t": "http://ex/t"})", &INVALID_CONTEXT_ENTRY, "\"@protected\" is "},
      {R"({"@direction": "rtl"})", &INVALID_CONTEXT_ENTRY, "\"@direction\" is "},
      {R"({"t": {"@id": "http://ex/t", "@context": {"u": "http://ex/u"}}})",
       &INVALID_TERM_DEFINITION, "term \"t\": {\"@id\":\"http://ex/t\",\"@context\":"},
      {R"({"t": {"@id": "http://ex/t", "@index": "http://ex/i", "@container": "@index"}})",
       &INVALID_TERM_DEFINITION, "term \"t\": "},
      {R"({"t": {"@id": "http://ex/", "@prefix": true}})", &INVALID_TERM_DEFINITION,
       "term \"t\": "},
      {R"({"t": {"@id": "http://ex/t", "@direction": "ltr"}})", &INVALID_TERM_DEFINITION,
       "term \"t\": "},
      {R"({"t": {"@id": "http://ex/t", "@protected": true}})", &INVALID_TERM_DEFINITION,
       "term \"t\": "},
      {R"({"t": {"@id": "http://ex/t", "@nest": "n"}})", &INVALID_TERM_DEFINITION, "term \"t\": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    auto [ctx, err] = parse(freshContext(), json(c.context));
    EXPECT_EQ(err, *c.error) << err.describe();
    EXPECT_TRUE(err.detail().starts_with(c.detailStart)) << err.detail();
    EXPECT_TRUE(
        err.detail().ends_with("(--processing-mode json-ld-1.1, "
                               "processing_mode=\"json-ld-1.1\")"))
        << err.detail();
  }
}

// The processing mode is "json-ld-1.0" (or empty, the same) or
// "json-ld-1.1"; anything else fails before any work.
TEST(ProcessingMode, UnknownModesAreRefused) {
  for (const char* mode : {"", "json-ld-1.0", "json-ld-1.1", "1.1", "JSON-LD-1.0"}) {
    SCOPED_TRACE(mode);
    auto options = std::make_shared<Options>();
    options->ProcessingMode = mode;
    Context fresh;
    fresh.init(options);
    auto [ctx, err] = parse(fresh, json(R"({"t": "http://ex/t"})"));
    const bool known = std::string_view(mode).empty() || std::string_view(mode) == "json-ld-1.0" ||
                       std::string_view(mode) == "json-ld-1.1";
    if (known) {
      EXPECT_FALSE(err) << err.describe();
    } else {
      EXPECT_EQ(err, INVALID_PROCESSING_MODE);
    }
  }
}

// A failing definition says which term it was and what it said, built
// only once it has failed; of a chain of definitions, the one that failed
// names itself.
TEST(TermDefinitionErrors, NameTheTermAndItsValue) {
  struct Case {
    const char* context;
    const Error* error;
    const char* detail;
  };
  const Case cases[] = {
      {R"({"knows": {"@id": 5}})", &INVALID_IRI_MAPPING, R"(term "knows": {"@id":5})"},
      {R"({"a": "b:x", "b": {"@id": "http://ex/", "@type": 3}})", &INVALID_TYPE_MAPPING,
       R"(term "b": {"@id":"http://ex/","@type":3})"},
      {R"({"@id": "http://ex/id"})", &KEYWORD_REDEFINITION, R"(term "@id": "http://ex/id")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    auto [ctx, err] = parse(freshContext(), json(c.context));
    EXPECT_EQ(err, *c.error) << err.describe();
    EXPECT_EQ(err.message(), c.error->message());
    EXPECT_EQ(err.detail(), c.detail);
  }
  // A long value is cut short.
  const std::string longIri(1000, 'x');
  auto [ctx, err] = parse(freshContext(), json(R"({"t": {"@id": 5, "x": ")" + longIri + R"("}})"));
  EXPECT_EQ(err, INVALID_IRI_MAPPING);
  EXPECT_LT(err.detail().size(), 250u) << err.detail();
}

}  // namespace
}  // namespace orvid
