#include "orvid/flatteningApi.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvid/detail/deepStack.hpp"
#include "orvid/detail/textHash.hpp"

namespace orvid {
namespace {

// Documents up to this deep are walked on the caller's stack; a deeper one
// again on a thread with a deep stack. Expanded documents are up to about
// twice as deep as the deepest the JSON reader accepts (every property
// value becomes an array), and all of them are walked.
constexpr std::size_t kShallowDepth = 512;
constexpr std::size_t kMaxDepth = 30000;

Error depthError(std::size_t bound) {
  return NewError("document nested more than " + std::to_string(bound) + " levels deep");
}

const Error& deeperThanThisStack() {
  static const Error kDeeper = depthError(kShallowDepth);
  return kDeeper;
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return detail::hashText(text); }
};

template <class T>
using TextMap = std::unordered_map<SharedString, T, TextHash, std::equal_to<>>;

// A hash that agrees with `deepEqual`: equal values hash alike. Objects
// hash as sets of entries; what lies deeper than a few levels is left out
// (equality decides there).
std::size_t hashValue(const Value& value, int depth = 0) {
  std::uint64_t h = static_cast<std::uint64_t>(value.kind()) * 0x9E3779B97F4A7C15u;
  switch (value.kind()) {
    case Value::Kind::Bool:
      return h ^ static_cast<std::uint64_t>(value.getBool());
    case Value::Kind::Double: {
      const double d = value.getDouble() == 0 ? 0.0 : value.getDouble();  // -0 == 0
      return h ^ std::bit_cast<std::uint64_t>(d);
    }
    case Value::Kind::Float: {
      const float f = value.getFloat() == 0 ? 0.0f : value.getFloat();
      return h ^ std::bit_cast<std::uint32_t>(f);
    }
    case Value::Kind::Int64:
      return h ^ static_cast<std::uint64_t>(value.getInt64());
    case Value::Kind::Int32:
      return h ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(value.getInt32()));
    case Value::Kind::String:
      return h ^ detail::hashText(value.getString());
    case Value::Kind::Array: {
      if (depth > 3 || !value.getArray()) return h;
      for (const Value& item : *value.getArray()) {
        h = (h ^ hashValue(item, depth + 1)) * 0xBF58476D1CE4E5B9u;
      }
      return h;
    }
    case Value::Kind::Object: {
      if (depth > 3 || !value.getObject()) return h;
      std::uint64_t sum = 0;  // entries in any order
      for (const auto& entry : *value.getObject()) {
        sum +=
            (detail::hashText(entry.key) * 0x94D049BB133111EBu) ^ hashValue(entry.value, depth + 1);
      }
      return h ^ sum;
    }
    default:
      return h;
  }
}

// Values gathered under one property of one node, each kept once. Arrays
// of a few values are searched; past that, an index by hash keeps adding a
// value at constant cost however many there are.
class UniqueValues {
 public:
  void add(const Array& items, Value value) {
    ArrayItems& list = *items;
    if (list.size() < kIndexFrom) {
      for (const Value& existing : list) {
        if (deepEqual(existing, value)) return;
      }
      list.push_back(std::move(value));
      return;
    }
    Index& index = indexes_[&list];
    if (index.empty()) {
      for (std::uint32_t i = 0; i < list.size(); ++i) index.emplace(hashValue(list[i]), i);
    }
    const std::size_t hash = hashValue(value);
    auto [first, last] = index.equal_range(hash);
    for (auto at = first; at != last; ++at) {
      if (deepEqual(list[at->second], value)) return;
    }
    index.emplace(hash, static_cast<std::uint32_t>(list.size()));
    list.push_back(std::move(value));
  }

 private:
  static constexpr std::size_t kIndexFrom = 16;
  using Index = std::unordered_multimap<std::size_t, std::uint32_t>;
  std::unordered_map<const ArrayItems*, Index> indexes_;
};

Object nodeReference(const SharedString& id) {
  Object reference = NewObject(1);
  reference->append("@id", Value(id));
  return reference;
}

// The node map: per graph ("@default" and every named graph), per node
// identifier, the node with every value given to it anywhere.
class NodeMap {
 public:
  explicit NodeMap(std::size_t maxDepth) : maxDepth_(maxDepth) {}

