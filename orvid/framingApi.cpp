#include "orvid/framingApi.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvid/detail/callState.hpp"
#include "orvid/detail/deepStack.hpp"
#include "orvid/detail/processingMode.hpp"
#include "orvid/detail/textHash.hpp"
#include "orvid/detail/uniqueValues.hpp"
#include "orvid/jsonUtils.hpp"

namespace orvid {
namespace {

template <class T>
using TextMap = detail::TextMap<T>;

// Nodes nest this deep on the caller's stack; a result that nests deeper
// is framed again on a thread with a deep stack, up to the bound.
constexpr std::size_t kShallowFrameDepth = 256;
constexpr std::size_t kMaxFrameDepth = 10000;

// What the bound on the output adds to its multiple of the input.
constexpr std::size_t kFrameGrowthFloor = 65536;

Error depthError(std::size_t bound) {
  return NewError("framing nests nodes more than " + std::to_string(bound) + " levels deep");
}

// The text of `value` for an error's detail, cut short.
std::string shown(const Value& value) {
  std::string text = WriteJSON(value).value;
  if (text.size() > 80) text = text.substr(0, 77) + "...";
  return text;
}

// The items of `value`: those of an `Array`, else the value alone.
std::vector<const Value*> itemsOf(const Value* value) {
  std::vector<const Value*> items;
  if (value == nullptr) return items;
  if (const Array* array = value->asArray()) {
    if (*array) {
      for (const Value& item : **array) items.push_back(&item);
    }
    return items;
  }
  items.push_back(value);
  return items;
}

// Whether a key of expanded data or of an expanded frame is a keyword:
// those keys start with "@" ("@requireAll" among them), IRIs never do.
bool isKeywordKey(std::string_view key) { return !key.empty() && key[0] == '@'; }

bool isEmptyMap(const Value& value) {
  const Object* object = value.asObject();
  return object != nullptr && (!*object || (*object)->empty());
}

// A frame of nothing: it matches every node, and its flags are the
// options'. Shared, never changed.
const ObjectMap* emptyFrame() {
  static const Object kEmpty = NewObject();
  return kEmpty.get();
}

// The first item of a frame's entry when it is an object: the frame of a
// property, "@graph" or a list. Null for none (the implicit frame).
const ObjectMap* firstFrame(const Value* entry) {
  const std::vector<const Value*> items = itemsOf(entry);
  const Object* object = items.empty() ? nullptr : items.front()->asObject();
  if (object == nullptr) return nullptr;
  return *object ? object->get() : emptyFrame();
}

const SharedString* idOf(const Value& value) {
  const Object* object = value.asObject();
  return object && *object ? (*object)->findString("@id") : nullptr;
}

// A node reference: an object of nothing but "@id".
bool isReference(const Value& value) {
  const Object* object = value.asObject();
  return object && *object && (*object)->size() == 1 && (*object)->findString("@id");
}

bool isList(const Value& value) {
  const Object* object = value.asObject();
  return object && *object && (*object)->contains("@list");
}

Object reference(const SharedString& id) {
  Object made = NewObject(1);
  made->append("@id", Value(id));
  return made;
}

// ---------------------------------------------------------------------------
// The node map framing reads

// The nodes of one graph by identifier, in identifier order, with the
// indexes matching and embedding look things up by, built on first use.
struct Graph {
  TextMap<Object> nodes;
  std::vector<SharedString> ids;
  // Type to its nodes, in identifier order.
  bool typesBuilt = false;
  TextMap<std::vector<SharedString>> byType;
  // Node to property to the nodes that point at it through that property,
  // in identifier order.
  bool reverseBuilt = false;
  TextMap<TextMap<std::vector<SharedString>>> pointing;

  const ObjectMap* find(std::string_view id) const {
    auto found = nodes.find(id);
    return found == nodes.end() ? nullptr : found->second.get();
  }

  void sortIds() {
    ids.clear();
    ids.reserve(nodes.size());
    for (const auto& [id, node] : nodes) ids.push_back(id);
    std::sort(ids.begin(), ids.end(),
              [](const SharedString& a, const SharedString& b) { return a.view() < b.view(); });
  }

