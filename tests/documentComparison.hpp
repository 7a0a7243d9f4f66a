// Comparing expanded documents up to what a round trip through compaction
// or flattening may legitimately change: the values of a property as a
// multiset, the nodes of a graph as a multiset, and the names of blank
// nodes. Shared by the round-trip test and the compaction fuzz target.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvid/jsonUtils.hpp"
#include "orvid/utils.hpp"

namespace orvid::test {

// Rounds of refining blank node descriptions by their neighbours'.
inline constexpr std::size_t kMaxRefinements = 12;

// `value` as JSON text, or why it cannot be written.
inline std::string text(const Value& value) {
  auto [out, err] = WriteJSON(value);
  return err ? "(not writable: " + std::string(err.message()) + ")" : out;
}

inline std::string jsonString(std::string_view s) { return text(Value(s)); }

// ---------------------------------------------------------------------------
// Comparison
//
// A document is compared through a canonical text of it: objects with
// their entries sorted by key, scalars tagged with their kind, and the
// arrays the rules name sorted.

struct Rules {
  // The values of each property (of "@reverse" maps too) as a multiset.
  bool propertyValuesUnordered = true;
  // The nodes of the top level and of every "@graph" as a multiset.
  bool nodesUnordered = false;
  // Renames blank node identifiers; they are kept when unset.
  std::function<std::string(std::string_view)> rename;
};

inline std::string canonical(const Value& value, const Rules& rules);

inline std::string label(std::string_view iri, const Rules& rules) {
  return rules.rename && isBlankNodeIdentifier(iri) ? rules.rename(iri) : std::string(iri);
}

inline std::string canonicalArray(const Value& value, bool unordered, const Rules& rules) {
  const Array* items = value.asArray();
  if (!items) return canonical(value, rules);
  std::vector<std::string> parts;
  if (*items) {
    for (const Value& item : **items) parts.push_back(canonical(item, rules));
  }
  if (unordered) std::sort(parts.begin(), parts.end());
  std::string out = "[";
  for (const std::string& part : parts) out += part + ",";
  return out + "]";
}

inline std::string canonicalTypes(const Value& types, const Rules& rules) {
  if (const SharedString* type = types.asString()) return jsonString(label(*type, rules));
  const Array* items = types.asArray();
  if (!items || !*items) return canonical(types, rules);
  std::string out = "[";
  for (const Value& type : **items) {
    const SharedString* s = type.asString();
    out += (s ? jsonString(label(*s, rules)) : canonical(type, rules)) + ",";
  }
  return out + "]";
}

inline std::string canonicalObject(const ObjectMap& object, const Rules& rules) {
  const bool isValue = object.contains("@value");
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& entry : object) {
    std::string key = entry.key.str();
    std::string part;
    if (!isKeyword(key)) {
      key = label(key, rules);
      part = canonicalArray(entry.value, rules.propertyValuesUnordered, rules);
    } else if (key == "@id" && !isValue && entry.value.isString()) {
      part = jsonString(label(entry.value.getString(), rules));
    } else if (key == "@type") {
      part = canonicalTypes(entry.value, rules);
    } else if (key == "@graph") {
      // Expansion leaves a "@graph" of one node without an array;
      // compaction lists it, which reads back as an array of it.
      part = entry.value.isArray() ? canonicalArray(entry.value, rules.nodesUnordered, rules)
                                   : "[" + canonical(entry.value, rules) + ",]";
    } else if (key == "@list") {
      part = canonicalArray(entry.value, false, rules);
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

inline std::string canonical(const Value& value, const Rules& rules) {
  if (const Object* object = value.asObject()) {
    return *object ? canonicalObject(**object, rules) : "{}";
  }
  if (value.isArray()) return canonicalArray(value, false, rules);
  // The kind too: an Int64 1 is not the Double 1.
  return std::to_string(static_cast<int>(value.kind())) + text(value);
}

// The canonical text of an expanded document: an array of nodes.
inline std::string canonicalDocument(const Value& expanded, const Rules& rules) {
  return canonicalArray(expanded, rules.nodesUnordered, rules);
}

// `expanded` with every graph that holds one node of "@included" alone
// read as the graph of the included nodes. A graph of several nodes under
// a term whose container is "@graph" alone compacts to such a node (an
// object with no room for several nodes but "@included"), so in json-ld-1.1
// mode it expands back to a graph of one blank node that includes them;
// the two are the same document for the round trips.
inline Value withIncludedGraphsOpened(const Value& expanded) {
  if (const Array* items = expanded.asArray(); items && *items) {
    Array out = NewArray();
    for (const Value& item : **items) out->push_back(withIncludedGraphsOpened(item));
    return Value(out);
  }
  const Object* object = expanded.asObject();
  if (!object || !*object) return expanded;
  Object out = NewObject();
  for (const auto& entry : **object) {
    Value value = withIncludedGraphsOpened(entry.value);
    if (entry.key == "@graph") {
      const Array* nodes = value.asArray();
      const Object* lone =
          nodes && *nodes && (*nodes)->size() == 1 ? (**nodes)[0].asObject() : nullptr;
      if (lone && *lone && (*lone)->size() == 1) {
        if (const Value* included = (*lone)->find("@included"); included && included->isArray())
          value = *included;
      }
    }
    out->append(entry.key, std::move(value));
  }
  return Value(out);
}

// ---------------------------------------------------------------------------
// Blank nodes of a flattened document
//
// Flattening a flattened document renames its blank nodes; the two must
// be the same document up to that renaming. The renaming is found by
// describing each blank node by the nodes that carry its identifier, with
// the other blank nodes in them described by the previous round, until the
// descriptions stop telling more nodes apart. Blank nodes that no
// description tells apart (nodes alike in every way, or identifiers used
// only as properties or types) leave the renaming open; the documents are
// then compared with every blank node replaced by its description, which
// any renaming keeps.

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

// Whether `again` is `flattened` with its blank nodes renamed; `why` says
// how it is not.
inline bool sameUpToBlankNames(const Value& flattened, const Value& again, std::string& why) {
  BlankNodes first(flattened);
  BlankNodes second(again);
  std::size_t distinct = 0;
  for (std::size_t round = 0; round < kMaxRefinements; ++round) {
    const std::size_t a = first.refine();
    const std::size_t b = second.refine();
    if (a != b) break;
    if (a == distinct) break;
    distinct = a;
  }
  if (first.colourSet() != second.colourSet()) {
    why = "the blank nodes are not alike";
    return false;
  }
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
  if (canonicalDocument(flattened, renamed) == canonicalDocument(again, kept)) return true;
  why = "the documents differ beyond the names of blank nodes";
  return false;
}

}  // namespace orvid::test