  Error add(const Value& element) {
    TextMap<Object>& defaultGraph = graphs_[SharedString("@default")];
    return walk(element, defaultGraph, Subject{}, nullptr, nullptr, 0);
  }

  Array layOut() {
    TextMap<Object>& defaultGraph = graphs_.find(std::string_view("@default"))->second;
    for (auto& [name, graph] : graphs_) {
      if (name == "@default") continue;
      Object& entry = nodeIn(defaultGraph, name);
      entry->set("@graph", Value(sortedNodes(graph)));
    }
    return sortedNodes(defaultGraph);
  }

 private:
  // Whose property the element is a value of: no one, a node by its
  // identifier, or, for a reverse property, the node the element points
  // back to.
  struct Subject {
    const SharedString* id = nullptr;
    ObjectMap* node = nullptr;  // the node of `id`, in the graph walked
    bool reverse = false;
  };

  static Object& nodeIn(TextMap<Object>& graph, const SharedString& id) {
    auto [at, added] = graph.try_emplace(id);
    if (added) {
      at->second = NewObject();
      at->second->append("@id", Value(id));
    }
    return at->second;
  }

  // The values of `property` in `node`, made on first use.
  static Array valuesOf(ObjectMap& node, std::string_view property) {
    Value* values = node.find(property);
    if (values == nullptr) values = &node.append(SharedString(property), Value(NewArray()));
    return values->getArray();
  }

  // The node objects of a graph in identifier order, those that hold
  // nothing but their identifier left out.
  static Array sortedNodes(const TextMap<Object>& graph) {
    std::vector<const std::pair<const SharedString, Object>*> nodes;
    nodes.reserve(graph.size());
    for (const auto& entry : graph) {
      if (entry.second->size() > 1) nodes.push_back(&entry);
    }
    std::sort(nodes.begin(), nodes.end(),
              [](const auto* a, const auto* b) { return a->first.view() < b->first.view(); });
    Array result = NewArray(nodes.size());
    for (const auto* entry : nodes) result->push_back(Value(entry->second));
    return result;
  }

  // The new name of the blank node `id`: the next free one the first time
  // it is met, the same one after.
  SharedString rename(std::string_view id) {
    auto found = renamed_.find(id);
    if (found != renamed_.end()) return found->second;
    SharedString fresh = freshName();
    renamed_.emplace(SharedString(id), fresh);
    return fresh;
  }

  SharedString freshName() { return SharedString("_:b" + std::to_string(counter_++)); }

  SharedString renameIfBlank(const SharedString& id) {
    return isBlankNodeIdentifier(id) ? rename(id) : id;
  }