  const std::vector<SharedString>* nodesOfType(std::string_view type) {
    if (!typesBuilt) {
      for (const SharedString& id : ids) {
        for (const Value* type : itemsOf(nodes.find(id)->second->find("@type"))) {
          if (const SharedString* name = type->asString()) byType[*name].push_back(id);
        }
      }
      typesBuilt = true;
    }
    auto found = byType.find(type);
    return found == byType.end() ? nullptr : &found->second;
  }

  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the node, then the property
  const std::vector<SharedString>* pointingAt(std::string_view id, std::string_view property) {
    if (!reverseBuilt) {
      for (const SharedString& subject : ids) {
        const ObjectMap& node = *nodes.find(subject)->second;
        for (const auto& entry : node) {
          if (isKeywordKey(entry.key)) continue;
          for (const Value* value : itemsOf(&entry.value)) {
            const SharedString* target = isReference(*value) ? idOf(*value) : nullptr;
            if (target == nullptr) continue;
            std::vector<SharedString>& subjects = pointing[*target][entry.key];
            if (subjects.empty() || subjects.back() != subject) subjects.push_back(subject);
          }
        }
      }
      reverseBuilt = true;
    }
    auto found = pointing.find(id);
    if (found == pointing.end()) return nullptr;
    auto byProperty = found->second.find(property);
    return byProperty == found->second.end() ? nullptr : &byProperty->second;
  }
};

// Adds `node` to `graph`, merging it into a node of the same identifier
// already there (whose object is then the graph's own copy). `owned`
// holds the nodes that are such copies; `unique` keeps their values once.
void addNode(Graph& graph, const Object& node, std::unordered_set<const ObjectMap*>& owned,
             detail::UniqueValues& unique) {
  const SharedString* id = node->findString("@id");
  if (id == nullptr) return;
  auto [at, fresh] = graph.nodes.emplace(*id, node);
  if (fresh) return;
  Object& merged = at->second;
  if (merged.get() == node.get()) return;
  if (!owned.contains(merged.get())) {
    Object copy = NewObject(merged->size() + node->size());
    for (const auto& entry : *merged) {
      if (const Array* values = entry.value.asArray(); values && *values) {
        Array own = NewArray((*values)->size());
        for (const Value& value : **values) own->push_back(value);
        copy->append(entry.key, Value(std::move(own)));
      } else {
        copy->append(entry.key, entry.value);
      }
    }
    merged = std::move(copy);
    owned.insert(merged.get());
  }
  for (const auto& entry : *node) {
    Value* existing = merged->find(entry.key);
    const Array* values = entry.value.asArray();
    if (values == nullptr || !*values) {
      if (existing == nullptr) merged->append(entry.key, entry.value);
      continue;
    }
    if (existing == nullptr) existing = &merged->append(entry.key, Value(NewArray()));
    if (!existing->isArray()) continue;
    const Array target = existing->getArray();
    for (const Value& value : **values) unique.add(target, value);
  }
}

// Adds an empty node for each node a value points at that the graph lacks:
// a frame may match it and a reference may be embedded as it.
void addReferencedNodes(Graph& graph) {
  std::vector<SharedString> missing;
  auto note = [&](const Value& value) {
    const SharedString* target = isReference(value) ? idOf(value) : nullptr;
    if (target != nullptr && !graph.nodes.contains(*target)) missing.push_back(*target);
  };
  for (const auto& [id, node] : graph.nodes) {
    for (const auto& entry : *node) {
      if (isKeywordKey(entry.key)) continue;
      for (const Value* value : itemsOf(&entry.value)) {
        if (isList(*value)) {
          for (const Value* item : itemsOf(value->getObject()->find("@list"))) note(*item);
        } else {
          note(*value);
        }
      }
    }
  }
  for (const SharedString& id : missing) graph.nodes.emplace(id, reference(id));
}

// ---------------------------------------------------------------------------
// Frames: checks, flags, matching

struct Flags {
  EmbedMode embed = EmbedMode::Once;
  bool explicitOnly = false;
  bool omitDefault = false;
  bool requireAll = false;
};

// The boolean of a frame's flag, or `fallback` when the frame has none.
bool flagOf(const ObjectMap* frame, std::string_view key, bool fallback) {
  if (frame == nullptr) return fallback;
  const Value* value = frame->find(key);
  if (value == nullptr) return fallback;
  if (value->isBool()) return value->getBool();
  // Checked already: true or false as text.
  const SharedString* text = value->asString();
  return text != nullptr ? *text == "true" : fallback;
}

// Where in the frame, for the detail of an error.
std::string located(const std::string& where, std::string_view key) {
  return where.empty() ? "\"" + std::string(key) + "\"" : where + " > \"" + std::string(key) + "\"";
}

Error invalidFrame(const std::string& where, const std::string& why) {
  return INVALID_FRAME.withDetail((where.empty() ? "the frame" : where) + ": " + why);
}

// Checks `frame` and every frame nested in it, once, before any matching.
Error checkFrame(const ObjectMap& frame, const std::string& where, const Options* options,
                 std::size_t depth) {
  if (depth > kMaxFrameDepth) return depthError(kMaxFrameDepth);
  auto checkNested = [&](const Value& entry, const std::string& at) -> Error {
    for (const Value* item : itemsOf(&entry)) {
      const Object* object = item->asObject();
      if (object == nullptr) {
        return invalidFrame(at, "holds " + shown(*item) + ", which is no frame (an object)");
      }
      if (!*object) continue;
      if (const Value* list = (*object)->find("@list")) {
        for (const Value* inner : itemsOf(list)) {
          const Object* listFrame = inner->asObject();
          if (listFrame == nullptr) {
            return invalidFrame(located(at, "@list"),
                                "holds " + shown(*inner) + ", which is no frame");
          }
          if (*listFrame && !(*listFrame)->contains("@value")) {
            if (Error err = checkFrame(**listFrame, located(at, "@list"), options, depth + 1))
              return err;
          }
        }
        continue;
      }
      if ((*object)->contains("@value")) continue;  // a value pattern
      if (Error err = checkFrame(**object, at, options, depth + 1)) return err;
    }
    return {};
  };
  for (const auto& [key, value] : frame) {
    const std::string at = located(where, key);
    if (key == "@id") {
      for (const Value* item : itemsOf(&value)) {
        if (isEmptyMap(*item)) continue;
        const SharedString* id = item->asString();
        if (id == nullptr || (!isAbsoluteIri(*id) && !isBlankNodeIdentifier(*id))) {
          return invalidFrame(at,
                              shown(*item) + " is neither {} nor an IRI or blank node identifier");
        }
      }
    } else if (key == "@type") {
      for (const Value* item : itemsOf(&value)) {
        if (isEmptyMap(*item)) continue;
        const Object* object = item->asObject();
        const SharedString* type =
            object && *object ? (*object)->findString("@default") : item->asString();
        if (type == nullptr || (!isAbsoluteIri(*type) && !isBlankNodeIdentifier(*type))) {
          return invalidFrame(
              at, shown(*item) + " is neither {}, an IRI nor a default type ({\"@default\": IRI})");
        }
      }
    } else if (key == "@embed") {
      if (Result<EmbedMode> mode = embedModeOf(value, options); mode.error) {
        return mode.error.withDetail(at + ": " + std::string(mode.error.detail()));
      }
    } else if (key == "@explicit" || key == "@omitDefault" || key == "@requireAll") {
      const SharedString* text = value.asString();
      if (!value.isBool() && !(text && (*text == "true" || *text == "false"))) {
        return invalidFrame(at, shown(value) + " is not a boolean");
      }
    } else if (key == "@reverse") {
      const Object* reverse = value.asObject();
      if (reverse == nullptr) return invalidFrame(at, "is not an object of properties");
      if (*reverse) {
        for (const auto& entry : **reverse) {
          if (Error err = checkNested(entry.value, located(at, entry.key))) return err;
        }
      }
    } else if (key == "@graph") {
      if (Error err = checkNested(value, at)) return err;
    } else if (!isKeywordKey(key)) {
      if (Error err = checkNested(value, at)) return err;
    }
  }
  return {};
}

// Whether the value object `value` matches the value pattern `pattern`:
// for each of "@value", "@type", "@language" and "@direction" that the
// pattern names, [] matches a value without it, {} a value with it, a list
// a value whose entry is one of those listed; a key the pattern leaves
// out matches a value without it ("@value": any value).
bool valueMatches(const ObjectMap& pattern, const Value& value) {
  const Object* object = value.asObject();
  if (object == nullptr || !*object || !(*object)->contains("@value")) return false;
  const ObjectMap& given = **object;
  for (std::string_view key : {"@value", "@type", "@language", "@direction"}) {
    const Value* allowed = pattern.find(key);
    const Value* entry = given.find(key);
    if (allowed == nullptr) {
      if (entry != nullptr && key != "@value") return false;
      continue;
    }
    const std::vector<const Value*> listed = itemsOf(allowed);
    if (listed.empty()) {
      if (entry != nullptr) return false;
      continue;
    }
    if (entry == nullptr) return false;
    bool found = false;
    for (const Value* item : listed) {
      if (isEmptyMap(*item)) {
        found = true;
      } else if (key == "@language" && item->isString() && entry->isString()) {
        found = toLower(item->getString()) == toLower(entry->getString());
      } else {
        found = deepEqual(*item, *entry);
      }
      if (found) break;
    }
    if (!found) return false;
  }
  return true;
}

// Whether a frame says anything about the nodes it matches: "@id",
// "@type" or a property. A frame of only flags matches every node.
bool constrains(const ObjectMap& frame) {
  for (const auto& entry : frame) {
    if (entry.key == "@id" || entry.key == "@type" || !isKeywordKey(entry.key)) return true;
  }
  return false;
}

}  // namespace

Result<EmbedMode> embedModeOf(const Value& value, const Options* options) {
  const bool last = detail::lastEmbedAllowed(options);
  if (value.isBool()) {
    if (!value.getBool()) return {EmbedMode::Never, {}};
    return {last ? EmbedMode::Last : EmbedMode::Once, {}};
  }
  if (const SharedString* text = value.asString()) {
    if (*text == "@once") return {EmbedMode::Once, {}};
    if (*text == "@always") return {EmbedMode::Always, {}};
    if (*text == "@never") return {EmbedMode::Never, {}};
    if (last && *text == "@last") return {EmbedMode::Last, {}};
    if (*text == "true") return embedModeOf(Value(true), options);
    if (*text == "false") return embedModeOf(Value(false), options);
  }
  return {EmbedMode::Once,
          INVALID_EMBED_VALUE.withDetail(
              shown(value) + (last ? " is none of \"@once\", \"@always\", \"@never\", \"@last\", "
                                     "true and false"
                                   : " is none of \"@once\", \"@always\", \"@never\", true and "
                                     "false (json-ld-1.0 mode also reads \"@last\")"))};
}

namespace {

// Frames one document: the state of the walk over the node map.
class Framer {
 public:
  Framer(const Array& flattened, const FrameSettings& settings, std::size_t maxDepth)
      : settings_(settings), maxDepth_(maxDepth) {
    global_.embed = settings.embed;
    global_.explicitOnly = settings.explicitOnly;
    global_.omitDefault = settings.omitDefault;
    global_.requireAll = settings.requireAll;
    build(flattened);
  }

