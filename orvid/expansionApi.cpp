#include "orvid/expansionApi.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "orvid/contextApi.hpp"
#include "orvid/detail/callState.hpp"
#include "orvid/detail/contextProcessing.hpp"
#include "orvid/detail/deepStack.hpp"
#include "orvid/detail/orderedParallel.hpp"
#include "orvid/detail/processingMode.hpp"
#include "orvid/jsonUtils.hpp"

namespace orvid {
namespace {

// The property an element stands under (absent at the top), with its term
// definition in the active context, looked up once for the whole value.
struct TermTraits;

struct ActiveProperty {
  std::optional<std::string_view> name;
  const ObjectMap* definition = nullptr;
  // What `definition` says, when already read; else read again from it.
  const TermTraits* traits = nullptr;

  ActiveProperty() = default;
  // A keyword ("@graph", "@reverse"): never a term.
  ActiveProperty(std::string_view keyword) : name(keyword) {}
  ActiveProperty(std::optional<std::string_view> property, const Context& context)
      : name(property), definition(property ? definitionIn(context, *property) : nullptr) {}
  ActiveProperty(std::string_view property, const ObjectMap* termDefinition)
      : name(property), definition(termDefinition) {}

  explicit operator bool() const { return name.has_value(); }
  std::string_view operator*() const { return *name; }

  static const ObjectMap* definitionIn(const Context& context, std::string_view property) {
    const TermDefinition* entry = context.termDefinitions.find(property);
    return entry ? entry->get() : nullptr;
  }
};

// A container mapping as one string; "" without one (or for several).
std::string_view containerName(const Value* container) {
  const SharedString* s = container ? container->asString() : nullptr;
  return s ? std::string_view(*s) : std::string_view();
}

// The container mapping of a term definition; "" without one.
std::string_view containerOf(const ObjectMap* definition) {
  return containerName(definition ? definition->find("@container") : nullptr);
}

using detail::containerBit;
using detail::isLiteral;
using detail::kGraphContainer;
using detail::kIdContainer;
using detail::kIndexContainer;
using detail::kLanguageContainer;
using detail::kListContainer;
using detail::kTypeContainer;

// The container mapping of a term definition as bits: one container, or
// (json-ld-1.1) an `Array` of them.
unsigned containerBits(const Value* container) {
  if (container == nullptr) return 0;
  if (const SharedString* s = container->asString()) return containerBit(*s);
  unsigned bits = 0;
  if (const Array* items = container->asArray(); items && *items) {
    for (const Value& item : **items) {
      if (const SharedString* s = item.asString()) bits |= containerBit(*s);
    }
  }
  return bits;
}

unsigned containerBits(const ObjectMap* definition) {
  return definition ? containerBits(definition->find("@container")) : 0;
}

// The scoped context of a term definition, or nullptr.
const Value* scopedContextOf(const ObjectMap* definition) {
  return definition ? definition->find("@context") : nullptr;
}

// Where a term's scoped context came from: the remote context the term
// was defined in, empty for the document itself.
std::string_view scopedContextBase(const ObjectMap& definition) {
  const SharedString* base = definition.findString("@contextBase");
  return base ? std::string_view(*base) : std::string_view();
}

// Applies the scoped context of `definition` to `context`.
Result<Context> applyScoped(const Context& context, const ObjectMap& definition,
                            const Value& scoped, bool propertyScoped) {
  return parseScoped(context, scoped, scopedContextBase(definition), propertyScoped,
                     propertyScoped);
}

// What a term definition says about how its values expand, read in one
// pass over its few entries rather than a lookup each.
struct TermTraits {
  const SharedString* type = nullptr;
  // Present (possibly null) when the definition has one.
  const Value* language = nullptr;
  const Value* direction = nullptr;
  const Value* context = nullptr;
  const Value* container = nullptr;
  bool reverse = false;
};

TermTraits traitsOf(const ObjectMap* definition) {
  TermTraits traits;
  if (definition == nullptr) return traits;
  // Tested in turn, not through a jump table: the keys vary from entry to
  // entry, and an indirect jump on them is mispredicted most of the time.
  for (const auto& entry : *definition) {
    const std::string_view key = entry.key;
    if (key.size() < 5 || key[0] != '@') continue;  // "@id" among them
    if (isLiteral(key, "@type")) {
      traits.type = entry.value.asString();
    } else if (isLiteral(key, "@reverse")) {
      traits.reverse = entry.value.isBool() && entry.value.getBool();
    } else if (isLiteral(key, "@container")) {
      traits.container = &entry.value;
    } else if (isLiteral(key, "@language")) {
      traits.language = &entry.value;
    } else if (isLiteral(key, "@context")) {
      traits.context = &entry.value;
    } else if (isLiteral(key, "@direction")) {
      traits.direction = &entry.value;
    }
  }
  return traits;
}

Result<Value> expandValueWith(const Context& activeContext, const TermTraits& traits,
                              const Value& value);

bool hasKey(const Value& value, std::string_view key) {
  const Object* object = value.asObject();
  return object != nullptr && *object && (*object)->contains(key);
}

bool isListObject(const Value& value) { return hasKey(value, "@list"); }

// Where an error happened, as a path into the document: `err` with `step`
// ("[3]" or "[\"name\"]") put in front of the place its detail already
// names. Each level of the walk adds its own step as the error passes out,
// innermost first, so the steps come out in document order:
// "at $[\"@graph\"][3][\"name\"]". Only ever called on the way out of a
// failure, so success costs nothing.
constexpr std::string_view kPlace = "at $";

Error located(const Error& err, const std::string& step) {
  std::string detail(err.detail());
  std::size_t at = detail.rfind(kPlace);
  if (at != std::string::npos && (at == 0 || detail[at - 1] == ' ')) {
    detail.insert(at + kPlace.size(), step);
  } else {
    if (!detail.empty()) detail += ' ';
    detail += std::string(kPlace) + step;
  }
  return err.withDetail(std::move(detail));
}

Error locatedAtIndex(const Error& err, std::size_t index) {
  return located(err, "[" + std::to_string(index) + "]");
}

Error locatedAtKey(const Error& err, std::string_view key) {
  std::string step = "[";
  if (AppendJSON(step, Value(key))) step += "\"?\"";  // a key the writer refuses
  step += "]";
  return located(err, step);
}

// A list object, or an expanded (so already flat) array holding one.
bool holdsListObject(const Value& value) {
  if (const Array* items = value.asArray()) {
    return *items && std::any_of((*items)->begin(), (*items)->end(),
                                 [](const Value& item) { return isListObject(item); });
  }
  return isListObject(value);
}
bool isValueObject(const Value& value) { return hasKey(value, "@value"); }

// At the top of the document, or directly under "@graph".
bool isTopLevel(ActiveProperty activeProperty) {
  return !activeProperty || *activeProperty == "@graph";
}

// Appends `value` to `target`: the items of an `Array`, or the value itself.
void appendFlattened(ArrayItems& target, Value value) {
  if (const Array* items = value.asArray()) {
    if (*items) {
      if (items->use_count() == 1) {
        for (Value& item : **items) target.push_back(std::move(item));
      } else {
        for (const Value& item : **items) target.push_back(item);
      }
    }
    return;
  }
  target.push_back(std::move(value));
}

// The `Array` stored under `key` in `map`, made empty on first use.
ArrayItems& arrayAt(ObjectMap& map, const SharedString& key) {
  Value* existing = map.find(key);
  if (existing == nullptr) existing = &map.append(key, Value(NewArray()));
  return *existing->getArray();
}

Error depthError(std::size_t bound) {
  return NewError("document nested more than " + std::to_string(bound) + " levels deep");
}

// What a walk on the caller's stack gives when the document is deeper than
// that stack is trusted with: never handed out, but taken as the sign to
// walk again on a deep stack.
const Error& deeperThanThisStack() {
  static const Error kDeeper = depthError(kShallowExpansionDepth);
  return kDeeper;
}

// The steps of the walk recurse into one another once per nesting level of
// the document. Each is kept out of line so that a level costs only the
// frames of the steps it takes, not the locals of every branch at once.
// The entries of an object in byte-wise order of their keys, so that
// output and which error wins do not depend on how the document happened
// to order them. Most objects are small: their entries are sorted in place
// on the stack.
class SortedEntries {
 public:
  [[gnu::always_inline]] explicit SortedEntries(const ObjectMap& element) {
    if (element.size() > kInline) {
      heap_.resize(element.size());
      entries_ = heap_.data();
    }
    for (const auto& entry : element) entries_[count_++] = &entry;
    if (count_ < 2) return;
    std::sort(entries_, entries_ + count_,
              [](const ObjectMap::Entry* a, const ObjectMap::Entry* b) {
                const std::string_view x = a->key;
                const std::string_view y = b->key;
                const int order = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
                return order < 0 || (order == 0 && x.size() < y.size());
              });
  }
  SortedEntries(const SortedEntries&) = delete;
  SortedEntries& operator=(const SortedEntries&) = delete;