  Error walk(const Value& element, TextMap<Object>& graph, Subject subject,
             const SharedString* property, ArrayItems* list, std::size_t depth) {
    if (depth >= maxDepth_) {
      return maxDepth_ < kMaxDepth ? deeperThanThisStack() : depthError(kMaxDepth);
    }
    if (const Array* items = element.asArray()) {
      if (!*items) return {};
      for (const Value& item : **items) {
        if (Error err = walk(item, graph, subject, property, list, depth + 1)) return err;
      }
      return {};
    }
    const Object* object = element.asObject();
    if (object == nullptr || !*object) return {};  // not in expanded form
    const ObjectMap& map = **object;

    // The types, blank nodes among them renamed first.
    std::vector<Value> types;
    bool typesRenamed = false;
    if (const Value* type = map.find("@type")) {
      auto take = [&](const Value& t) {
        const SharedString* s = t.asString();
        if (s != nullptr && isBlankNodeIdentifier(*s)) {
          types.emplace_back(rename(*s));
          typesRenamed = true;
        } else {
          types.push_back(t);
        }
      };
      if (const Array* many = type->asArray()) {
        if (*many) {
          for (const Value& t : **many) take(t);
        }
      } else {
        take(*type);
      }
    }

    if (map.contains("@value")) {
      Value value = element;
      if (typesRenamed && types.size() == 1) {
        Object copy = NewObject(map.size());
        for (const auto& entry : map) {
          copy->append(entry.key, entry.key == "@type" ? types.front() : entry.value);
        }
        value = Value(std::move(copy));
      }
      if (list != nullptr) {
        list->push_back(std::move(value));
      } else if (subject.node != nullptr && !subject.reverse && property != nullptr) {
        unique_.add(valuesOf(*subject.node, *property), std::move(value));
      }
      return {};
    }

    if (const Value* items = map.find("@list")) {
      Object result = NewObject(1);
      Array listItems = NewArray();
      result->append("@list", Value(listItems));
      if (Error err = walk(*items, graph, subject, property, listItems.get(), depth + 1)) {
        return err;
      }
      if (subject.node != nullptr && !subject.reverse && property != nullptr) {
        valuesOf(*subject.node, *property)->push_back(Value(std::move(result)));
      }
      return {};
    }

    // A node object.
    const SharedString* given = map.findString("@id");
    const SharedString id = given ? renameIfBlank(*given) : freshName();
    // Handles stay valid as the graph grows.
    Object node = nodeIn(graph, id);

    if (subject.id != nullptr && property != nullptr) {
      if (subject.reverse) {
        unique_.add(valuesOf(*node, *property), Value(nodeReference(*subject.id)));
      } else if (list != nullptr) {
        list->push_back(Value(nodeReference(id)));
      } else {
        unique_.add(valuesOf(*subject.node, *property), Value(nodeReference(id)));
      }
    }

    if (map.contains("@type")) {
      Array nodeTypes = valuesOf(*node, "@type");
      for (Value& type : types) {
        if (std::find_if(nodeTypes->begin(), nodeTypes->end(), [&](const Value& existing) {
              return deepEqual(existing, type);
            }) == nodeTypes->end()) {
          nodeTypes->push_back(std::move(type));
        }
      }
    }

    if (const Value* index = map.find("@index")) {
      if (const Value* existing = node->find("@index")) {
        if (!deepEqual(*existing, *index)) {
          return CONFLICTING_INDEXES.withDetail("node \"" + id.str() + "\"");
        }
      } else {
        node->append("@index", *index);
      }
    }

    if (const Value* reverse = map.find("@reverse")) {
      if (const Object* reverseMap = reverse->asObject(); reverseMap && *reverseMap) {
        for (std::string_view key : sortedKeyViews(**reverseMap)) {
          const SharedString& reverseProperty = (*reverseMap)->findEntry(key)->key;
          const Value& values = *(*reverseMap)->find(key);
          if (Error err = walk(values, graph, Subject{&id, node.get(), true}, &reverseProperty,
                               nullptr, depth + 1)) {
            return err;
          }
        }
      }
    }

    if (const Value* inner = map.find("@graph")) {
      // Elements of an unordered map stay where they are as it grows.
      TextMap<Object>& named = graphs_[id];
      if (Error err = walk(*inner, named, Subject{}, nullptr, nullptr, depth + 1)) return err;
    }

    for (std::string_view key : sortedKeyViews(map)) {
      if (key == "@id" || key == "@type" || key == "@index" || key == "@reverse" ||
          key == "@graph") {
        continue;
      }
      const ObjectMap::Entry& entry = *map.findEntry(key);
      const SharedString name = renameIfBlank(entry.key);
      (void)valuesOf(*node, name);
      if (Error err = walk(entry.value, graph, Subject{&id, node.get(), false}, &name, nullptr,
                           depth + 1)) {
        return err;
      }
    }
    return {};
  }

  std::size_t maxDepth_;
  TextMap<TextMap<Object>> graphs_;
  TextMap<SharedString> renamed_;
  std::size_t counter_ = 0;
  UniqueValues unique_;
};

}  // namespace

Result<Array> flatten(const Value& expanded) {
  {
    NodeMap nodes(kShallowDepth);
    Error err = nodes.add(expanded);
    if (!err) return {nodes.layOut(), {}};
    if (err != deeperThanThisStack()) return {{}, err};
  }
  Result<Array> deep;
  const bool ran = detail::runOnDeepStack([&] {
    NodeMap nodes(kMaxDepth);
    if (Error err = nodes.add(expanded)) {
      deep.error = err;
    } else {
      deep.value = nodes.layOut();
    }
  });
  if (!ran) return {{}, detail::noDeepStack(depthError(kShallowDepth))};
  return deep;
}

}  // namespace orvid