  Result<Array> run(const ObjectMap& frame) {
    current_ = settings_.defaultGraph ? &default_ : merged_;
    Array result = NewArray();
    const Flags flags = flagsOf(&frame, global_);
    std::vector<SharedString> candidates = candidatesFor(frame, flags);
    if (Error err = frameNodes(candidates, &frame, flags, result, 0)) return {{}, err};
    if (settings_.pruneBlankNodes) pruneBlankNodes(result);
    return {std::move(result), {}};
  }

 private:
  void build(const Array& flattened) {
    std::unordered_set<const ObjectMap*> owned;
    detail::UniqueValues unique;
    std::size_t size = 0;
    std::map<std::string, std::vector<Object>> named;
    // Room for every node and about as many it points at without a node
    // of its own: rehashing a large table costs more than the lookups.
    default_.nodes.reserve(flattened->size() + flattened->size() / 2);
    for (const Value& item : *flattened) {
      const Object* object = item.asObject();
      if (object == nullptr || !*object) continue;
      Object node = *object;
      ++size;
      if (const Value* graph = node->find("@graph")) {
        const SharedString* id = node->findString("@id");
        std::vector<Object>& nodes = named[id ? id->str() : std::string()];
        for (const Value* inner : itemsOf(graph)) {
          if (const Object* innerNode = inner->asObject(); innerNode && *innerNode) {
            nodes.push_back(*innerNode);
          }
        }
        // The node itself, without its graph: a graph is no property.
        Object without = NewObject(node->size());
        for (const auto& entry : *node) {
          if (entry.key != "@graph") without->append(entry.key, entry.value);
        }
        node = std::move(without);
      }
      for (const auto& entry : *node) {
        if (const Array* values = entry.value.asArray(); values && *values)
          size += (*values)->size();
      }
      addNode(default_, node, owned, unique);
    }
    for (const auto& [name, nodes] : named) {
      Graph& graph = graphs_[SharedString(name)];
      for (const Object& node : nodes) {
        ++size;
        for (const auto& entry : *node) {
          if (const Array* values = entry.value.asArray(); values && *values) {
            size += (*values)->size();
          }
        }
        addNode(graph, node, owned, unique);
      }
    }
    // The merged graph: every node of every graph, merged by identifier;
    // the default graph itself when there are no others.
    if (!named.empty()) {
      merged_ = &mergedNodes_;
      for (const auto& [id, node] : default_.nodes) addNode(mergedNodes_, node, owned, unique);
      for (const auto& [name, nodes] : named) {
        for (const Object& node : nodes) addNode(mergedNodes_, node, owned, unique);
      }
      addReferencedNodes(mergedNodes_);
      mergedNodes_.sortIds();
    }
    addReferencedNodes(default_);
    default_.sortIds();
    for (auto& [name, graph] : graphs_) {
      addReferencedNodes(graph);
      graph.sortIds();
    }
    if (settings_.growth != 0) {
      limit_ = settings_.growth * size + kFrameGrowthFloor;
    }
  }

