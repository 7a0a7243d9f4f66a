// Compaction, flattening and conversion to RDF undone: the benchmark
// generator's documents, compacted with their own context (with
// CompactArrays off and on), expand back to their expanded form; flattened,
// they flatten again to the same document; converted to RDF, they read
// back as their flattened form (without "@index", which RDF does not hold),
// and their canonical form is the same whatever the blank node labels and
// the order of the quads. fuzz/fuzz_compact.cpp
// checks the same on fuzzed documents, modulo the same differences (see there for why they are
// legitimate): each property's values compare as a multiset, since values of one property that
// compact under different terms or into a language or index map expand back term by term and key by
// key; and flattening a flattened document renames its blank nodes, consistently, in the order it
// meets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bench/generator.hpp"
#include "orvid/api.hpp"
#include "orvid/canonicalization.hpp"
#include "orvid/jsonUtils.hpp"
#include "orvid/rdfApi.hpp"
#include "orvid/rdfReader.hpp"
#include "orvid/utils.hpp"
#include "tests/documentComparison.hpp"
#include "tests/testSupport.hpp"

namespace orvid {
namespace {

using test::json;
using test::show;

using test::canonical;
using test::canonicalArray;
using test::Rules;

// Fails the test when the two expanded documents differ under `rules`,
// showing the first top-level nodes that differ.
void expectSameDocument(const Value& got, const Value& want, const Rules& rules) {
  if (canonicalArray(got, rules.nodesUnordered, rules) ==
      canonicalArray(want, rules.nodesUnordered, rules)) {
    return;
  }
  const Array& a = got.getArray();
  const Array& b = want.getArray();
  const std::size_t sizeA = a ? a->size() : 0;
  const std::size_t sizeB = b ? b->size() : 0;
  std::size_t i = 0;
  while (i < sizeA && i < sizeB && canonical((*a)[i], rules) == canonical((*b)[i], rules)) ++i;
  ADD_FAILURE() << "the documents differ at node " << i << " (of " << sizeA << " and " << sizeB
                << ")\ngot:\n"
                << (i < sizeA ? show((*a)[i]) : "(none)") << "\nwant:\n"
                << (i < sizeB ? show((*b)[i]) : "(none)");
}

// Fails the test unless `again` is `flattened` with its blank nodes
// renamed.
void expectSameUpToBlankNames(const Value& again, const Value& flattened) {
  std::string why;
  EXPECT_TRUE(test::sameUpToBlankNames(flattened, again, why)) << why;
}

// Whether a node of `flattened` has two list objects among the values of
// one property.
bool holdsTwoListsInOneProperty(const Value& flattened) {
  for (const Value& node : *flattened.getArray()) {
    for (const auto& [key, values] : *node.getObject()) {
      if (isKeyword(key) || !values.isArray() || !values.getArray()) continue;
      const auto& items = *values.getArray();
      if (std::count_if(items.begin(), items.end(), [](const Value& item) {
            return item.isObject() && item.getObject()->contains("@list");
          }) > 1) {
        return true;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------------------

struct Source {
  const char* name;
  std::function<std::vector<std::string>()> documents;
};

void PrintTo(const Source& source, std::ostream* out) { *out << source.name; }

// Small documents (their context alone takes about 8 KB), each size drawing
// from a seed of its own; lines of a stream, each with its own context;
// nodes with contexts of their own.
const Source kSources[] = {
    {"document12k", [] { return std::vector<std::string>{bench::generateDocument(12'000)}; }},
    {"document20k", [] { return std::vector<std::string>{bench::generateDocument(20'000)}; }},
    {"document50k", [] { return std::vector<std::string>{bench::generateDocument(50'000)}; }},
    {"embedded",
     [] { return std::vector<std::string>{bench::generateEmbeddedContextDocument(12)}; }},
    {"stream",
     [] {
       std::vector<std::string> lines;
       const std::string stream = bench::generateStream(24);
       std::string_view rest = stream;
       while (!rest.empty()) {
         const std::size_t end = std::min(rest.find('\n'), rest.size());
         lines.emplace_back(rest.substr(0, end));
         rest.remove_prefix(std::min(end + 1, rest.size()));
       }
       return lines;
     }},
};

class RoundTrip : public testing::TestWithParam<Source> {
 protected:
  static API api(bool compactArrays = false) {
    auto options = std::make_shared<Options>();
    options->CompactArrays = compactArrays;
    return API{options};
  }

  static Value contextOf(const Value& document) {
    const Value* context = document.isObject() ? document.getObject()->find("@context") : nullptr;
    return context ? *context : Value();
  }
};

TEST_P(RoundTrip, CompactedFormExpandsBack) {
  for (const std::string& text : GetParam().documents()) {
    const Value document = json(text);
    auto [expanded, err] = api().Expand(document);
    ASSERT_FALSE(err) << err.describe();
    ASSERT_FALSE(expanded->empty());
    for (bool compactArrays : {false, true}) {
      SCOPED_TRACE(compactArrays ? "CompactArrays" : "arrays kept");
      auto [compacted, compactErr] = api(compactArrays).Compact(document, contextOf(document));
      ASSERT_FALSE(compactErr) << compactErr.describe();
      auto [back, backErr] = api().Expand(Value(compacted));
      ASSERT_FALSE(backErr) << backErr.describe();
      expectSameDocument(Value(back), Value(expanded), Rules{});
    }
  }
}

TEST_P(RoundTrip, FlattenedFormFlattensToItself) {
  for (const std::string& text : GetParam().documents()) {
    const Value document = json(text);
    auto [flattened, err] = api().Flatten(document);
    ASSERT_FALSE(err) << err.describe();
    ASSERT_TRUE(flattened.isArray());
    ASSERT_FALSE(flattened.getArray()->empty());
    auto [again, againErr] = api().Flatten(flattened);
    ASSERT_FALSE(againErr) << againErr.describe();
    expectSameUpToBlankNames(again, flattened);

    // Compacted with the document's context, the same nodes come back;
    // unless nodes merged by "@id" gather two lists under one property,
    // which a list term cannot hold.
    auto [compacted, compactErr] = api(true).Flatten(document, contextOf(document));
    if (compactErr == COMPACTION_TO_LIST_OF_LISTS) {
      EXPECT_TRUE(holdsTwoListsInOneProperty(flattened)) << compactErr.describe();
      continue;
    }
    ASSERT_FALSE(compactErr) << compactErr.describe();
    auto [back, backErr] = api().Expand(compacted);
    ASSERT_FALSE(backErr) << backErr.describe();
    expectSameDocument(Value(back), flattened, Rules{});
  }
}

// `value` as RDF gives it back: without the "@index" entries and the
// properties without values that RDF has no place for, and with each number and boolean the literal
// it becomes (its lexical form and datatype), a string's xsd:string type left implicit.
Value asRdfReadsBack(const Value& value) {
  constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema#";
  if (const Array* items = value.asArray(); items && *items) {
    Array copy = NewArray((*items)->size());
    for (const Value& item : **items) copy->push_back(asRdfReadsBack(item));
    return Value(copy);
  }
  const Object* object = value.asObject();
  if (object == nullptr || !*object) return value;
  const Value* literal = (*object)->find("@value");
  if (literal != nullptr && (literal->isNumber() || literal->isBool())) {
    const SharedString* type = (*object)->findString("@type");
    std::string datatype = type ? type->str() : "";
    std::string lexical;
    if (literal->isBool()) {
      lexical = literal->getBool() ? "true" : "false";
      if (datatype.empty()) datatype = std::string(kXsd) + "boolean";
    } else {
      const double d = literal->numberAsDouble();
      const bool integral = d == static_cast<double>(static_cast<long long>(d)) &&
                            datatype != std::string(kXsd) + "double";
      lexical = integral ? std::to_string(static_cast<long long>(d)) : doubleLexicalForm(d);
      if (datatype.empty()) datatype = std::string(kXsd) + (integral ? "integer" : "double");
    }
    Object copy = NewObject(2);
    copy->append("@value", Value(lexical));
    copy->append("@type", Value(datatype));
    return Value(copy);
  }
  Object copy = NewObject((*object)->size());
  for (const auto& [key, inner] : **object) {
    if (key == "@index") continue;
    if (!isKeyword(key) && inner.isArray() && inner.getArray()->empty()) continue;
    if (key == "@type" && literal != nullptr && inner.isString() &&
        inner.getString() == std::string(kXsd) + "string") {
      continue;
    }
    copy->append(key, asRdfReadsBack(inner));
  }
  return Value(copy);
}

TEST_P(RoundTrip, RdfFormReadsBackAsTheFlattenedForm) {
  // With a base, the documents' relative identifiers are IRIs RDF can hold.
  auto options = std::make_shared<Options>();
  options->Base = "http://example.org/base/";
  const API withBase{options};
  auto nativeOptions = std::make_shared<Options>(*options);
  nativeOptions->UseNativeTypes = true;
  const API native{nativeOptions};
  for (const std::string& text : GetParam().documents()) {
    const Value document = json(text);
    auto [flattened, err] = withBase.Flatten(document);
    ASSERT_FALSE(err) << err.describe();
    auto [dataset, rdfErr] = withBase.ToRDF(document);
    ASSERT_FALSE(rdfErr) << rdfErr.describe();
    ASSERT_FALSE(dataset.empty());
    auto [back, backErr] = withBase.FromRDF(dataset);
    ASSERT_FALSE(backErr) << backErr.describe();
    expectSameUpToBlankNames(Value(back), asRdfReadsBack(flattened));
    // Through N-Quads text the dataset stays the same, labels and all.
    RdfDataset reread;
    const Error readErr = readRdf(toNQuads(dataset), reread);
    ASSERT_FALSE(readErr) << readErr.describe();
    EXPECT_EQ(toNQuads(reread), toNQuads(dataset));
    auto [rereadBack, rereadErr] = withBase.FromRDF(reread);
    ASSERT_FALSE(rereadErr);
    EXPECT_TRUE(deepEqual(Value(rereadBack), Value(back)));
    // Native types give numbers and booleans back as they were, except
    // where a datatype other than xsd:integer or xsd:double keeps them typed
    // strings: both sides agree once seen as literals.
    auto [nativeBack, nativeErr] = native.FromRDF(dataset);
    ASSERT_FALSE(nativeErr) << nativeErr.describe();
    expectSameUpToBlankNames(asRdfReadsBack(Value(nativeBack)), asRdfReadsBack(flattened));
  }
}

// `dataset` with its blank nodes relabelled and its quads in another
// order, both drawn from `seed`.
RdfDataset relabelled(const RdfDataset& dataset, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Quad> quads = dataset.quads();
  std::shuffle(quads.begin(), quads.end(), random);
  RdfDataset out;
  std::unordered_map<TermId, TermId> moved;
  auto move = [&](TermId id) -> TermId {
    if (id == kNoTerm) return id;
    auto found = moved.find(id);
    if (found != moved.end()) return found->second;
    const Term& term = dataset.term(id);
    TermId copy = kNoTerm;
    switch (term.kind) {
      case TermKind::IRI:
        copy = out.iri(term.value);
        break;
      case TermKind::BlankNode:
        copy = out.blankNode("r" + std::to_string(random()) + "x" + std::to_string(moved.size()));
        break;
      case TermKind::Literal:
        copy = out.literal(term.value, dataset.term(term.datatype).value, term.language);
        break;
    }
    moved.emplace(id, copy);
    return copy;
  };
  for (const Quad& quad : quads) {
    out.add(move(quad.subject), move(quad.predicate), move(quad.object), move(quad.graph));
  }
  return out;
}

TEST_P(RoundTrip, CanonicalFormIgnoresLabelsAndOrder) {
  auto options = std::make_shared<Options>();
  options->Base = "http://example.org/base/";
  const API withBase{options};
  unsigned seed = 1;
  for (const std::string& text : GetParam().documents()) {
    auto [dataset, err] = withBase.ToRDF(json(text));
    ASSERT_FALSE(err) << err.describe();
    auto [canonical, canonErr] = canonicalize(dataset);
    ASSERT_FALSE(canonErr) << canonErr.describe();
    for (int round = 0; round < 2; ++round) {
      auto [again, againErr] = canonicalize(relabelled(dataset, seed++));
      ASSERT_FALSE(againErr) << againErr.describe();
      EXPECT_EQ(again.nquads, canonical.nquads);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, RoundTrip, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orvid
