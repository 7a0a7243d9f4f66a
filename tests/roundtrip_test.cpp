// Compaction and flattening undone: the benchmark generator's documents,
// compacted with their own context (with CompactArrays off and on), expand
// back to their expanded form, and flattened, flatten again to the same
// document. fuzz/fuzz_compact.cpp checks the same on fuzzed documents,
// modulo the same differences (see there for why they are legitimate):
// each property's values compare as a multiset, since values of one
// property that compact under different terms or into a language or index
// map expand back term by term and key by key; and flattening a flattened
// document renames its blank nodes, consistently, in the order it meets
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bench/generator.hpp"
#include "orvid/api.hpp"
#include "orvid/jsonUtils.hpp"
#include "orvid/utils.hpp"
#include "tests/testSupport.hpp"

namespace orvid {
namespace {

using test::json;
using test::show;

// ---------------------------------------------------------------------------
// Comparison through a canonical text: object entries sorted by key,
// scalars tagged with their kind, the arrays the rules name sorted.

struct Rules {
  bool propertyValuesUnordered = true;
  // The nodes of the top level and of every "@graph".
  bool nodesUnordered = false;
  // Renames blank node identifiers; kept when unset.
  std::function<std::string(std::string_view)> rename;
};

std::string canonical(const Value& value, const Rules& rules);

std::string jsonString(std::string_view s) { return WriteJSON(Value(s)).value; }

std::string label(std::string_view iri, const Rules& rules) {
  return rules.rename && isBlankNodeIdentifier(iri) ? rules.rename(iri) : std::string(iri);
}

std::string canonicalArray(const Value& value, bool unordered, const Rules& rules) {
  if (!value.isArray()) return canonical(value, rules);
  std::vector<std::string> parts;
  if (const Array& items = value.getArray()) {
    for (const Value& item : *items) parts.push_back(canonical(item, rules));
  }
  if (unordered) std::sort(parts.begin(), parts.end());
  std::string out = "[";
  for (const std::string& part : parts) out += part + ",";
  return out + "]";
}

std::string canonicalObject(const ObjectMap& object, const Rules& rules) {
  const bool isValue = object.contains("@value");
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& entry : object) {
    std::string key = entry.key.str();
    std::string part;
    if (!isKeyword(key)) {
      key = label(key, rules);
      part = canonicalArray(entry.value, rules.propertyValuesUnordered, rules);
    } else if ((key == "@id" && !isValue) || key == "@type") {
      if (entry.value.isString()) {
        part = jsonString(label(entry.value.getString(), rules));
      } else if (entry.value.isArray() && entry.value.getArray()) {
        for (const Value& item : *entry.value.getArray()) {
          part += (item.isString() ? jsonString(label(item.getString(), rules))
                                   : canonical(item, rules)) +
                  ",";
        }
        part = "[" + part + "]";
      } else {
        part = canonical(entry.value, rules);
      }
    } else if (key == "@graph") {
      // Expansion leaves a "@graph" of one node without an array;
      // compaction lists it, which reads back as an array of it.
      part = entry.value.isArray() ? canonicalArray(entry.value, rules.nodesUnordered, rules)
                                   : "[" + canonical(entry.value, rules) + ",]";
    } else {
      // "@reverse" maps come here too: their keys are properties.
      part = canonical(entry.value, rules);
    }
    entries.emplace_back(jsonString(key), std::move(part));
  }
  std::sort(entries.begin(), entries.end());
  std::string out = "{";
  for (const auto& [key, part] : entries) out += key + ":" + part + ",";
  return out + "}";
}

std::string canonical(const Value& value, const Rules& rules) {
  if (const Object* object = value.asObject()) {
    return *object ? canonicalObject(**object, rules) : "{}";
  }
  if (value.isArray()) return canonicalArray(value, false, rules);
  return std::to_string(static_cast<int>(value.kind())) + WriteJSON(value).value;
}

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

// ---------------------------------------------------------------------------
// Blank nodes of a flattened document, described by the nodes that carry
// their identifier with the other blank nodes described by the round
// before, until the descriptions tell no more of them apart. When every
// blank node is told apart, the descriptions give the renaming; otherwise
// the documents are compared with each blank node replaced by its
// description, which any renaming keeps.

class BlankNodes {
 public:
  explicit BlankNodes(const Value& flattened) {
    Rules collect;
    collect.rename = [this](std::string_view id) {
      colours_.emplace(std::string(id), std::string());
      return std::string(id);
    };
    canonicalArray(flattened, false, collect);
    const Array* nodes = flattened.asArray();
    if (!nodes || !*nodes) return;
    for (const Value& node : **nodes) {
      const Object* object = node.asObject();
      if (!object || !*object) continue;
      const std::string graph = idOf(**object);
      nodes_.emplace_back("", object->get());
      const Value* inner = (*object)->find("@graph");
      if (!inner || !inner->isArray() || !inner->getArray()) continue;
      for (const Value& member : *inner->getArray()) {
        if (member.isObject() && member.getObject())
          nodes_.emplace_back(graph, member.getObject().get());
      }
    }
  }