  // The flags a frame sets, the others from `fallback`: the options' for
  // a frame given, those of the frame it stands in for an implicit one.
  Flags flagsOf(const ObjectMap* frame, const Flags& fallback) const {
    Flags flags = fallback;
    if (frame == nullptr) return flags;
    if (const Value* embed = frame->find("@embed")) {
      flags.embed = embedModeOf(*embed, settings_.options).value;  // checked already
    }
    flags.explicitOnly = flagOf(frame, "@explicit", fallback.explicitOnly);
    flags.omitDefault = flagOf(frame, "@omitDefault", fallback.omitDefault);
    flags.requireAll = flagOf(frame, "@requireAll", fallback.requireAll);
    return flags;
  }

  // The nodes of the current graph that may match `frame`, in identifier
  // order: those it names by "@id" when that decides alone, else those of
  // the types it names, else all.
  std::vector<SharedString> candidatesFor(const ObjectMap& frame, const Flags& flags) {
    Graph& graph = *current_;
    std::vector<SharedString> chosen;
    if (const Value* ids = frame.find("@id")) {
      bool any = false;
      for (const Value* id : itemsOf(ids)) {
        if (isEmptyMap(*id)) any = true;
        if (const SharedString* name = id->asString(); name && graph.nodes.contains(*name)) {
          chosen.push_back(*name);
        }
      }
      if (!any) {
        std::sort(chosen.begin(), chosen.end(),
                  [](const SharedString& a, const SharedString& b) { return a.view() < b.view(); });
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        return chosen;
      }
      if (!flags.requireAll) return graph.ids;
      chosen.clear();
    }
    if (const Value* types = frame.find("@type")) {
      const std::vector<const Value*> listed = itemsOf(types);
      bool specific = !listed.empty();
      for (const Value* type : listed) specific = specific && type->isString();
      if (specific) {
        for (const Value* type : listed) {
          if (const std::vector<SharedString>* nodes = graph.nodesOfType(type->getString())) {
            chosen.insert(chosen.end(), nodes->begin(), nodes->end());
          }
        }
        if (listed.size() > 1) {
          std::sort(chosen.begin(), chosen.end(), [](const SharedString& a, const SharedString& b) {
            return a.view() < b.view();
          });
          chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        }
        return chosen;
      }
    }
    return graph.ids;
  }