  const ObjectMap::Entry* const* begin() const { return entries_; }
  const ObjectMap::Entry* const* end() const { return entries_ + count_; }
  std::size_t size() const { return count_; }

 private:
  static constexpr std::size_t kInline = 16;
  std::array<const ObjectMap::Entry*, kInline> inline_;
  std::vector<const ObjectMap::Entry*> heap_;
  const ObjectMap::Entry** entries_ = inline_.data();
  std::size_t count_ = 0;
};

// The contexts an object expands under where json-ld-1.1 changes the one
// it was met under: its property's scoped context, its own embedded
// context, the scoped contexts of its types. Made only when one applies.
struct ObjectScopes {
  Context propertyScoped;
  Context embedded;
  Context typed;
};

// The "@nest" entries met in an object, whose values expand into it
// once its own keys are done.
using Nests = std::vector<const ObjectMap::Entry*>;

// The keys only a frame holds: how the nodes it matches are written out.
bool isFramingKeyword(std::string_view key) {
  return key == "@default" || key == "@embed" || key == "@explicit" || key == "@omitDefault" ||
         key == "@requireAll";
}

Result<Value> expandFramePattern(const Context& activeContext, std::string_view keyword,
                                 const Value& value);

// The steps of the walk recurse into one another once per nesting level of
// the document. Each is kept out of line so that a level costs only the
// frames of the steps it takes, not the locals of every branch at once.
class Expander {
 public:
  // `maxDepth`: the deepest the walk goes on this thread's stack.
  // `frameExpansion`: the element is a frame, whose patterns are kept.
  explicit Expander(std::size_t maxDepth = kShallowExpansionDepth, bool frameExpansion = false)
      : maxDepth_(maxDepth), frameExpansion_(frameExpansion) {}

  // `insideList` marks the value of a "@list" entry, whose items must not
  // be lists themselves whatever property the list stands under.
  // `fromMap` marks the values of an "@id", "@type" or "@index" map, which
  // keep a type's scoped context.
  Result<Value> expandElement(const Context& activeContext, ActiveProperty activeProperty,
                              const Value& element, std::size_t depth, bool insideList = false,
                              bool fromMap = false);
  Result<bool> expandEach(const Context& activeContext, const Value& element,
                          const std::function<Error(Value)>& each, unsigned threads,
                          const Preparer& prepare);

 private:
  Error expandItems(const Context& activeContext, ActiveProperty activeProperty,
                    const ArrayItems& items, std::size_t depth,
                    const std::function<Error(Value)>& each, unsigned threads,
                    const Preparer& prepare);
  Result<Value> expandScalar(const Context& activeContext, ActiveProperty activeProperty,
                             const Value& element);
  [[gnu::noinline]] Result<Value> expandArray(const Context& activeContext,
                                              ActiveProperty activeProperty, const Array& element,
                                              std::size_t depth, bool insideList, bool fromMap);
  [[gnu::noinline]] Result<Value> expandObject(const Context& activeContext,
                                               ActiveProperty activeProperty,
                                               const ObjectMap& element, std::size_t depth,
                                               bool fromMap);
  [[gnu::noinline]] Error enterScopes(const Context& activeContext, ActiveProperty& activeProperty,
                                      const ObjectMap& element, const SortedEntries& entries,
                                      bool fromMap, std::unique_ptr<ObjectScopes>& scopes,
                                      const Context*& context, const Context*& typeScoped);
  Error expandEntries(const Context& context, const Context& typeScoped,
                      ActiveProperty activeProperty, const SortedEntries& entries,
                      ObjectMap& result, std::size_t depth, Nests* nests);
  [[gnu::noinline]] Error expandNests(const Context& context, const Context& typeScoped,
                                      ActiveProperty activeProperty, const Nests& nests,
                                      ObjectMap& result, std::size_t depth);
  [[gnu::noinline]] Error expandKeywordEntry(const Context& activeContext,
                                             const Context& typeScoped,
                                             ActiveProperty activeProperty,
                                             const SharedString& expandedProperty,
                                             const Value& value, ObjectMap& result,
                                             std::size_t depth);
  [[gnu::noinline]] Error expandFrameEntry(const Context& activeContext,
                                           const SharedString& expandedProperty, const Value& value,
                                           ObjectMap& result, std::size_t depth);
  [[gnu::noinline]] Error expandReverseEntry(const Context& activeContext, const Value& value,
                                             ObjectMap& result, std::size_t depth);
  [[gnu::noinline]] Error expandPropertyEntry(const Context& activeContext, ActiveProperty key,
                                              SharedString&& expandedProperty, const Value& value,
                                              ObjectMap& result, std::size_t depth);
  [[gnu::noinline]] Result<Value> expandIndexMap(const Context& activeContext, ActiveProperty key,
                                                 const ObjectMap& indexes, std::size_t depth);
  [[gnu::noinline]] Result<Value> expandMap11(const Context& activeContext, ActiveProperty key,
                                              unsigned containers, const ObjectMap& map,
                                              std::size_t depth);

