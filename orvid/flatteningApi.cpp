#include "orvid/flatteningApi.hpp"

#include <algorithm>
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
#include "orvid/detail/uniqueValues.hpp"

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

template <class T>
using TextMap = detail::TextMap<T>;

using detail::hashValue;
using detail::UniqueValues;

// Value objects met recently, so that a value that recurs across the
// document (a status, a flag, a language-tagged word) is held once in the
// node map rather than once per node: a table of recent values by hash, a
// newer value taking the slot of an older one. Bounded whatever the
// document holds.
class RecentValues {
 public:
  // `value` itself, or an equal value met before.
  Value intern(Value value) {
    if (slots_.empty()) slots_.resize(kSlots);
    const std::size_t hash = hashValue(value);
    Slot& slot = slots_[hash & (kSlots - 1)];
    if (slot.hash == hash && !slot.value.isNull() && deepEqual(slot.value, value)) {
      return slot.value;
    }
    slot.hash = hash;
    slot.value = value;
    return value;
  }

 private:
  static constexpr std::size_t kSlots = std::size_t{1} << 16;
  struct Slot {
    std::size_t hash = 0;
    Value value;
  };
  std::vector<Slot> slots_;
};

Object nodeReference(const SharedString& id) {
  Object reference = NewObject(1);
  reference->append("@id", Value(id));
  return reference;
}

}  // namespace