  // Whether `node` matches `frame` (none: the implicit frame, which
  // matches every node). Without `requireAll` the frame's "@id", else its
  // "@type", decides alone when it names identifiers or types; otherwise
  // any one property that matches will do, and with it all must.
  bool matches(const ObjectMap& node, const ObjectMap* frame, bool requireAll, std::size_t depth) {
    if (frame == nullptr) return true;
    bool wildcard = true;
    bool matchesSome = false;
    const SharedString* id = node.findString("@id");
    if (const Value* ids = frame->find("@id")) {
      bool match = false;
      for (const Value* item : itemsOf(ids)) {
        if (isEmptyMap(*item) || (id && item->isString() && item->getString() == *id)) match = true;
      }
      if (!requireAll) return match;
      if (!match) return false;
      matchesSome = true;
    }
    if (const Value* types = frame->find("@type")) {
      wildcard = false;
      const std::vector<const Value*> listed = itemsOf(types);
      const std::vector<const Value*> own = itemsOf(node.find("@type"));
      bool match = false;
      if (listed.empty()) {
        // Match none: only a node without types.
        if (!own.empty()) return false;
        match = true;
      } else if (listed.size() == 1 && isEmptyMap(*listed.front())) {
        match = !own.empty();
      } else {
        for (const Value* type : listed) {
          if (type->isObject()) {
            match = true;  // a default type: any node
          } else {
            for (const Value* mine : own) match = match || deepEqual(*mine, *type);
          }
        }
        if (!requireAll) return match;
      }
      if (!match && requireAll) return false;
      matchesSome = matchesSome || match;
    }
    for (const auto& [property, patterns] : *frame) {
      if (isKeywordKey(property)) continue;
      wildcard = false;
      const std::vector<const Value*> values = itemsOf(node.find(property));
      const std::vector<const Value*> listed = itemsOf(&patterns);
      const ObjectMap* pattern = firstFrame(&patterns);
      if (values.empty() && pattern && pattern->contains("@default")) continue;
      bool match = false;
      if (listed.empty()) {
        if (!values.empty()) return false;
        match = true;
      } else if (pattern == nullptr) {
        match = false;
      } else if (const Value* list = pattern->find("@list")) {
        const ObjectMap* itemPattern = firstFrame(list);
        for (const Value* value : values) {
          if (!isList(*value)) continue;
          const std::vector<const Value*> items = itemsOf(value->getObject()->find("@list"));
          for (const Value* item : items) {
            match = match || valueOrNodeMatches(itemPattern, *item, depth);
          }
          if (itemPattern == nullptr && !items.empty()) match = true;
        }
      } else {
        for (const Value* value : values) {
          match = match || valueOrNodeMatches(pattern, *value, depth);
        }
      }
      if (!match && requireAll) return false;
      matchesSome = matchesSome || match;
    }
    return wildcard || matchesSome;
  }

