/*
 * Exercises how a context stores its state: the table seeded by init, the term definitions behind
 * the accessors, and what a clone shares with its source. The fixtures parse JSON literals and
 * write the results straight into termDefinitions, so no context processing runs and the accessors
 * are tested on known stored entries. The term table is then driven through long chains of copies
 * beside a std::map that serves as the reference. A last test checks that an API object works on
 * the options record its caller passed in.
 */
#include "orvid/context.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "orvid/api.hpp"
#include "orvid/jsonUtils.hpp"

namespace orvid {
namespace {

// A parse error is recorded as a non-fatal failure, and anything but a JSON object yields an empty
// handle. Because define dereferences the result, its literals must be JSON objects.
Object parseObject(const char* text) {
  auto [v, err] = ParseJSON(text);
  EXPECT_FALSE(err) << err.message();
  return v.isObject() ? v.getObject() : Object{};
}

// Stores every entry of a JSON object as a term definition.
void define(Context& ctx, const char* definitions) {
  Object parsed = parseObject(definitions);
  for (const auto& [term, definition] : *parsed) {
    // A JSON null becomes a null definition under its term, so the term is present in the table
    // but defines nothing. That differs from a term that was never stored.
    ctx.termDefinitions.set(term, definition.isObject() ? definition.getObject() : nullptr);
  }
}

// A context with a few hand-made term definitions in the stored layout.
Context sampleContext() {
  Context ctx;
  ctx.init(std::make_shared<Options>());
  define(ctx, R"({
    "plain": {"@id": "http://ex/plain", "@reverse": false},
    "list": {"@id": "http://ex/list", "@reverse": false, "@container": "@list"},
    "typed": {"@id": "http://ex/typed", "@reverse": false, "@type": "@id"},
    "tagged": {"@id": "http://ex/tagged", "@reverse": false, "@language": "de"},
    "untagged": {"@id": "http://ex/untagged", "@reverse": false, "@language": null},
    "rev": {"@id": "http://ex/rev", "@reverse": true, "@container": "@set"},
    "nulled": null
  })");
  return ctx;
}

TEST(Context, InitSeedsTheBase) {
  auto options = std::make_shared<Options>();
  Context ctx;
  ctx.init(options);
  ASSERT_EQ(ctx.table->size(), 1u);
  EXPECT_EQ(ctx.table->find("@base")->getString(), "");
  EXPECT_TRUE(ctx.termDefinitions.empty());
  EXPECT_FALSE(ctx.inverse);
  EXPECT_EQ(ctx.options, options);

  options->Base = "http://ex/doc";
  ctx.init(options);
  EXPECT_EQ(ctx.table->find("@base")->getString(), "http://ex/doc");

  // Without options, the context still gets a record to read.
  Context bare;
  bare.init(nullptr);
  ASSERT_TRUE(bare.options);
  EXPECT_EQ(bare.table->find("@base")->getString(), "");
}

TEST(Context, Accessors) {
  Context ctx = sampleContext();
  struct Case {
    const char* property;
    const char* container;
    bool reverse;
  };
  // The keyword rows have no entry in the sample, so their containers must come from the accessor
  // itself: "@graph" answers "@set" while "@list" and "@type" answer themselves. A null definition
  // must read like an undefined term.
  const Case cases[] = {
      {"@graph", "@set", false}, {"@list", "@list", false}, {"@type", "@type", false},
      {"list", "@list", false},  {"plain", "", false},      {"undefined", "", false},
      {"nulled", "", false},     {"rev", "@set", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    EXPECT_EQ(ctx.getContainer(c.property), c.container);
    EXPECT_EQ(ctx.isReverseProperty(c.property), c.reverse);
  }

  EXPECT_EQ(ctx.getTypeMapping("typed"), std::make_pair(std::string("@id"), true));
  EXPECT_EQ(ctx.getTypeMapping("plain"), std::make_pair(std::string(), false));
  EXPECT_EQ(ctx.getTypeMapping("nulled"), std::make_pair(std::string(), false));
  EXPECT_EQ(ctx.getLanguageMapping("tagged"), std::make_pair(std::string("de"), true));
  // An explicit null language gives the same empty, false pair as an undefined term, so this
  // accessor does not tell the two apart.
  EXPECT_EQ(ctx.getLanguageMapping("untagged"), std::make_pair(std::string(), false));
  EXPECT_EQ(ctx.getLanguageMapping("undefined"), std::make_pair(std::string(), false));

  auto [definition, found] = ctx.getTermDefinition("plain");
  ASSERT_TRUE(found);
  EXPECT_EQ(definition, *ctx.termDefinitions.find("plain"));  // not a copy
  for (const char* term : {"nulled", "undefined"}) {
    auto [none, ok] = ctx.getTermDefinition(term);
    EXPECT_FALSE(ok) << term;
    EXPECT_FALSE(none) << term;
  }
}

TEST(Context, CloneIsIndependentButSharesOptions) {
  Context source = sampleContext();
  source.table->set("@vocab", "http://ex/v#");
  source.inverse = NewObject();  // stands for a built inverse context

  Context copy = source.clone();
  EXPECT_EQ(copy.options, source.options);
  EXPECT_FALSE(copy.inverse);
  EXPECT_TRUE(copy.isReverseProperty("rev"));
  EXPECT_TRUE(deepEqual(Value(copy.table), Value(source.table)));
  EXPECT_EQ(copy.termDefinitions.size(), source.termDefinitions.size());
  // Asserted before the next line dereferences the result of find. The null entry must survive
  // cloning as an entry instead of being dropped.
  ASSERT_TRUE(copy.termDefinitions.contains("nulled"));
  EXPECT_FALSE(*copy.termDefinitions.find("nulled"));

  define(copy, R"({"added": {"@id": "http://ex/added", "@reverse": false},
                   "plain": {"@id": "http://ex/other", "@reverse": false, "@container": "@set"}})");
  copy.termDefinitions.erase("rev");
  copy.table->set("@language", "en");
  copy.inverse = NewObject();
  EXPECT_FALSE(source.termDefinitions.contains("added"));
  EXPECT_EQ(source.getContainer("plain"), "");
  EXPECT_TRUE(source.isReverseProperty("rev"));
  EXPECT_FALSE(source.table->contains("@language"));
  EXPECT_EQ(copy.getContainer("plain"), "@set");
  EXPECT_FALSE(copy.isReverseProperty("rev"));

  // The other direction: erasing from the source must not reach the copy made earlier.
  source.termDefinitions.erase("list");
  EXPECT_EQ(copy.getContainer("list"), "@list");
  EXPECT_EQ(source.getContainer("list"), "");
}

// Copies share entries in layers; drive chains of copies through sets,
// erases and folds, past the point where layers are folded, against
// std::map.
TEST(TermDefinitions, CopiesStayIndependentAcrossLayers) {
  // The fixed seed repeats the same sequence of operations on each run, so a failing generation
  // can be reproduced.
  std::mt19937 rng(11);
  auto definition = [](int n) {
    Object o = NewObject();
    o->set("@id", Value(std::to_string(n).insert(0, "http://ex/")));
    return TermDefinition(o);
  };
  // Only 40 names, "t0" to "t39", so steps often hit a term that an earlier copy already set or
  // erased.
  auto term = [&] { return std::to_string(rng() % 40).insert(0, 1, 't'); };
  // Checks lookup and listing separately, since an erased or overridden entry could be hidden from
  // find yet still appear in entries. A negative number in the reference map stands for a null
  // definition.
  auto matches = [](const TermDefinitions& table, const std::map<std::string, int>& want) {
    if (table.size() != want.size() || table.entries().size() != want.size()) return false;
    for (const auto& [t, n] : want) {
      const TermDefinition* d = table.find(t);
      if (d == nullptr) return false;
      if (n < 0 ? static_cast<bool>(*d)
                : (!*d || (*d)->find("@id")->getString() != "http://ex/" + std::to_string(n))) {
        return false;
      }
    }
    for (const auto& [t, d] : table.entries()) {
      if (!want.count(std::string(t))) return false;
    }
    return true;
  };

  std::vector<std::pair<TermDefinitions, std::map<std::string, int>>> generations(1);
  for (int g = 0; g < 30; ++g) {
    // Copying the pair leaves the stored generation untouched by the steps below, which is what
    // the final loop relies on.
    auto [table, want] = generations.back();  // a copy of both
    for (int step = 0; step < 12; ++step) {
      std::string t = term();
      switch (rng() % 3) {
        case 0:
          // Both sides must agree on whether the term was there, including for a term that was
          // never set or is already erased.
          EXPECT_EQ(table.erase(t), want.erase(t) == 1);
          break;
        case 1:
          table.set(t, nullptr);
          want[t] = -1;
          break;
        default: {
          int n = static_cast<int>(rng() % 1000);
          table.set(t, definition(n));
          want[t] = n;
        }
      }
    }
    // Every other generation is folded into one layer: the same contents,
    // and later copies and changes still independent.
    if (g % 2 == 1) {
      table.fold();
      ASSERT_TRUE(matches(table, want)) << "folded generation " << g;
    }
    generations.emplace_back(std::move(table), std::move(want));
    // Every earlier generation is still exactly what it was.
    for (std::size_t i = 0; i < generations.size(); ++i) {
      ASSERT_TRUE(matches(generations[i].first, generations[i].second)) << "generation " << i;
    }
  }
}

TEST(Api, SharesTheCallersOptions) {
  auto options = std::make_shared<Options>();
  API api{options};
  // The write goes through the API's handle and is read back through the caller's, which fails if
  // the constructor copied the record.
  api.Options->Base = "http://ex/";
  EXPECT_EQ(options->Base, "http://ex/");
}

}  // namespace
}  // namespace orvid