// The nodes of one graph by identifier: open addressing over slots of a
// hash and a node, the identifier being the node's own first entry. A
// lookup touches one slot and, on a match of the whole hash, the node it
// is about to be used with anyway.
class NodeTable {
 public:
  // The node of `id`, made with room for `entries` (its "@id" first) when
  // there is none yet.
  Object nodeFor(const SharedString& id, std::size_t entries) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const std::uint64_t hash = detail::hashText(id);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (!slot.node) {
        slot.hash = hash;
        slot.node = NewObject(entries);
        slot.node->append("@id", Value(id));
        ++count_;
        return slot.node;
      }
      if (slot.hash == hash && slot.node->begin()->value.getString() == id) return slot.node;
    }
  }

  std::size_t size() const noexcept { return count_; }
  void clear() noexcept {
    slots_.clear();
    count_ = 0;
  }
  template <class Visit>
  void forEach(Visit&& visit) const {
    for (const Slot& slot : slots_) {
      if (slot.node) visit(slot.node);
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    Object node;
  };

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(std::max<std::size_t>(16, old.size() * 2));
    const std::size_t mask = slots_.size() - 1;
    for (Slot& slot : old) {
      if (!slot.node) continue;
      std::size_t at = slot.hash & mask;
      while (slots_[at].node) at = (at + 1) & mask;
      slots_[at] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// The node map: per graph ("@default" and every named graph), per node
// identifier, the node with every value given to it anywhere.
class NodeMap {
 public:
  NodeMap() : defaultGraph_(graphs_[SharedString("@default")]) {}

  // Walks `element` on this stack when it is shallow enough for it, else on
  // a thread with a deep stack.
  Error add(const Value& element) {
    const std::size_t shallow = detail::shallowDepth(kShallowDepth);
    if (detail::depthOf(element, shallow) < shallow) {
      return walk(element, defaultGraph_, Subject{}, nullptr, nullptr, 0);
    }
    Error err;
    if (!detail::runOnDeepStack(
            [&] { err = walk(element, defaultGraph_, Subject{}, nullptr, nullptr, 0); })) {
      return detail::noDeepStack(depthError(kShallowDepth));
    }
    return err;
  }

  Array layOut() {
    for (auto& [name, graph] : graphs_) {
      if (&graph == &defaultGraph_) continue;
      Object entry = nodeIn(defaultGraph_, name);
      entry->set("@graph", Value(sortedNodes(graph)));
      graph.clear();
    }
    Array nodes = sortedNodes(defaultGraph_);
    // From here the nodes belong to the result alone, so that a caller can
    // free each as soon as it is done with it.
    defaultGraph_.clear();
    renamed_.clear();
    unique_ = UniqueValues();
    values_ = RecentValues();
    return nodes;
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

  // The node of `id`, made with room for `entries` on first use.
  static Object nodeIn(NodeTable& graph, const SharedString& id, std::size_t entries = 4) {
    return graph.nodeFor(id, entries);
  }

  // The values of `property` in `node`, made on first use.
  // Made with room for `room` values: storage outgrown is not reused. An
  // array taken over from the document is copied before it changes, while
  // the document still holds it too.
  static Array valuesOf(ObjectMap& node, std::string_view property, std::size_t room = 1) {
    Value* values = node.find(property);
    if (values == nullptr) values = &node.append(SharedString(property), Value(NewArray(room)));
    const Array& array = values->getArray();
    if (array.use_count() > 1) {
      Array own = NewArray(array->size() + 1);
      for (const Value& item : *array) own->push_back(item);
      *values = Value(std::move(own));
    }
    return values->getArray();
  }

  // Whether the values of a property can go into a node as the document's
  // own array: one value object, when the node has no values there yet
  // (most nodes appear once, with one value per property).
  static bool borrowable(const ObjectMap& node, std::string_view property, const Value& values) {
    const Array* array = values.asArray();
    if (array == nullptr || !*array || (*array)->size() != 1) return false;
    const Object* value = (*array)->front().asObject();
    if (value == nullptr || !*value || !(*value)->contains("@value")) return false;
    const SharedString* type = (*value)->findString("@type");
    return (type == nullptr || !isBlankNodeIdentifier(*type)) && !node.contains(property);
  }

  // The node objects of a graph in identifier order, those that hold
  // nothing but their identifier left out.
  static Array sortedNodes(const NodeTable& graph) {
    struct Entry {
      std::uint64_t key;  // eight bytes of the identifier past the common part
      std::string_view id;
      const Object* node;
    };
    std::vector<Entry> nodes;
    nodes.reserve(graph.size());
    graph.forEach([&](const Object& node) {
      if (node->size() > 1) nodes.push_back({0, node->begin()->value.getString().view(), &node});
    });
    // Identifiers share long beginnings (a host, a path): comparing eight
    // bytes past what they all share settles most comparisons in one step.
    std::size_t common = nodes.empty() ? 0 : nodes.front().id.size();
    for (const Entry& entry : nodes) {
      const std::string_view first = nodes.front().id;
      std::size_t n = 0;
      while (n < common && n < entry.id.size() && entry.id[n] == first[n]) ++n;
      common = n;
    }
    for (Entry& entry : nodes) {
      std::uint64_t key = 0;
      for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t at = common + i;
        const auto byte = at < entry.id.size() ? static_cast<unsigned char>(entry.id[at]) : 0;
        key = (key << 8) | byte;
      }
      entry.key = key;
    }
    std::sort(nodes.begin(), nodes.end(), [common](const Entry& a, const Entry& b) {
      if (a.key != b.key) return a.key < b.key;
      return a.id.substr(common) < b.id.substr(common);
    });
    Array result = NewArray(nodes.size());
    for (const Entry& entry : nodes) result->push_back(Value(*entry.node));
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

  Error walk(const Value& element, NodeTable& graph, Subject subject, const SharedString* property,
             ArrayItems* list, std::size_t depth) {
    if (depth >= kMaxDepth) return depthError(kMaxDepth);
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
      value = values_.intern(std::move(value));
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
    Object node = nodeIn(graph, id, map.size() + 1);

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
      Array nodeTypes = valuesOf(*node, "@type", types.size());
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
          // Renamed like a property of the node, so that both name one.
          const SharedString reverseProperty = renameIfBlank((*reverseMap)->findEntry(key)->key);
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
      NodeTable& named = graphs_[id];
      if (Error err = walk(*inner, named, Subject{}, nullptr, nullptr, depth + 1)) return err;
    }

    if (const Value* included = map.find("@included")) {
      // Nodes stated beside this one, with no link to it.
      if (Error err = walk(*included, graph, Subject{}, nullptr, nullptr, depth + 1)) return err;
    }

    for (std::string_view key : sortedKeyViews(map)) {
      if (key == "@id" || key == "@type" || key == "@index" || key == "@reverse" ||
          key == "@graph" || key == "@included") {
        continue;
      }
      const ObjectMap::Entry& entry = *map.findEntry(key);
      if (isKeyword(key) || key == "@direction") {
        // Any other keyword a node was left holding ("@language", or
        // json-ld-1.1's "@direction") is no property: it stays with the
        // node as it is.
        if (!node->contains(key)) node->append(entry.key, entry.value);
        continue;
      }
      const SharedString name = renameIfBlank(entry.key);
      if (borrowable(*node, name, entry.value)) {
        // A value met before is held once; else the document's own array.
        const Value& only = entry.value.getArray()->front();
        const Value kept = values_.intern(only);
        if (kept.getObject() == only.getObject()) {
          node->append(name, entry.value);
        } else {
          Array one = NewArray(1);
          one->push_back(kept);
          node->append(name, Value(std::move(one)));
        }
        continue;
      }
      const Array* values = entry.value.asArray();
      (void)valuesOf(*node, name, values && *values ? (*values)->size() : 1);
      if (Error err = walk(entry.value, graph, Subject{&id, node.get(), false}, &name, nullptr,
                           depth + 1)) {
        return err;
      }
    }
    return {};
  }

  TextMap<NodeTable> graphs_;
  NodeTable& defaultGraph_;
  TextMap<SharedString> renamed_;
  std::size_t counter_ = 0;
  UniqueValues unique_;
  RecentValues values_;
};

Flattener::Flattener() : nodes_(std::make_unique<NodeMap>()) {}
Flattener::~Flattener() = default;

Error Flattener::add(const Value& expanded) { return nodes_->add(expanded); }

Array Flattener::finish() { return nodes_->layOut(); }

Result<Array> flatten(const Value& expanded) {
  Flattener flattener;
  if (Error err = flattener.add(expanded)) return {{}, err};
  return {flattener.finish(), {}};
}

}  // namespace orvid