  // Whether a value of a property matches the frame of that property: a
  // value pattern, a node pattern the node it points to must match, or a
  // frame of only flags, which any value matches.
  bool valueOrNodeMatches(const ObjectMap* pattern, const Value& value, std::size_t depth) {
    if (pattern == nullptr) return true;
    if (pattern->contains("@value")) return valueMatches(*pattern, value);
    if (!constrains(*pattern)) return true;
    const SharedString* target = isReference(value) ? idOf(value) : nullptr;
    if (target == nullptr || depth > kMaxFrameDepth) return false;
    const ObjectMap* node = current_->find(*target);
    if (node == nullptr) return false;
    // Each node is matched against each nested pattern once: patterns
    // nested in patterns over nodes of many values would otherwise match
    // the same nodes again and again, more times the deeper they nest.
    const MatchKey key{current_, node, pattern};
    if (auto known = matched_.find(key); known != matched_.end()) return known->second;
    const bool match =
        matches(*node, pattern, flagOf(pattern, "@requireAll", global_.requireAll), depth + 1);
    matched_.emplace(key, match);
    return match;
  }

  // Counts one more node or value written, and polls for cancellation.
  Error wrote() {
    if (limit_ != 0 && ++written_ > limit_) {
      return NewError("framing would write more than " + std::to_string(limit_) +
                      " nodes and values (" + std::to_string(settings_.growth) +
                      " times those of the input, plus 65536): the frame embeds nodes in one "
                      "another more often than the input holds them (Options::MaxFrameGrowth)");
    }
    if (detail::cancelRequested(settings_.options)) return CANCELLED;
    return {};
  }

  struct Key {
    const Graph* graph;
    const ObjectMap* node;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      return std::hash<const void*>()(key.graph) * 31 + std::hash<const void*>()(key.node);
    }
  };
  // Where a node was last written in full, for "@last".
  struct Place {
    Array container;
    std::size_t index = 0;
  };

  // Writes each node of `ids` that matches `frame` to `parent`: in full,
  // with what it points to framed in turn, or as a reference, as the
  // embed mode and the nodes being written around it say.
  Error frameNodes(const std::vector<SharedString>& ids, const ObjectMap* frame,
                   const Flags& inherited, const Array& parent, std::size_t depth) {
    Graph& graph = *current_;
    // A frame given has flags of its own, or the options'; the implicit
    // frame of a property the frame leaves out has those of its frame.
    const Flags flags = frame ? flagsOf(frame, global_) : inherited;
    for (const SharedString& id : ids) {
      if (detail::cancelRequested(settings_.options)) return CANCELLED;
      const ObjectMap* node = graph.find(id);
      if (node == nullptr || !matches(*node, frame, flags.requireAll, 0)) continue;
      if (Error err = wrote()) return err;
      const Key key{&graph, node};
      // A node already being written around this place would nest in
      // itself: a reference stands for it.
      if (flags.embed == EmbedMode::Never || path_.contains(key) ||
          (flags.embed == EmbedMode::Once && embedded_.contains(key))) {
        parent->push_back(Value(reference(id)));
        continue;
      }
      if (depth >= maxDepth_) {
        return maxDepth_ < kMaxFrameDepth ? deeper() : depthError(kMaxFrameDepth);
      }
      if (flags.embed == EmbedMode::Last) {
        // Written in full here; where it was before, a reference.
        if (auto before = lastPlaces_.find(key); before != lastPlaces_.end()) {
          (*before->second.container)[before->second.index] = Value(reference(id));
        }
        lastPlaces_[key] = Place{parent, parent->size()};
      }
      embedded_.insert(key);
      path_.insert(key);
      Object output = NewObject(node->size() + 1);
      output->append("@id", Value(id));
      parent->push_back(Value(output));
      Error err = writeNode(*node, frame, flags, *output, depth);
      path_.erase(key);
      if (err) return err;
    }
    return {};
  }

  // The error that sends the framing to a deep stack.
  static const Error& deeper() {
    static const Error kDeeper = depthError(kShallowFrameDepth);
    return kDeeper;
  }

 public:
  static bool isDeeper(const Error& err) { return err == deeper(); }

