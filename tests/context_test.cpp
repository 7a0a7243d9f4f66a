#include "orvid/context.hpp"

#include <gtest/gtest.h>

#include "orvid/api.hpp"
#include "orvid/jsonUtils.hpp"

namespace orvid {
namespace {

Object parseObject(const char* text) {
  auto [v, err] = ParseJSON(text);
  EXPECT_FALSE(err) << err.message();
  return v.isObject() ? v.getObject() : Object{};
}

// A context with a few hand-made term definitions in the stored layout.
Context sampleContext() {
  Context ctx;
  ctx.init(std::make_shared<Options>());
  ctx.termDefinitions = parseObject(R"({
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
  EXPECT_TRUE(ctx.termDefinitions->empty());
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
  EXPECT_EQ(ctx.getLanguageMapping("untagged"), std::make_pair(std::string(), false));
  EXPECT_EQ(ctx.getLanguageMapping("undefined"), std::make_pair(std::string(), false));

  auto [definition, found] = ctx.getTermDefinition("plain");
  ASSERT_TRUE(found);
  EXPECT_EQ(definition, ctx.termDefinitions->find("plain")->getObject());  // not a copy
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
  EXPECT_TRUE(deepEqual(Value(copy.termDefinitions), Value(source.termDefinitions)));
  ASSERT_TRUE(copy.termDefinitions->find("nulled")->isNull());

  copy.termDefinitions->set("added", Value(NewObject()));
  copy.termDefinitions->find("plain")->getObject()->set("@container", "@set");
  copy.table->set("@language", "en");
  copy.inverse = NewObject();
  EXPECT_FALSE(source.termDefinitions->contains("added"));
  EXPECT_EQ(source.getContainer("plain"), "");
  EXPECT_FALSE(source.table->contains("@language"));

  source.termDefinitions->erase("list");
  EXPECT_EQ(copy.getContainer("list"), "@list");
}

TEST(Api, SharesTheCallersOptions) {
  auto options = std::make_shared<Options>();
  API api{options};
  api.Options->Base = "http://ex/";
  EXPECT_EQ(options->Base, "http://ex/");
}

}  // namespace
}  // namespace orvid