  std::size_t maxDepth_;
  // Expanding a frame: the patterns framing matches with are kept.
  bool frameExpansion_ = false;
};

// Expands `element` as the top of a walk: on this thread's stack when it
// is shallow enough, else again on a thread with a deep stack.
Result<Value> expandFromTop(const Context& activeContext, ActiveProperty activeProperty,
                            const Value& element, std::size_t depth, bool frameExpansion = false) {
  // A thread with little stack left moves to the deep stack sooner.
  const std::size_t shallow =
      std::min(kShallowExpansionDepth, depth + detail::shallowDepth(kShallowExpansionDepth));
  Result<Value> result = Expander(shallow, frameExpansion)
                             .expandElement(activeContext, activeProperty, element, depth);
  if (result.error != deeperThanThisStack()) return result;
  Result<Value> deep;
  const bool ran = detail::runOnDeepStack([&] {
    deep = Expander(kMaxExpansionDepth, frameExpansion)
               .expandElement(activeContext, activeProperty, element, depth);
  });
  if (!ran) {
    return {{}, detail::noDeepStack(depthError(kShallowExpansionDepth))};
  }
  return deep;
}

Result<Value> Expander::expandElement(const Context& activeContext, ActiveProperty activeProperty,
                                      const Value& element, std::size_t depth, bool insideList,
                                      bool fromMap) {
  if (isNil(element)) return {Value(), {}};
  if (isScalar(element)) {
    // A free-floating scalar is dropped.
    if (isTopLevel(activeProperty)) return {Value(), {}};
    return expandScalar(activeContext, activeProperty, element);
  }
  if (depth >= maxDepth_) {
    return {
        {},
        maxDepth_ < kMaxExpansionDepth ? deeperThanThisStack() : depthError(kMaxExpansionDepth)};
  }
  if (const Array* array = element.asArray()) {
    return expandArray(activeContext, activeProperty, *array, depth + 1, insideList, fromMap);
  }
  if (detail::cancelRequested(activeContext.options.get())) return {{}, CANCELLED};
  return expandObject(activeContext, activeProperty, *element.getObject(), depth + 1, fromMap);
}

Result<Value> Expander::expandScalar(const Context& activeContext, ActiveProperty activeProperty,
                                     const Value& element) {
  const TermTraits traits =
      activeProperty.traits ? *activeProperty.traits : traitsOf(activeProperty.definition);
  // A property's scoped context decides how its plain values read too.
  if (traits.context && detail::scopedContextsApply(activeContext.options.get())) {
    auto [context, err] =
        applyScoped(activeContext, *activeProperty.definition, *traits.context, true);
    if (err) return {{}, err};
    return expandValueWith(
        context, traitsOf(ActiveProperty::definitionIn(context, *activeProperty)), element);
  }
  return expandValueWith(activeContext, traits, element);
}

// The same walk as expandElement takes over the top of the document, down
// to its items, with the same depths: what it would collect into one
// `Array` goes to `each` instead, item by item.
Result<bool> Expander::expandEach(const Context& activeContext, const Value& element,
                                  const std::function<Error(Value)>& each, unsigned threads,
                                  const Preparer& prepare) {
  if (const Array* array = element.asArray()) {
    if (!*array) return {true, {}};
    return {true, expandItems(activeContext, ActiveProperty(), **array, 1, each, threads, prepare)};
  }

  // An object of nothing but "@graph" (and a context) stands for its graph.
  const Object* object = element.asObject();
  if (object == nullptr || !*object) return {false, {}};
  const ObjectMap& map = **object;
  const Value* graph = map.find("@graph");
  const Value* localContext = map.find("@context");
  if (graph == nullptr || !graph->isArray() || !graph->getArray() ||
      map.size() != (localContext ? 2 : 1)) {
    return {false, {}};
  }
  const Context* context = &activeContext;
  Context embedded;
  if (localContext != nullptr) {
    auto [next, err] = parse(activeContext, *localContext);
    if (err) return {true, err};
    embedded = std::move(next);
    context = &embedded;
  }
  return {true, expandItems(*context, ActiveProperty(std::string_view("@graph")),
                            *graph->getArray(), 2, each, threads, prepare)};
}

namespace {

// The items `outcome` stands for, in order: those of an `Array` (which
// never holds null), none for null, or the value itself. Each is passed
// through `prepare`, when given, and appended to `out`.
Error collectItems(Value outcome, const Preparer& prepare, std::vector<Value>& out) {
  auto add = [&](Value item) -> Error {
    if (prepare) {
      if (Error err = prepare(item)) return err;
    }
    out.push_back(std::move(item));
    return {};
  };
  if (const Array* items = outcome.asArray()) {
    if (*items) {
      for (Value& item : **items) {
        if (Error err = add(std::move(item))) return err;
      }
    }
    return {};
  }
  if (isNil(outcome)) return {};
  return add(std::move(outcome));
}

}  // namespace

Error Expander::expandItems(const Context& activeContext, ActiveProperty activeProperty,
                            const ArrayItems& items, std::size_t depth,
                            const std::function<Error(Value)>& each, unsigned threads,
                            const Preparer& prepare) {
  // What one item of the document became: the items it stands for, ready
  // to hand over, up to its first failure.
  struct Outcome {
    std::vector<Value> ready;
    Error error;
  };
  // The items of a "@graph" document stand under that key.
  const bool underGraph = activeProperty && *activeProperty == "@graph";
  auto work = [&](std::size_t i) {
    Outcome outcome;
    try {
      auto [expanded, err] = expandFromTop(activeContext, activeProperty, items[i], depth);
      outcome.error = err ? err : collectItems(std::move(expanded), prepare, outcome.ready);
      if (outcome.error) {
        outcome.error = locatedAtIndex(outcome.error, i);
        if (underGraph) outcome.error = locatedAtKey(outcome.error, "@graph");
      }
    } catch (const std::bad_alloc&) {
      outcome.error = NewError("out of memory");
    }
    return outcome;
  };
  // The first failing item in document order decides the error, whatever
  // the number of threads: the items before it are all handed over, none
  // after it.
  Error error;
  auto deliver = [&](std::size_t, Outcome&& outcome) {
    for (Value& item : outcome.ready) {
      if ((error = each(std::move(item)))) return false;
    }
    error = outcome.error;
    return !error;
  };
  // Blocks of consecutive items keep the hand-offs between threads few;
  // a document of few items gets small blocks, so every thread has some.
  const std::size_t perThread = items.size() / (std::size_t{8} * std::max(threads, 1u));
  const std::size_t blockSize = std::clamp<std::size_t>(perThread, 1, 64);
  detail::OrderedParallelSettings settings;
  settings.threads = threads;
  settings.blockSize = blockSize;
  detail::runOrdered<Outcome>(items.size(), settings, work, deliver);
  return error;
}

Result<Value> Expander::expandArray(const Context& activeContext, ActiveProperty activeProperty,
                                    const Array& element, std::size_t depth, bool insideList,
                                    bool fromMap) {
  Array items = NewArray(element->size());
  const bool nestedLists = detail::listsOfListsAllowed(activeContext.options.get());
  // In a list, an item that is itself a list cannot be represented in
  // json-ld-1.0. Under a property whose values are lists, a nested array
  // would be one; in the value of an explicit "@list", a nested array is
  // flattened into the list like any other, and only a list object,
  // however deep in it, is one. json-ld-1.1 makes the nested array a list
  // of its own, and keeps list objects as they are.
  const bool listValued =
      activeProperty &&
      (nestedLists
           ? (containerBits(activeProperty.definition) & kListContainer) != 0
           : (*activeProperty == "@list" || containerOf(activeProperty.definition) == "@list"));
  for (std::size_t i = 0; i < element->size(); ++i) {
    auto [outcome, err] =
        expandElement(activeContext, activeProperty, (*element)[i], depth, false, fromMap);
    if (err) return {{}, locatedAtIndex(err, i)};
    if (nestedLists) {
      if (listValued && outcome.isArray()) {
        Object list = NewObject(1);
        list->append("@list", std::move(outcome));
        outcome = Value(std::move(list));
      }
    } else if ((listValued && (outcome.isArray() || isListObject(outcome))) ||
               (insideList && holdsListObject(outcome))) {
      return {{}, locatedAtIndex(LIST_OF_LISTS, i)};
    }
    if (outcome.isArray()) {
      appendFlattened(*items, std::move(outcome));
    } else if (!isNil(outcome)) {
      items->push_back(std::move(outcome));
    }
  }
  return {Value(std::move(items)), {}};
}

// ---------------------------------------------------------------------------
// Objects: walk, then normalise

// The checks json-ld-1.1 makes of a finished value object, which may hold
// a direction and, typed "@json", any JSON at all.
Error checkValueObject11(const ObjectMap& map) {
  bool typed = false;
  bool tagged = false;
  for (const auto& [key, value] : map) {
    if (key == "@type") {
      typed = true;
    } else if (key == "@language" || key == "@direction") {
      tagged = true;
    } else if (key != "@value" && key != "@index") {
      return INVALID_VALUE_OBJECT;
    }
  }
  if (typed && tagged) return INVALID_VALUE_OBJECT;
  return {};
}

// Validates the finished `result` of an element and brings it into its final
// shape: null, `result` itself, or the content of a set object.
Result<Value> normaliseResult(Object result, ActiveProperty activeProperty, const Options* options,
                              bool frameExpansion) {
  ObjectMap& map = *result;
  if (frameExpansion) {
    // A frame's value patterns may hold what no value object does ("{}"
    // for any, lists of values), and free-floating patterns are kept: the
    // whole frame is what framing matches with.
    if (const Value* value = map.find("@value"); value && value->isNull()) return {Value(), {}};
    if (map.contains("@value")) return {Value(std::move(result)), {}};
  }
  if (const Value* value = map.find("@value")) {
    const Value* type = map.find("@type");
    if (detail::containers11(options)) {
      if (Error err = checkValueObject11(map)) return {{}, err};
      // A JSON literal is whatever JSON it holds, null included.
      if (type && type->isString() && isLiteral(type->getString(), "@json")) {
        return {Value(std::move(result)), {}};
      }
      if (!value->isNull() && !isScalar(*value)) {
        // Only a frame may match on an empty array of values.
        const Array* items = value->asArray();
        if (!frameExpansion || items == nullptr || (*items && !(*items)->empty())) {
          return {{}, INVALID_VALUE_OBJECT_VALUE};
        }
        return {Value(), {}};
      }
    } else if (!isValidValueObject(Value(result))) {
      return {{}, INVALID_VALUE_OBJECT};
    }
    if (value->isNull()) return {Value(), {}};
    if (!value->isString()) {
      if (map.contains("@language")) return {{}, INVALID_LANGUAGE_TAGGED_VALUE};
    } else if (type && !isIRI(*type)) {
      return {{}, INVALID_TYPED_VALUE};
    }
    // 1.1 holds a number or a boolean to the same rule as a string.
    if (type && !value->isString() && detail::containers11(options) && !isIRI(*type)) {
      return {{}, INVALID_TYPED_VALUE};
    }
  } else if (Value* type = map.find("@type")) {
    // A set or list has no type: such an object would not expand again.
    if (map.contains("@set") || map.contains("@list")) return {{}, INVALID_SET_OR_LIST_OBJECT};
    if (!type->isArray()) {
      Array wrapped = NewArray();
      wrapped->push_back(std::move(*type));
      *type = Value(std::move(wrapped));
    }
  } else if (map.contains("@set") || map.contains("@list")) {
    const std::size_t allowed = map.contains("@index") ? 2 : 1;
    if (map.size() > allowed) return {{}, INVALID_SET_OR_LIST_OBJECT};
    // A set object stands for its content.
    if (Value* set = map.find("@set")) return {std::move(*set), {}};
  }

  // An object that holds nothing but a language carries no value.
  if (map.size() == 1 && map.contains("@language")) return {Value(), {}};

  // Free-floating values, lists and identifier-only nodes are dropped.
  if (isTopLevel(activeProperty) && !frameExpansion) {
    if (map.empty() || map.contains("@value") || map.contains("@list")) return {Value(), {}};
    if (map.size() == 1 && map.contains("@id")) return {Value(), {}};
  }
  return {Value(std::move(result)), {}};
}

namespace {

// The keys of data that JSON-LD 1.1 reads as keywords; json-ld-1.0 mode
// reads them as JSON-LD 1.0 does, and says so once per call.
constexpr std::string_view kDataKeywordsOf11[] = {"@direction", "@included", "@json", "@nest"};

void warnOf11Keyword(const Context& context, std::string_view key) {
  if (key.size() < 5 || key[0] != '@' || detail::isJsonLd11(context.options.get())) return;
  for (std::size_t i = 0; i < std::size(kDataKeywordsOf11); ++i) {
    if (key != kDataKeywordsOf11[i]) continue;
    detail::warnOnce(
        detail::CallAccess::of(context).get(), context.options.get(), 1u << i,
        Warning{"\"" + std::string(key) +
                    "\" is a keyword of JSON-LD 1.1, read as JSON-LD 1.0 reads it (as a term, or "
                    "not at all); " +
                    std::string(detail::kSwitchTo11),
                {}});
    return;
  }
}

// In safe mode, the error for a key whose value expansion would drop: it
// expands to no absolute IRI and is no keyword.
Error droppedKey(const Context& context, const SharedString& key,
                 const std::optional<SharedString>& expanded) {
  if (!detail::safeMode(context.options.get())) return {};
  std::string why = "\"" + key.str() + "\" ";
  why += !expanded ? "expands to nothing"
                   : "expands to \"" + expanded->str() + "\", which is no absolute IRI";
  return SAFE_MODE_VIOLATION.withDetail(why + ": its value would be dropped");
}

// Whether `key` means `keyword` in `context`: the keyword itself, or a
// term that aliases it.
bool expandsToKeyword(const Context& context, std::string_view key, std::string_view keyword) {
  if (key == keyword) return true;
  if ((detail::ScopeAccess::features(context) & detail::ScopeAccess::aliasBit(keyword)) == 0) {
    return false;
  }
  const TermDefinition* term = context.termDefinitions.find(key);
  if (term == nullptr || !*term) return false;
  const SharedString* id = (*term)->findString("@id");
  return id != nullptr && *id == keyword;
}

// Whether a node keeps the type-scoped context it was met under: a value
// object does, and so does a bare reference ({"@id": ...}), which is no
// node of its own; any other node object goes back to the context before.
bool keepsTypeScope(const Context& context, const SortedEntries& entries) {
  for (const ObjectMap::Entry* entry : entries) {
    if (expandsToKeyword(context, entry->key, "@value")) return true;
  }
  return entries.size() == 1 && expandsToKeyword(context, (*entries.begin())->key, "@id");
}

void warnKeywordFormKey(const Context& context, std::string_view key) {
  if (!detail::keywordFormReserved(context.options.get()) || !detail::hasKeywordForm(key)) return;
  detail::warnOnce(detail::CallAccess::of(context).get(), context.options.get(), 1u << 8,
                   Warning{"\"" + std::string(key) +
                               "\" has the form of a keyword but is none: its value is dropped "
                               "(reported once per call)",
                           {}});
}

}  // namespace

Result<Value> Expander::expandObject(const Context& activeContext, ActiveProperty activeProperty,
                                     const ObjectMap& element, std::size_t depth, bool fromMap) {
  const Options* options = activeContext.options.get();
  const SortedEntries entries(element);

  // The context the entries expand under, and the one "@type" values do
  // (before the scoped contexts of the types themselves).
  const Context* context = &activeContext;
  const Context* typeScoped = &activeContext;
  std::unique_ptr<ObjectScopes> scopes;
  Context embedded;
  if (detail::scopedContextsApply(options)) {
    if (Error err = enterScopes(activeContext, activeProperty, element, entries, fromMap, scopes,
                                context, typeScoped)) {
      return {{}, err};
    }
  } else if (const Value* localContext = element.find("@context")) {
    // An embedded context applies to this element and everything below it.
    auto [next, err] = parse(activeContext, *localContext);
    if (err) return {{}, locatedAtKey(err, "@context")};
    embedded = std::move(next);
    context = &embedded;
    typeScoped = &embedded;
    // What the property means may change with the context: a "@set" or
    // "@list" here expands its values under the new definition.
    if (activeProperty) {
      activeProperty.definition = ActiveProperty::definitionIn(embedded, *activeProperty);
      activeProperty.traits = nullptr;
    }
  }

  // Room for every entry of the element in the result's own block: the
  // result has at most as many.
  Object result = NewObject(entries.size());
  Nests nests;
  if (Error err = expandEntries(*context, *typeScoped, activeProperty, entries, *result, depth,
                                detail::containers11(options) ? &nests : nullptr)) {
    return {{}, err};
  }
  if (!nests.empty()) {
    if (Error err = expandNests(*context, *typeScoped, activeProperty, nests, *result, depth)) {
      return {{}, err};
    }
  }
  return normaliseResult(std::move(result), activeProperty, options, frameExpansion_);
}

Error Expander::enterScopes(const Context& activeContext, ActiveProperty& activeProperty,
                            const ObjectMap& element, const SortedEntries& entries, bool fromMap,
                            std::unique_ptr<ObjectScopes>& scopes, const Context*& context,
                            const Context*& typeScoped) {
  auto made = [&]() -> ObjectScopes& {
    if (!scopes) scopes = std::make_unique<ObjectScopes>();
    return *scopes;
  };
  // A type's context does not reach the nodes nested in its node.
  if (const std::shared_ptr<const Context>& previous = detail::ScopeAccess::previous(activeContext);
      previous && !fromMap && !keepsTypeScope(activeContext, entries)) {
    context = previous.get();
  }
  // The property's own context, which may redefine protected terms.
  if (const Value* scoped = scopedContextOf(activeProperty.definition)) {
    auto [next, err] = applyScoped(*context, *activeProperty.definition, *scoped, true);
    if (err) return err;
    made().propertyScoped = std::move(next);
    context = &scopes->propertyScoped;
  }
  // An embedded context applies to this element and everything below it.
  if (const Value* localContext = element.find("@context")) {
    auto [next, err] = parse(*context, *localContext);
    if (err) return locatedAtKey(err, "@context");
    made().embedded = std::move(next);
    context = &scopes->embedded;
  }
  typeScoped = context;
  // The contexts of the node's types, in the order of their names, each
  // on top of the one before; they reach no nested node.
  if ((detail::ScopeAccess::features(*context) & detail::ScopeAccess::kScopedContexts) != 0) {
    std::vector<std::string_view> types;
    for (const ObjectMap::Entry* entry : entries) {
      if (!expandsToKeyword(*typeScoped, entry->key, "@type")) continue;
      const std::size_t first = types.size();
      if (const SharedString* s = entry->value.asString()) {
        types.push_back(*s);
      } else if (const Array* items = entry->value.asArray(); items && *items) {
        for (const Value& item : **items) {
          if (const SharedString* s = item.asString()) types.push_back(*s);
        }
      }
      std::sort(types.begin() + static_cast<std::ptrdiff_t>(first), types.end());
    }
    for (std::string_view type : types) {
      const ObjectMap* definition = ActiveProperty::definitionIn(*typeScoped, type);
      const Value* scoped = scopedContextOf(definition);
      if (scoped == nullptr) continue;
      auto [next, err] = applyScoped(*context, *definition, *scoped, false);
      if (err) return locatedAtKey(err, "@type");
      made().typed = std::move(next);
      context = &scopes->typed;
    }
  }
  // What the property means may change with the context: a "@set" or
  // "@list" here expands its values under the new definition.
  if (activeProperty && context != &activeContext) {
    activeProperty.definition = ActiveProperty::definitionIn(*context, *activeProperty);
    activeProperty.traits = nullptr;
  }
  return {};
}

Error Expander::expandEntries(const Context& context, const Context& typeScoped,
                              ActiveProperty activeProperty, const SortedEntries& entries,
                              ObjectMap& result, std::size_t depth, Nests* nests) {
  const Options* options = context.options.get();
  for (const ObjectMap::Entry* entry : entries) {
    const SharedString& key = entry->key;
    if (key == "@context") continue;
    // A term is looked up once, for its IRI and for how its value expands.
    // A frame's own keys are keywords in either mode ("@requireAll" is
    // none in json-ld-1.0).
    const bool framing = frameExpansion_ && isFramingKeyword(key);
    const TermDefinition* term =
        detail::isKeywordIn(options, key) || framing ? nullptr : context.termDefinitions.find(key);
    // The term's own IRI mapping, or the key itself where it stays as it
    // is, becomes the output key: shared, not copied.
    std::optional<SharedString> expanded;
    if (framing) {
      expanded = key;
    } else if (term != nullptr) {
      if (!*term) continue;  // defined as null: the key vanishes
      if (const SharedString* id = (*term)->findString("@id")) expanded = *id;
    } else {
      auto [iri, err] = expandIriShared(context, key, false, true);
      if (err) return locatedAtKey(err, key);
      expanded = std::move(iri);
    }
    warnOf11Keyword(context, key);
    // Keys that expand to nothing, or to neither an IRI nor a keyword, vanish
    // (in safe mode the call fails instead).
    const bool keyword = expanded && (detail::isKeywordIn(options, *expanded) ||
                                      (frameExpansion_ && isFramingKeyword(*expanded)));
    if (!expanded || (!keyword && !isAbsoluteIri(*expanded))) {
      if (Error err = droppedKey(context, key, expanded)) return locatedAtKey(err, key);
      warnKeywordFormKey(context, key);
      continue;
    }
    // The values of a nesting key expand into this object once its own
    // keys are done.
    if (keyword && nests != nullptr && isLiteral(*expanded, "@nest") &&
        !(activeProperty && *activeProperty == "@reverse")) {
      nests->push_back(entry);
      continue;
    }
    Error entryErr =
        keyword ? expandKeywordEntry(context, typeScoped, activeProperty, *expanded, entry->value,
                                     result, depth)
                : expandPropertyEntry(context, ActiveProperty(key, term ? term->get() : nullptr),
                                      std::move(*expanded), entry->value, result, depth);
    if (entryErr) return locatedAtKey(entryErr, key);
  }
  return {};
}

Error Expander::expandNests(const Context& context, const Context& typeScoped,
                            ActiveProperty activeProperty, const Nests& nests, ObjectMap& result,
                            std::size_t depth) {
  if (depth >= maxDepth_) {
    return maxDepth_ < kMaxExpansionDepth ? deeperThanThisStack() : depthError(kMaxExpansionDepth);
  }
  // Each nested object holds properties of this node, never a value.
  auto expandNested = [&](const Value& nested) -> Error {
    const Object* object = nested.asObject();
    if (object == nullptr) return INVALID_NEST_VALUE;
    if (!*object) return {};
    for (const auto& entry : **object) {
      if (expandsToKeyword(context, entry.key, "@value")) return INVALID_NEST_VALUE;
    }
    const SortedEntries entries(**object);
    Nests inner;
    if (Error err = expandEntries(context, typeScoped, activeProperty, entries, result, depth + 1,
                                  &inner)) {
      return err;
    }
    if (inner.empty()) return {};
    return expandNests(context, typeScoped, activeProperty, inner, result, depth + 1);
  };
  for (const ObjectMap::Entry* nest : nests) {
    Error err;
    if (const Array* items = nest->value.asArray()) {
      if (*items) {
        for (std::size_t i = 0; i < (*items)->size() && !err; ++i) {
          err = expandNested((**items)[i]);
          if (err) err = locatedAtIndex(err, i);
        }
      }
    } else {
      err = expandNested(nest->value);
    }
    if (err) return locatedAtKey(err, nest->key);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Keyword entries

// The expanded IRIs of a "@type" value: a string or an `Array` of strings.
// A type naming a term defined as null expands to nothing and is left out.
// In safe mode, the error for a type that expands to a relative IRI, which
// no dataset can hold.
Error relativeType(const Context& activeContext, const SharedString& type,
                   const std::optional<SharedString>& iri) {
  if (!detail::safeMode(activeContext.options.get()) || !iri || isAbsoluteIri(*iri)) return {};
  return SAFE_MODE_VIOLATION.withDetail("the type \"" + type.str() + "\" expands to \"" +
                                        iri->str() + "\", which is no absolute IRI");
}

// A frame's default type, {"@default": TYPE}: the type a node written
// without one is given. Null for anything else.
Result<Value> expandDefaultType(const Context& activeContext, const Value& value) {
  const Object* object = value.asObject();
  if (object == nullptr || !*object || (*object)->size() != 1) return {Value(), {}};
  const SharedString* type = (*object)->findString("@default");
  if (type == nullptr) return {Value(), {}};
  auto [iri, err] = expandIriShared(activeContext, *type, true, true);
  if (err) return {{}, err};
  if (!iri) return {Value(), {}};
  Object pattern = NewObject(1);
  pattern->append("@default", Value(std::move(*iri)));
  return {Value(std::move(pattern)), {}};
}

Result<Value> expandTypeValue(const Context& activeContext, const Value& value,
                              bool frameExpansion) {
  if (frameExpansion) {
    // A frame may give a default type, alone or among the types it
    // matches; and "{}" among them matches any type.
    if (const Array* items = value.asArray(); items && *items) {
      Array types = NewArray((*items)->size());
      for (const Value& item : **items) {
        if (const Object* object = item.asObject(); object && (!*object || (*object)->empty())) {
          types->push_back(Value(NewObject()));
          continue;
        }
        if (item.isObject()) {
          auto [pattern, err] = expandDefaultType(activeContext, item);
          if (err) return {{}, err};
          if (pattern.isNull()) return {{}, INVALID_TYPE_VALUE};
          types->push_back(std::move(pattern));
          continue;
        }
        auto [type, err] = expandTypeValue(activeContext, item, false);
        if (err) return {{}, err};
        if (!type.isNull()) types->push_back(std::move(type));
      }
      return {Value(std::move(types)), {}};
    }
    if (value.isObject()) {
      auto [pattern, err] = expandDefaultType(activeContext, value);
      if (err) return {{}, err};
      if (!pattern.isNull()) return {std::move(pattern), {}};
    }
  }
  if (const SharedString* s = value.asString()) {
    auto [iri, err] = expandIriShared(activeContext, *s, true, true);
    if (err) return {{}, err};
    if (Error relative = relativeType(activeContext, *s, iri)) return {{}, relative};
    return {iri ? Value(std::move(*iri)) : Value(), {}};
  }
  if (const Array* items = value.asArray()) {
    if (!*items) return {Value(NewArray(0)), {}};
    for (const Value& item : **items) {
      if (!item.isString()) return {{}, INVALID_TYPE_VALUE};
    }
    Array types = NewArray((*items)->size());
    for (const Value& item : **items) {
      auto [iri, err] = expandIriShared(activeContext, item.getString(), true, true);
      if (err) return {{}, err};
      if (Error relative = relativeType(activeContext, item.getString(), iri)) {
        return {{}, relative};
      }
      if (iri) types->push_back(Value(std::move(*iri)));
    }
    return {Value(std::move(types)), {}};
  }
  // An empty object is a pattern that only a frame may hold in json-ld-1.1.
  if (const Object* object = value.asObject();
      object && (frameExpansion || !detail::containers11(activeContext.options.get()))) {
    if (!*object) return {Value(NewObject()), {}};
    if ((*object)->empty()) return {value, {}};  // shared, not copied
  }
  return {{}, INVALID_TYPE_VALUE};
}

// A frame's pattern for "@id", "@value", "@language" or "@direction" that
// is no single string: "{}" (any value; kept as a list of it), or a list
// of the values matched, each "{}" or a string (for "@value", any
// scalar), "@id" values expanded as IRIs, languages in lower case.
Result<Value> expandFramePattern(const Context& activeContext, std::string_view keyword,
                                 const Value& value) {
  auto refuse = [&](const char* why) -> Result<Value> {
    return {{}, INVALID_FRAME.withDetail("the pattern of \"" + std::string(keyword) + "\" " + why)};
  };
  Array items = NewArray();
  if (const Array* list = value.asArray()) {
    if (*list) {
      for (const Value& item : **list) items->push_back(item);
    }
  } else {
    items->push_back(value);
  }
  Array pattern = NewArray(items->size());
  for (const Value& item : *items) {
    if (const Object* object = item.asObject()) {
      if (*object && !(*object)->empty()) return refuse("holds an object that is not {}");
      pattern->push_back(Value(NewObject()));
      continue;
    }
    const SharedString* s = item.asString();
    if (keyword == "@value") {
      if (!isScalar(item)) return refuse("holds what is neither {} nor a scalar");
      pattern->push_back(item);
    } else if (s == nullptr) {
      return refuse("holds what is neither {} nor a string");
    } else if (keyword == "@id") {
      auto [iri, err] = expandIriShared(activeContext, *s, true, false);
      if (err) return {{}, err};
      if (iri) pattern->push_back(Value(std::move(*iri)));
    } else if (keyword == "@language") {
      pattern->push_back(Value(toLower(*s)));
    } else {
      pattern->push_back(item);
    }
  }
  return {Value(std::move(pattern)), {}};
}

// Whether `value` is a node object: neither a value, a list nor a set.
bool isNodeObject(const Value& value) {
  const Object* object = value.asObject();
  return object != nullptr && *object && !(*object)->contains("@value") &&
         !(*object)->contains("@list") && !(*object)->contains("@set");
}

// `value` as the items of an `Array`: itself when it is one, else a new
// `Array` of it (of nothing, for null).
Array asItems(Value value) {
  if (const Array* items = value.asArray()) return *items ? *items : NewArray();
  Array wrapped = NewArray();
  if (!isNil(value)) wrapped->push_back(std::move(value));
  return wrapped;
}

// Adds `more` after what `result` holds under `key` (kept first), as one
// `Array`.
void addAfter(ObjectMap& result, std::string_view key, Value more) {
  if (isNil(more)) return;
  Value* existing = result.find(key);
  Array items = asItems(std::move(*existing));
  appendFlattened(*items, std::move(more));
  *existing = Value(std::move(items));
}

// The two contexts differ only where a type's scoped context applies:
// "@type" values expand under the one before it.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
Error Expander::expandKeywordEntry(const Context& activeContext, const Context& typeScoped,
                                   ActiveProperty activeProperty,
                                   const SharedString& expandedProperty, const Value& value,
                                   ObjectMap& result, std::size_t depth) {
  const Options* options = activeContext.options.get();
  // An object under "@reverse" may hold only properties.
  if (activeProperty && *activeProperty == "@reverse") return INVALID_REVERSE_PROPERTY_MAP;
  const bool addsUp = detail::typesAddUp(options) &&
                      (expandedProperty == "@type" || expandedProperty == "@included");
  if (!addsUp && result.contains(expandedProperty)) return COLLIDING_KEYWORDS;

  Value expandedValue;
  if (frameExpansion_ && isFramingKeyword(expandedProperty)) {
    return expandFrameEntry(activeContext, expandedProperty, value, result, depth);
  }
  if (frameExpansion_ && !value.isString() &&
      (expandedProperty == "@id" || expandedProperty == "@language" ||
       expandedProperty == "@direction" || expandedProperty == "@value")) {
    auto [pattern, err] = expandFramePattern(activeContext, expandedProperty, value);
    if (err) return err;
    result.append(expandedProperty, std::move(pattern));
    return {};
  }
  if (expandedProperty == "@id") {
    const SharedString* s = value.asString();
    if (s == nullptr) return INVALID_ID_VALUE;
    auto [iri, err] = expandIriShared(activeContext, *s, true, false);
    if (err) return err;
    if (iri) expandedValue = Value(std::move(*iri));
  } else if (expandedProperty == "@type") {
    // Types expand under the context before their own scoped contexts.
    auto [types, err] = expandTypeValue(typeScoped, value, frameExpansion_);
    if (err) return err;
    if (result.contains("@type")) {
      addAfter(result, "@type", std::move(types));
      return {};
    }
    expandedValue = std::move(types);
  } else if (expandedProperty == "@graph") {
    auto [graph, err] =
        expandElement(activeContext, ActiveProperty(std::string_view("@graph")), value, depth);
    if (err) return err;
    // 1.1 holds a graph's nodes in an `Array` even when there is one.
    expandedValue =
        detail::containers11(options) ? Value(asItems(std::move(graph))) : std::move(graph);
  } else if (expandedProperty == "@included") {
    // Nodes stated beside this one, as at the top of the document.
    // Expanded as the values of a property, so that what is no node is
    // there to be refused rather than dropped as free-floating.
    auto [included, err] =
        expandElement(activeContext, ActiveProperty(std::string_view("@included")), value, depth);
    if (err) return err;
    Array items = asItems(std::move(included));
    for (const Value& item : *items) {
      if (!isNodeObject(item)) return INVALID_INCLUDED_VALUE;
    }
    if (result.contains("@included")) {
      addAfter(result, "@included", Value(std::move(items)));
      return {};
    }
    expandedValue = Value(std::move(items));
  } else if (expandedProperty == "@value") {
    if (value.isNull()) {
      // Kept so that normalisation sees it and drops the whole object.
      result.append(expandedProperty, Value());
      return {};
    }
    // json-ld-1.1 keeps any JSON here for now: once the object is done,
    // normalisation accepts it only as a JSON literal ("@type": "@json").
    if (!isScalar(value) && !detail::containers11(options)) return INVALID_VALUE_OBJECT_VALUE;
    expandedValue = value;
  } else if (expandedProperty == "@language") {
    const SharedString* s = value.asString();
    if (s == nullptr) return INVALID_LANGUAGE_TAGGED_STRING;
    expandedValue = Value(toLower(*s));
  } else if (expandedProperty == "@direction") {
    const SharedString* s = value.asString();
    if (s == nullptr || (*s != "ltr" && *s != "rtl")) return INVALID_BASE_DIRECTION;
    expandedValue = value;
  } else if (expandedProperty == "@index") {
    if (!value.isString()) return INVALID_INDEX_VALUE;
    expandedValue = value;
  } else if (expandedProperty == "@list") {
    // A free-floating list is dropped.
    if (isTopLevel(activeProperty)) return {};
    auto [outcome, err] = expandElement(activeContext, activeProperty, value, depth, true);
    if (err) return err;
    if (isListObject(outcome) && !detail::listsOfListsAllowed(options)) return LIST_OF_LISTS;
    // A list never holds null: a null outcome is the empty list.
    expandedValue = Value(asItems(std::move(outcome)));
  } else if (expandedProperty == "@set") {
    auto [outcome, err] = expandElement(activeContext, activeProperty, value, depth);
    if (err) return err;
    expandedValue = std::move(outcome);
  } else if (expandedProperty == "@reverse") {
    return expandReverseEntry(activeContext, value, result, depth);
  }
  // Any other keyword ("@base", "@vocab", ...) leaves the value null: dropped.

  if (!isNil(expandedValue)) result.append(expandedProperty, std::move(expandedValue));
  return {};
}

// The entries only a frame holds. "@default" is the value a property
// missing from a node is written with: expanded as data, not as a frame
// ("@null", or null, for a null). The flags ("@embed", "@explicit",
// "@omitDefault", "@requireAll") keep their scalar as it is (the value
// of a value object given for one), for framing to check.
Error Expander::expandFrameEntry(const Context& activeContext, const SharedString& expandedProperty,
                                 const Value& value, ObjectMap& result, std::size_t depth) {
  if (expandedProperty == "@default") {
    if (const SharedString* s = value.asString(); s && *s == "@null") {
      result.append(expandedProperty, value);
      return {};
    }
    Expander data(maxDepth_, false);
    auto [expanded, err] = data.expandElement(
        activeContext, ActiveProperty(std::string_view("@default")), value, depth);
    if (err) return err;
    result.append(expandedProperty, isNil(expanded) ? Value("@null") : std::move(expanded));
    return {};
  }
  const Value* flag = &value;
  if (const Object* object = value.asObject(); object && *object) {
    if (const Value* inner = (*object)->find("@value")) flag = inner;
  } else if (const Array* items = value.asArray(); items && *items && (*items)->size() == 1) {
    flag = &(*items)->front();
  }
  result.append(expandedProperty, *flag);
  return {};
}

// "@reverse": the properties inside point at this node. Properties reversed
// twice become ordinary properties of this node.
Error Expander::expandReverseEntry(const Context& activeContext, const Value& value,
                                   ObjectMap& result, std::size_t depth) {
  if (!value.isObject()) return INVALID_REVERSE_VALUE;
  auto [outcome, err] =
      expandElement(activeContext, ActiveProperty(std::string_view("@reverse")), value, depth);
  if (err) return err;
  const Object* expanded = outcome.asObject();
  if (expanded == nullptr || !*expanded) return {};

  for (const auto& [property, items] : **expanded) {
    if (property != "@reverse") continue;
    const Object* twice = items.asObject();
    if (twice == nullptr || !*twice) continue;
    for (const auto& [name, item] : **twice) appendFlattened(arrayAt(result, name), item);
  }

  ObjectMap* reverseMap = nullptr;
  for (const auto& [property, items] : **expanded) {
    if (property == "@reverse") continue;
    if (reverseMap == nullptr) {
      Value* existing = result.find("@reverse");
      if (existing == nullptr) existing = &result.append("@reverse", Value(NewObject()));
      reverseMap = existing->getObject().get();
    }
    const Array* list = items.asArray();
    if (list == nullptr || !*list) continue;
    for (const Value& item : **list) {
      if (isValueObject(item) || isListObject(item)) return INVALID_REVERSE_PROPERTY_VALUE;
      arrayAt(*reverseMap, property).push_back(item);
    }
  }
  return {};
}

// ---------------------------------------------------------------------------
// Property entries

// A language map: each language tag with its strings. json-ld-1.1 gives
// each the term's base direction (or the context's), skips nulls, and
// reads the key "@none" (or a term for it) as no language at all.
Result<Value> expandLanguageMap(const Context& context, const ObjectMap* definition,
                                const ObjectMap& value) {
  const bool v11 = detail::containers11(context.options.get());
  const Value* direction = nullptr;
  if (v11) {
    direction = definition ? definition->find("@direction") : nullptr;
    if (direction == nullptr && context.table) direction = context.table->find("@direction");
    if (direction != nullptr && direction->isNull()) direction = nullptr;
  }
  Array expanded = NewArray();
  for (std::string_view tag : sortedKeyViews(value)) {
    const Value& entry = *value.find(tag);
    const bool none = v11 && expandsToKeyword(context, tag, "@none");
    const std::string language = none ? std::string() : toLower(tag);
    auto addItem = [&](const Value& item) -> Error {
      if (v11 && item.isNull()) return {};
      const SharedString* s = item.asString();
      if (s == nullptr) return INVALID_LANGUAGE_MAP_VALUE;
      Object tagged = NewObject(std::size_t{1} + (none ? 0 : 1) + (direction ? 1 : 0));
      if (!none) tagged->append("@language", Value(language));
      tagged->append("@value", item);
      if (direction != nullptr) tagged->append("@direction", *direction);
      expanded->push_back(Value(std::move(tagged)));
      return {};
    };
    if (const Array* items = entry.asArray()) {
      if (!*items) continue;
      for (const Value& item : **items) {
        if (Error err = addItem(item)) return {{}, err};
      }
    } else if (Error err = addItem(entry)) {
      return {{}, err};
    }
  }
  return {Value(std::move(expanded)), {}};
}

// Whether `value` is a graph object: "@graph", with at most "@id" and
// "@index" beside it.
bool isGraphObject(const Value& value) {
  const Object* object = value.asObject();
  if (object == nullptr || !*object || !(*object)->contains("@graph")) return false;
  for (const auto& [key, entry] : **object) {
    if (key != "@graph" && key != "@id" && key != "@index" && key != "@context") return false;
  }
  return true;
}

// `item` as a graph object: itself, or a new one holding it.
Value asGraphObject(Value item) {
  if (isGraphObject(item)) return item;
  Object graph = NewObject(1);
  graph->append("@graph", Value(asItems(std::move(item))));
  return Value(std::move(graph));
}

// An index map: the expanded items of every index, each marked with it.
Result<Value> Expander::expandIndexMap(const Context& activeContext, ActiveProperty key,
                                       const ObjectMap& indexes, std::size_t depth) {
  Array expanded = NewArray();
  for (std::string_view index : sortedKeyViews(indexes)) {
    const Value& entry = *indexes.find(index);
    Value items = entry;
    if (!entry.isArray()) {
      Array wrapped = NewArray();
      wrapped->push_back(entry);
      items = Value(std::move(wrapped));
    }
    auto [outcome, err] = expandElement(activeContext, key, items, depth);
    if (err) return {{}, err};
    if (const Array* list = outcome.asArray(); list && *list) {
      for (Value& item : **list) {
        // Items are fresh objects of this expansion, never the input's.
        if (const Object* node = item.asObject(); node && *node && !(*node)->contains("@index")) {
          (*node)->append("@index", Value(index));
        }
        expanded->push_back(std::move(item));
      }
    }
  }
  return {Value(std::move(expanded)), {}};
}

// A json-ld-1.1 map: an index map (whose keys become "@index", or the
// values of the property the term names with "@index"), an "@id" map
// (keys are the nodes' identifiers) or a "@type" map (keys are types,
// whose scoped contexts apply to their nodes); with "@graph", each value
// is a graph. The key "@none" (or a term for it) adds nothing.
Result<Value> Expander::expandMap11(const Context& activeContext, ActiveProperty key,
                                    unsigned containers, const ObjectMap& map, std::size_t depth) {
  const SharedString* indexKey = key.definition ? key.definition->findString("@index") : nullptr;
  // The nodes of "@id" and "@type" maps are nodes of their own: a type's
  // context they stand in does not reach them.
  const Context* nodeContext = &activeContext;
  if ((containers & (kIdContainer | kTypeContainer)) != 0) {
    if (const std::shared_ptr<const Context>& previous =
            detail::ScopeAccess::previous(activeContext)) {
      nodeContext = previous.get();
    }
  }
  Array expanded = NewArray();
  for (std::string_view index : sortedKeyViews(map)) {
    const Value& entry = *map.find(index);
    const Context* mapContext = nodeContext;
    Context typed;
    if ((containers & kTypeContainer) != 0) {
      const ObjectMap* definition = ActiveProperty::definitionIn(*nodeContext, index);
      if (const Value* scoped = scopedContextOf(definition)) {
        auto [next, err] =
            parseScoped(*nodeContext, *scoped, scopedContextBase(*definition), false, true);
        if (err) return {{}, locatedAtKey(err, index)};
        typed = std::move(next);
        mapContext = &typed;
      }
    }
    // Only a type map needs its keys as IRIs; every map knows "@none".
    const bool none = expandsToKeyword(activeContext, index, "@none");
    std::optional<SharedString> expandedIndex;
    if ((containers & kTypeContainer) != 0 && !none) {
      auto [iri, indexErr] = expandIriShared(activeContext, SharedString(index), false, true);
      if (indexErr) return {{}, locatedAtKey(indexErr, index)};
      expandedIndex = std::move(iri);
    }

    Value items = entry;
    if (!entry.isArray()) {
      Array wrapped = NewArray();
      wrapped->push_back(entry);
      items = Value(std::move(wrapped));
    }
    auto [outcome, err] = expandElement(*mapContext, key, items, depth, false, true);
    if (err) return {{}, locatedAtKey(err, index)};
    const Array* list = outcome.asArray();
    if (list == nullptr || !*list) continue;
    for (Value& item : **list) {
      if ((containers & kGraphContainer) != 0) item = asGraphObject(std::move(item));
      // Items are fresh objects of this expansion, never the input's.
      const Object* node = item.asObject();
      if (node == nullptr || !*node || none) {
        expanded->push_back(std::move(item));
        continue;
      }
      ObjectMap& target = **node;
      if ((containers & kIndexContainer) != 0 && indexKey != nullptr) {
        // The key is a value of the property the term names.
        if (target.contains("@value")) return {{}, locatedAtKey(INVALID_VALUE_OBJECT, index)};
        auto [property, propertyErr] = expandIriShared(activeContext, *indexKey, false, true);
        if (propertyErr) return {{}, locatedAtKey(propertyErr, index)};
        auto [value, valueErr] = expandValueWith(
            activeContext, traitsOf(ActiveProperty::definitionIn(activeContext, *indexKey)),
            Value(index));
        if (valueErr) return {{}, locatedAtKey(valueErr, index)};
        if (property && isAbsoluteIri(*property)) {
          Array values = NewArray();
          values->push_back(std::move(value));
          if (Value* existing = target.find(*property)) {
            appendFlattened(*values, std::move(*existing));
            *existing = Value(std::move(values));
          } else {
            target.append(*property, Value(std::move(values)));
          }
        }
      } else if ((containers & kIndexContainer) != 0) {
        if (!target.contains("@index")) target.append("@index", Value(index));
      } else if ((containers & kIdContainer) != 0) {
        // A value has no identifier to take from its key.
        if (target.contains("@value")) return {{}, locatedAtKey(INVALID_VALUE_OBJECT, index)};
        if (!target.contains("@id")) {
          auto [id, idErr] = expandIriShared(activeContext, SharedString(index), true, false);
          if (idErr) return {{}, locatedAtKey(idErr, index)};
          if (id) target.append("@id", Value(std::move(*id)));
        }
      } else if ((containers & kTypeContainer) != 0 && expandedIndex) {
        // The key types a node; a value takes one type only, of its own.
        if (target.contains("@value")) return {{}, locatedAtKey(INVALID_VALUE_OBJECT, index)};
        Array types = NewArray();
        types->push_back(Value(*expandedIndex));
        if (Value* existing = target.find("@type")) {
          appendFlattened(*types, std::move(*existing));
          *existing = Value(std::move(types));
        } else {
          target.append("@type", Value(std::move(types)));
        }
      }
      expanded->push_back(std::move(item));
    }
  }
  return {Value(std::move(expanded)), {}};
}

Error Expander::expandPropertyEntry(const Context& activeContext, ActiveProperty key,
                                    SharedString&& expandedProperty, const Value& value,
                                    ObjectMap& result, std::size_t depth) {
  const bool v11 = detail::containers11(activeContext.options.get());
  const TermTraits traits = traitsOf(key.definition);
  key.traits = &traits;
  const std::string_view container = containerName(traits.container);
  const unsigned containers = v11 ? containerBits(traits.container) : 0;
  const bool listContainer = v11 ? (containers & kListContainer) != 0 : container == "@list";
  Value expandedValue;
  const Object* map = value.asObject();
  static const ObjectMap kEmpty;
  if (const SharedString* type = v11 ? traits.type : nullptr; type && isLiteral(*type, "@json")) {
    // A JSON literal: the value as it is, whatever JSON it is.
    Object literal = NewObject(2);
    literal->append("@value", value);
    literal->append("@type", Value(*type));
    expandedValue = Value(std::move(literal));
  } else if (map != nullptr &&
             (v11 ? (containers & kLanguageContainer) != 0 : container == "@language")) {
    auto [expanded, err] = expandLanguageMap(activeContext, key.definition, *map ? **map : kEmpty);
    if (err) return err;
    expandedValue = std::move(expanded);
  } else if (map != nullptr && v11 &&
             (containers & (kIndexContainer | kIdContainer | kTypeContainer)) != 0) {
    auto [expanded, err] =
        expandMap11(activeContext, key, containers, *map ? **map : kEmpty, depth);
    if (err) return err;
    expandedValue = std::move(expanded);
  } else if (map != nullptr && !v11 && container == "@index") {
    auto [expanded, err] = expandIndexMap(activeContext, key, *map ? **map : kEmpty, depth);
    if (err) return err;
    expandedValue = std::move(expanded);
  } else {
    auto [expanded, err] = expandElement(activeContext, key, value, depth);
    if (err) return err;
    expandedValue = std::move(expanded);
  }

  if (isNil(expandedValue)) return {};

  if (listContainer && !isListObject(expandedValue)) {
    Array items;
    if (expandedValue.isArray()) {
      items = expandedValue.getArray();
    } else {
      items = NewArray();
      items->push_back(std::move(expandedValue));
    }
    Object list = NewObject(1);
    list->append("@list", Value(std::move(items)));
    expandedValue = Value(std::move(list));
  } else if ((containers & kGraphContainer) != 0 &&
             (containers & (kIdContainer | kIndexContainer)) == 0) {
    // Each value of a graph container is a graph of its own.
    const Array values = asItems(std::move(expandedValue));
    Array graphs = NewArray(values->size());
    for (Value& item : *values) {
      Object graph = NewObject(1);
      graph->append("@graph", Value(asItems(std::move(item))));
      graphs->push_back(Value(std::move(graph)));
    }
    expandedValue = Value(std::move(graphs));
  }

  if (traits.reverse) {
    Value* existing = result.find("@reverse");
    if (existing == nullptr) existing = &result.append("@reverse", Value(NewObject()));
    ObjectMap& reverseMap = *existing->getObject();
    ArrayItems items;
    appendFlattened(items, std::move(expandedValue));
    for (Value& item : items) {
      if (isValueObject(item) || isListObject(item)) return INVALID_REVERSE_PROPERTY_VALUE;
      appendFlattened(arrayAt(reverseMap, expandedProperty), std::move(item));
    }
    return {};
  }

  Value* existing = result.find(expandedProperty);
  if (existing == nullptr) {
    // The first values of a property: an `Array` the expansion just made
    // and nothing else holds is stored as it is.
    if (const Array* items = expandedValue.asArray(); items && *items && items->use_count() == 1) {
      result.append(std::move(expandedProperty), std::move(expandedValue));
      return {};
    }
    existing = &result.append(std::move(expandedProperty), Value(NewArray()));
  }
  appendFlattened(*existing->getArray(), std::move(expandedValue));
  return {};
}

}  // namespace

Result<Value> expand(const Context& activeContext, std::optional<std::string_view> activeProperty,
                     const Value& element) {
  return expandFromTop(activeContext, ActiveProperty(activeProperty, activeContext), element, 0);
}

Result<Value> expandFrame(const Context& activeContext, const Value& frame) {
  return expandFromTop(activeContext, ActiveProperty(std::nullopt, activeContext), frame, 0, true);
}

Result<bool> expandEach(const Context& activeContext, const Value& element,
                        const std::function<Error(Value)>& each, unsigned threads,
                        const Preparer& prepare) {
  Expander expander;
  return expander.expandEach(activeContext, element, each, threads, prepare);
}

// ---------------------------------------------------------------------------
// Values

Result<Value> expandValue(const Context& activeContext, std::string_view activeProperty,
                          const Value& value) {
  // The property as written: a compact or absolute IRI without a term
  // definition of its own takes no mappings.
  return expandValueWith(
      activeContext, traitsOf(ActiveProperty::definitionIn(activeContext, activeProperty)), value);
}

namespace {

Result<Value> expandValueWith(const Context& activeContext, const TermTraits& traits,
                              const Value& value) {
  const SharedString* typeMapping = traits.type;

  // A string under an IRI-typed property is a node reference. A number or
  // boolean there names no node and stays a plain value.
  if (typeMapping && (*typeMapping == "@id" || *typeMapping == "@vocab")) {
    if (const SharedString* s = value.asString()) {
      auto [iri, err] = expandIriShared(activeContext, *s, true, *typeMapping == "@vocab");
      if (err) return {{}, err};
      if (!iri) return {Value(), {}};  // a term defined as null: no node
      Object reference = NewObject(1);
      reference->append("@id", Value(std::move(*iri)));
      return {Value(std::move(reference)), {}};
    }
    typeMapping = nullptr;
  }

  // json-ld-1.1: "@none" types nothing, and a string may have a base
  // direction beside its language.
  const bool v11 = detail::containers11(activeContext.options.get());
  if (v11 && typeMapping && isLiteral(*typeMapping, "@none")) typeMapping = nullptr;

  // The second entry, if any: the type, or a language for a string.
  const Value* language = nullptr;
  const Value* direction = nullptr;
  if (!typeMapping && value.isString()) {
    if (const Value* termLanguage = traits.language) {
      // A null language mapping means: no language, not even the default.
      if (!termLanguage->isNull()) language = termLanguage;
    } else if (activeContext.table) {
      language = activeContext.table->find("@language");
    }
    if (v11) {
      if (const Value* termDirection = traits.direction) {
        if (!termDirection->isNull()) direction = termDirection;
      } else if (activeContext.table && (detail::ScopeAccess::features(activeContext) &
                                         detail::ScopeAccess::kDefaultDirection) != 0) {
        direction = activeContext.table->find("@direction");
      }
    }
  }
  Object result = NewObject(1 + (typeMapping || language ? 1 : 0) + (direction ? 1 : 0));
  result->append("@value", value);
  if (typeMapping) {
    result->append("@type", Value(*typeMapping));
  } else if (language) {
    result->append("@language", *language);
  }
  if (direction) result->append("@direction", *direction);
  return {Value(std::move(result)), {}};
}

}  // namespace

}  // namespace orvid