 private:
  Error writeNode(const ObjectMap& node, const ObjectMap* frame, const Flags& flags,
                  ObjectMap& output, std::size_t depth) {
    // Every node of the map has its identifier.
    const SharedString& id = *node.findString("@id");
    if (Error err = writeGraph(id, frame, output, depth)) return err;
    for (std::string_view property : sortedKeyViews(node)) {
      const ObjectMap::Entry& entry = *node.findEntry(property);
      if (property == "@id") continue;
      if (isKeywordKey(property)) {
        output.append(entry.key, entry.value);
        continue;
      }
      const Value* patterns = frame ? frame->find(property) : nullptr;
      if (flags.explicitOnly && patterns == nullptr) continue;
      const ObjectMap* subframe = firstFrame(patterns);
      Array values = NewArray();
      for (const Value* item : itemsOf(&entry.value)) {
        if (isList(*item)) {
          const ObjectMap* listFrame = subframe ? firstFrame(subframe->find("@list")) : nullptr;
          Array listed = NewArray();
          Object list = NewObject(1);
          list->append("@list", Value(listed));
          values->push_back(Value(std::move(list)));
          if (Error err = wrote()) return err;
          for (const Value* inner : itemsOf(item->getObject()->find("@list"))) {
            if (isReference(*inner)) {
              if (Error err = frameNodes({*idOf(*inner)}, listFrame, flags, listed, depth + 1)) {
                return err;
              }
            } else {
              if (Error err = wrote()) return err;
              listed->push_back(*inner);
            }
          }
        } else if (isReference(*item)) {
          if (Error err = frameNodes({*idOf(*item)}, subframe, flags, values, depth + 1)) {
            return err;
          }
        } else if (subframe == nullptr || !subframe->contains("@value") ||
                   valueMatches(*subframe, *item)) {
          if (Error err = wrote()) return err;
          values->push_back(*item);
        }
      }
      if (!values->empty()) output.append(entry.key, Value(std::move(values)));
    }
    if (Error err = writeReverse(id, frame, flags, output, depth)) return err;
    writeDefaults(frame, output);
    return {};
  }

  // A node that names a graph: the graph's nodes that match the frame's
  // "@graph" frame, under "@graph". Without one, only when framing a
  // graph of its own (not the merged graph), with a frame of no patterns.
  Error writeGraph(const SharedString& id, const ObjectMap* frame, ObjectMap& output,
                   std::size_t depth) {
    auto named = graphs_.find(id);
    if (named == graphs_.end()) return {};
    const Value* graphFrame = frame ? frame->find("@graph") : nullptr;
    if (graphFrame == nullptr && current_ == merged_) return {};
    const ObjectMap* subframe = graphFrame ? firstFrame(graphFrame) : nullptr;
    if (subframe == nullptr) subframe = emptyFrame();
    Graph* saved = current_;
    current_ = &named->second;
    Array nodes = NewArray();
    const Flags inner = flagsOf(subframe, global_);
    std::vector<SharedString> candidates = candidatesFor(*subframe, inner);
    Error err = frameNodes(candidates, subframe, inner, nodes, depth + 1);
    current_ = saved;
    if (err) return err;
    if (!nodes->empty()) output.append("@graph", Value(std::move(nodes)));
    return {};
  }

  // The frame's "@reverse" properties: the nodes that point at this one
  // through each, framed by its frame.
  Error writeReverse(const SharedString& id, const ObjectMap* frame, const Flags& flags,
                     ObjectMap& output, std::size_t depth) {
    const Value* reverse = frame ? frame->find("@reverse") : nullptr;
    const Object* properties = reverse ? reverse->asObject() : nullptr;
    if (properties == nullptr || !*properties) return {};
    Object written;
    for (std::string_view property : sortedKeyViews(**properties)) {
      const std::vector<SharedString>* subjects = current_->pointingAt(id, property);
      if (subjects == nullptr) continue;
      const ObjectMap* subframe = firstFrame((*properties)->find(property));
      Array nodes = NewArray();
      if (Error err = frameNodes(*subjects, subframe, flags, nodes, depth + 1)) return err;
      if (nodes->empty()) continue;
      if (!written) written = NewObject();
      written->append(SharedString(property), Value(std::move(nodes)));
    }
    if (written) output.append("@reverse", Value(std::move(written)));
    return {};
  }