  // One round of refinement; returns the number of distinct descriptions.
  std::size_t refine() {
    // Graphs list their nodes in the order of their names, which a renaming
    // changes: their nodes are described as a set.
    Rules current;
    current.nodesUnordered = true;
    current.rename = [this](std::string_view id) { return "_:" + colours_.at(std::string(id)); };
    // Each blank node is described by the nodes that carry its identifier
    // (itself named "self" there) and by where other nodes name it.
    std::unordered_map<std::string, std::vector<std::string>> parts;
    for (const auto& [graph, node] : nodes_) {
      const std::string id = idOf(*node);
      if (isBlankNodeIdentifier(id)) {
        Rules rules = current;
        rules.rename = [&](std::string_view other) {
          return other == id ? std::string("_:self") : current.rename(other);
        };
        parts[id].push_back("node|" + label(graph, rules) + "|" + canonicalObject(*node, rules));
      }
      const std::string from = label(graph, current) + "|" + label(id, current);
      for (const auto& entry : *node) {
        if (entry.key == "@type")
          forEachBlank(entry.value,
                       [&](const std::string& type) { parts[type].push_back("type|" + from); });
        if (isKeyword(entry.key) || !entry.value.isArray() || !entry.value.getArray()) continue;
        if (isBlankNodeIdentifier(entry.key)) parts[entry.key.str()].push_back("property|" + from);
        for (const Value& item : *entry.value.getArray()) {
          named(item, from + "|" + label(entry.key, current), parts);
        }
      }
    }
    std::unordered_map<std::string, std::string> next;
    for (const auto& [id, colour] : colours_) {
      std::vector<std::string>& described = parts[id];
      std::sort(described.begin(), described.end());
      std::string description = colour;
      for (const std::string& part : described) description += "\n" + part;
      next[id] = std::to_string(std::hash<std::string>{}(description));
    }
    colours_ = std::move(next);
    std::unordered_set<std::string> distinct;
    for (const auto& [id, colour] : colours_) distinct.insert(colour);
    return distinct.size();
  }

  std::multiset<std::string> colourSet() const {
    std::multiset<std::string> out;
    for (const auto& [id, colour] : colours_) out.insert(colour);
    return out;
  }

  const std::unordered_map<std::string, std::string>& colours() const { return colours_; }

 private:
  static std::string idOf(const ObjectMap& node) {
    const SharedString* id = node.findString("@id");
    return id ? id->str() : std::string();
  }

  template <class Visit>
  static void forEachBlank(const Value& types, Visit visit) {
    if (types.isString() && isBlankNodeIdentifier(types.getString()))
      visit(types.getString().str());
    if (!types.isArray() || !types.getArray()) return;
    for (const Value& type : *types.getArray()) forEachBlank(type, visit);
  }

  // Records where `item`, a value of a property, names blank nodes: as a
  // node reference, a datatype, or an item of a list (with its position).
  void named(const Value& item, const std::string& via,
             std::unordered_map<std::string, std::vector<std::string>>& parts) {
    const Object* object = item.asObject();
    if (!object || !*object) return;
    if ((*object)->contains("@value")) {
      if (const Value* type = (*object)->find("@type")) {
        forEachBlank(*type, [&](const std::string& id) { parts[id].push_back("datatype|" + via); });
      }
    } else if (const Value* list = (*object)->find("@list")) {
      if (!list->isArray() || !list->getArray()) return;
      std::size_t position = 0;
      for (const Value& member : *list->getArray()) {
        named(member, via + "|" + std::to_string(position++), parts);
      }
    } else if (const std::string id = idOf(**object); isBlankNodeIdentifier(id)) {
      parts[id].push_back("reference|" + via);
    }
  }

  std::unordered_map<std::string, std::string> colours_;
  // Every node with the name of its graph ("" for the default graph).
  std::vector<std::pair<std::string, const ObjectMap*>> nodes_;
};

void expectSameUpToBlankNames(const Value& again, const Value& flattened) {
  BlankNodes first(flattened);
  BlankNodes second(again);
  std::size_t distinct = 0;
  for (int round = 0; round < 12; ++round) {
    const std::size_t a = first.refine();
    if (a != second.refine() || a == distinct) break;
    distinct = a;
  }
  ASSERT_EQ(first.colourSet(), second.colourSet()) << "the blank nodes are not alike";
  std::unordered_map<std::string, std::string> byColour;
  for (const auto& [id, colour] : second.colours()) byColour[colour] = id;
  Rules renamed;
  Rules kept;
  renamed.nodesUnordered = kept.nodesUnordered = true;
  if (byColour.size() == second.colours().size()) {
    // Every blank node told apart: equal once renamed, values in order.
    renamed.propertyValuesUnordered = kept.propertyValuesUnordered = false;
    renamed.rename = [&](std::string_view id) {
      return byColour.at(first.colours().at(std::string(id)));
    };
  } else {
    renamed.rename = [&](std::string_view id) {
      return "_:" + first.colours().at(std::string(id));
    };
    kept.rename = [&](std::string_view id) { return "_:" + second.colours().at(std::string(id)); };
  }
  EXPECT_EQ(canonicalArray(flattened, true, renamed), canonicalArray(again, true, kept))
      << "the documents differ beyond the names of blank nodes";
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

INSTANTIATE_TEST_SUITE_P(Generated, RoundTrip, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orvid