  // The properties the frame names that the node was not written with:
  // each with the default of its frame (null unless it gives one), unless
  // that frame, or else the options, say to leave defaults out. A default
  // type likewise, for a node written without a type.
  void writeDefaults(const ObjectMap* frame, ObjectMap& output) {
    if (frame == nullptr) return;
    for (std::string_view property : sortedKeyViews(*frame)) {
      if (output.contains(property)) continue;
      const Value& patterns = *frame->find(property);
      if (property == "@type") {
        for (const Value* type : itemsOf(&patterns)) {
          const Object* object = type->asObject();
          const Value* given = object && *object ? (*object)->find("@default") : nullptr;
          if (given == nullptr || global_.omitDefault) continue;
          Array types = NewArray(1);
          types->push_back(*given);
          output.append("@type", Value(std::move(types)));
          break;
        }
        continue;
      }
      if (isKeywordKey(property)) continue;
      const ObjectMap* subframe = firstFrame(&patterns);
      if (flagOf(subframe, "@omitDefault", global_.omitDefault)) continue;
      const Value* given = subframe ? subframe->find("@default") : nullptr;
      Array values = NewArray();
      const SharedString* text = given ? given->asString() : nullptr;
      if (given == nullptr || (text && *text == "@null")) {
        Object null = NewObject(1);
        null->append("@value", Value(settings_.nullText));
        values->push_back(Value(std::move(null)));
      } else {
        for (const Value* item : itemsOf(given)) values->push_back(*item);
      }
      output.append(SharedString(property), Value(std::move(values)));
    }
  }

  // Leaves out the blank node identifiers that occur once in the result:
  // nothing else points at their nodes. A bare reference keeps its own.
  static void pruneBlankNodes(const Array& result) {
    std::unordered_map<std::string_view, std::size_t> counts;
    std::function<void(const Value&)> count = [&](const Value& value) {
      if (const Array* items = value.asArray()) {
        if (*items) {
          for (const Value& item : **items) count(item);
        }
        return;
      }
      const Object* object = value.asObject();
      if (object == nullptr || !*object || (*object)->contains("@value")) return;
      for (const auto& entry : **object) {
        if (entry.key == "@id") {
          if (const SharedString* id = entry.value.asString(); id && isBlankNodeIdentifier(*id)) {
            ++counts[id->view()];
          }
        } else if (entry.key != "@type") {
          count(entry.value);
        }
      }
    };
    count(Value(result));
    std::function<void(const Value&)> prune = [&](const Value& value) {
      if (const Array* items = value.asArray()) {
        if (*items) {
          for (const Value& item : **items) prune(item);
        }
        return;
      }
      const Object* object = value.asObject();
      if (object == nullptr || !*object || (*object)->contains("@value")) return;
      ObjectMap& map = **object;
      for (const auto& entry : map) {
        if (entry.key != "@id" && entry.key != "@type") prune(entry.value);
      }
      const SharedString* id = map.findString("@id");
      if (id && map.size() > 1 && isBlankNodeIdentifier(*id) && counts[id->view()] == 1) {
        map.erase("@id");
      }
    };
    prune(Value(result));
  }

  struct MatchKey {
    const Graph* graph;
    const ObjectMap* node;
    const ObjectMap* pattern;
    bool operator==(const MatchKey&) const = default;
  };
  struct MatchKeyHash {
    std::size_t operator()(const MatchKey& key) const noexcept {
      const std::hash<const void*> hash;
      return (hash(key.graph) * 31 + hash(key.node)) * 31 + hash(key.pattern);
    }
  };

  const FrameSettings& settings_;
  std::size_t maxDepth_;
  Flags global_;
  Graph default_;
  Graph mergedNodes_;
  Graph* merged_ = &default_;
  TextMap<Graph> graphs_;
  Graph* current_ = nullptr;
  std::unordered_set<Key, KeyHash> path_;
  std::unordered_set<Key, KeyHash> embedded_;
  std::unordered_map<Key, Place, KeyHash> lastPlaces_;
  // Whether a node matches a nested pattern, once worked out.
  std::unordered_map<MatchKey, bool, MatchKeyHash> matched_;
  std::size_t written_ = 0;
  std::size_t limit_ = 0;
};

}  // namespace

Result<Array> frameFlattened(const Array& flattened, const ObjectMap& frame,
                             const FrameSettings& settings) {
  if (Error err = checkFrame(frame, "", settings.options, 0)) return {{}, err};
  // A thread with little stack left moves to the deep stack sooner.
  Result<Array> result =
      Framer(flattened, settings, detail::shallowDepth(kShallowFrameDepth, 4096)).run(frame);
  if (!Framer::isDeeper(result.error)) return result;
  Result<Array> deep;
  if (!detail::runOnDeepStack(
          [&] { deep = Framer(flattened, settings, kMaxFrameDepth).run(frame); })) {
    return {{}, detail::noDeepStack(depthError(kShallowFrameDepth))};
  }
  return deep;
}

}  // namespace orvid
