#include "orvid/expansionApi.hpp"

#include <algorithm>
#include <array>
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
struct ActiveProperty {
  std::optional<std::string_view> name;
  const ObjectMap* definition = nullptr;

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

// The container mapping of a term definition; "" without one.
std::string_view containerOf(const ObjectMap* definition) {
  if (definition == nullptr) return {};
  const Value* container = definition->find("@container");
  const SharedString* s = container ? container->asString() : nullptr;
  return s ? std::string_view(*s) : std::string_view();
}

bool isReverse(const ObjectMap* definition) {
  if (definition == nullptr) return false;
  const Value* reverse = definition->find("@reverse");
  return reverse != nullptr && reverse->isBool() && reverse->getBool();
}

Result<Value> expandValueWith(const Context& activeContext, const ObjectMap* definition,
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
class Expander {
 public:
  // `maxDepth`: the deepest the walk goes on this thread's stack.
  explicit Expander(std::size_t maxDepth = kShallowExpansionDepth) : maxDepth_(maxDepth) {}

  // `insideList` marks the value of a "@list" entry, whose items must not
  // be lists themselves whatever property the list stands under.
  Result<Value> expandElement(const Context& activeContext, ActiveProperty activeProperty,
                              const Value& element, std::size_t depth, bool insideList = false);
  Result<bool> expandEach(const Context& activeContext, const Value& element,
                          const std::function<Error(Value)>& each, unsigned threads,
                          const Preparer& prepare);

 private:
  Error expandItems(const Context& activeContext, ActiveProperty activeProperty,
                    const ArrayItems& items, std::size_t depth,
                    const std::function<Error(Value)>& each, unsigned threads,
                    const Preparer& prepare);
  [[gnu::noinline]] Result<Value> expandArray(const Context& activeContext,
                                              ActiveProperty activeProperty, const Array& element,
                                              std::size_t depth, bool insideList);
  [[gnu::noinline]] Result<Value> expandObject(const Context& activeContext,
                                               ActiveProperty activeProperty,
                                               const ObjectMap& element, std::size_t depth);
  [[gnu::noinline]] Error expandKeywordEntry(const Context& activeContext,
                                             ActiveProperty activeProperty,
                                             const SharedString& expandedProperty,
                                             const Value& value, ObjectMap& result,
                                             std::size_t depth);
  [[gnu::noinline]] Error expandReverseEntry(const Context& activeContext, const Value& value,
                                             ObjectMap& result, std::size_t depth);
  [[gnu::noinline]] Error expandPropertyEntry(const Context& activeContext, ActiveProperty key,
                                              SharedString&& expandedProperty, const Value& value,
                                              ObjectMap& result, std::size_t depth);
  [[gnu::noinline]] Result<Value> expandIndexMap(const Context& activeContext, ActiveProperty key,
                                                 const ObjectMap& indexes, std::size_t depth);

  std::size_t maxDepth_;
};

// Expands `element` as the top of a walk: on this thread's stack when it
// is shallow enough, else again on a thread with a deep stack.
Result<Value> expandFromTop(const Context& activeContext, ActiveProperty activeProperty,
                            const Value& element, std::size_t depth) {
  // A thread with little stack left moves to the deep stack sooner.
  const std::size_t shallow =
      std::min(kShallowExpansionDepth, depth + detail::shallowDepth(kShallowExpansionDepth));
  Result<Value> result =
      Expander(shallow).expandElement(activeContext, activeProperty, element, depth);
  if (result.error != deeperThanThisStack()) return result;
  Result<Value> deep;
  const bool ran = detail::runOnDeepStack([&] {
    deep =
        Expander(kMaxExpansionDepth).expandElement(activeContext, activeProperty, element, depth);
  });
  if (!ran) {
    return {{}, detail::noDeepStack(depthError(kShallowExpansionDepth))};
  }
  return deep;
}

Result<Value> Expander::expandElement(const Context& activeContext, ActiveProperty activeProperty,
                                      const Value& element, std::size_t depth, bool insideList) {
  if (isNil(element)) return {Value(), {}};
  if (isScalar(element)) {
    // A free-floating scalar is dropped.
    if (isTopLevel(activeProperty)) return {Value(), {}};
    return expandValueWith(activeContext, activeProperty.definition, element);
  }
  if (depth >= maxDepth_) {
    return {
        {},
        maxDepth_ < kMaxExpansionDepth ? deeperThanThisStack() : depthError(kMaxExpansionDepth)};
  }
  if (const Array* array = element.asArray()) {
    return expandArray(activeContext, activeProperty, *array, depth + 1, insideList);
  }
  if (detail::cancelRequested(activeContext.options.get())) return {{}, CANCELLED};
  return expandObject(activeContext, activeProperty, *element.getObject(), depth + 1);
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
                                    const Array& element, std::size_t depth, bool insideList) {
  Array items = NewArray(element->size());
  // In a list, an item that is itself a list cannot be represented. Under
  // a property whose values are lists, a nested array would be one; in the
  // value of an explicit "@list", a nested array is flattened into the list
  // like any other, and only a list object, however deep in it, is one.
  const bool listValued = activeProperty && (*activeProperty == "@list" ||
                                             containerOf(activeProperty.definition) == "@list");
  for (std::size_t i = 0; i < element->size(); ++i) {
    auto [outcome, err] = expandElement(activeContext, activeProperty, (*element)[i], depth);
    if (err) return {{}, locatedAtIndex(err, i)};
    if ((listValued && (outcome.isArray() || isListObject(outcome))) ||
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

// Validates the finished `result` of an element and brings it into its final
// shape: null, `result` itself, or the content of a set object.
Result<Value> normaliseResult(Object result, ActiveProperty activeProperty) {
  ObjectMap& map = *result;
  if (const Value* value = map.find("@value")) {
    if (!isValidValueObject(Value(result))) return {{}, INVALID_VALUE_OBJECT};
    if (value->isNull()) return {Value(), {}};
    if (!value->isString()) {
      if (map.contains("@language")) return {{}, INVALID_LANGUAGE_TAGGED_VALUE};
    } else if (const Value* type = map.find("@type"); type && !isIRI(*type)) {
      return {{}, INVALID_TYPED_VALUE};
    }
  } else if (Value* type = map.find("@type")) {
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
  if (isTopLevel(activeProperty)) {
    if (map.empty() || map.contains("@value") || map.contains("@list")) return {Value(), {}};
    if (map.size() == 1 && map.contains("@id")) return {Value(), {}};
  }
  return {Value(std::move(result)), {}};
}

namespace {

// The keys of data that JSON-LD 1.1 reads as keywords; json-ld-1.0 mode
// reads them as JSON-LD 1.0 does, and says so once per call.
constexpr std::string_view kKeywordsOf11[] = {"@direction", "@included", "@json", "@nest"};

void warnOf11Keyword(const Context& context, std::string_view key) {
  if (key.size() < 5 || key[0] != '@' || detail::isJsonLd11(context.options.get())) return;
  for (std::size_t i = 0; i < std::size(kKeywordsOf11); ++i) {
    if (key != kKeywordsOf11[i]) continue;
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

}  // namespace

Result<Value> Expander::expandObject(const Context& activeContext, ActiveProperty activeProperty,
                                     const ObjectMap& element, std::size_t depth) {
  // An embedded context applies to this element and everything below it.
  const Context* context = &activeContext;
  Context embedded;
  if (const Value* localContext = element.find("@context")) {
    auto [next, err] = parse(activeContext, *localContext);
    if (err) return {{}, locatedAtKey(err, "@context")};
    embedded = std::move(next);
    context = &embedded;
    // What the property means may change with the context: a "@set" or
    // "@list" here expands its values under the new definition.
    if (activeProperty) {
      activeProperty.definition = ActiveProperty::definitionIn(embedded, *activeProperty);
    }
  }

  // Keys in byte-wise order, so output and which error wins do not depend
  // on how the document happened to order them.
  // Most objects are small: their entries are sorted in place on the stack.
  constexpr std::size_t kInline = 16;
  std::array<const ObjectMap::Entry*, kInline> inlineEntries;
  std::vector<const ObjectMap::Entry*> heapEntries;
  const ObjectMap::Entry** entries = inlineEntries.data();
  if (element.size() > kInline) {
    heapEntries.resize(element.size());
    entries = heapEntries.data();
  }
  std::size_t count = 0;
  for (const auto& entry : element) entries[count++] = &entry;
  std::sort(entries, entries + count,
            [](const ObjectMap::Entry* a, const ObjectMap::Entry* b) { return a->key < b->key; });

  // Room for every entry of the element in the result's own block: the
  // result has at most as many.
  Object result = NewObject(count);
  for (std::size_t i = 0; i < count; ++i) {
    const ObjectMap::Entry* entry = entries[i];
    const SharedString& key = entry->key;
    if (key == "@context") continue;
    // A term is looked up once, for its IRI and for how its value expands.
    const TermDefinition* term = isKeyword(key) ? nullptr : context->termDefinitions.find(key);
    // The term's own IRI mapping, or the key itself where it stays as it
    // is, becomes the output key: shared, not copied.
    std::optional<SharedString> expanded;
    if (term != nullptr) {
      if (!*term) continue;  // defined as null: the key vanishes
      if (const SharedString* id = (*term)->findString("@id")) expanded = *id;
    } else {
      auto [iri, err] = expandIriShared(*context, key, false, true);
      if (err) return {{}, locatedAtKey(err, key)};
      expanded = std::move(iri);
    }
    warnOf11Keyword(*context, key);
    // Keys that expand to nothing, or to neither an IRI nor a keyword, vanish
    // (in safe mode the call fails instead).
    const bool keyword = expanded && isKeyword(*expanded);
    if (!expanded || (!keyword && !isAbsoluteIri(*expanded))) {
      if (Error err = droppedKey(*context, key, expanded)) return {{}, locatedAtKey(err, key)};
      continue;
    }
    Error entryErr =
        keyword
            ? expandKeywordEntry(*context, activeProperty, *expanded, entry->value, *result, depth)
            : expandPropertyEntry(*context, ActiveProperty(key, term ? term->get() : nullptr),
                                  std::move(*expanded), entry->value, *result, depth);
    if (entryErr) return {{}, locatedAtKey(entryErr, key)};
  }
  return normaliseResult(std::move(result), activeProperty);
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

Result<Value> expandTypeValue(const Context& activeContext, const Value& value) {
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
  if (const Object* object = value.asObject()) {
    if (!*object) return {Value(NewObject()), {}};
    if ((*object)->empty()) return {value, {}};  // shared, not copied
  }
  return {{}, INVALID_TYPE_VALUE};
}

Error Expander::expandKeywordEntry(const Context& activeContext, ActiveProperty activeProperty,
                                   const SharedString& expandedProperty, const Value& value,
                                   ObjectMap& result, std::size_t depth) {
  // An object under "@reverse" may hold only properties.
  if (activeProperty && *activeProperty == "@reverse") return INVALID_REVERSE_PROPERTY_MAP;
  if (result.contains(expandedProperty)) return COLLIDING_KEYWORDS;

  Value expandedValue;
  if (expandedProperty == "@id") {
    const SharedString* s = value.asString();
    if (s == nullptr) return INVALID_ID_VALUE;
    auto [iri, err] = expandIriShared(activeContext, *s, true, false);
    if (err) return err;
    if (iri) expandedValue = Value(std::move(*iri));
  } else if (expandedProperty == "@type") {
    auto [types, err] = expandTypeValue(activeContext, value);
    if (err) return err;
    expandedValue = std::move(types);
  } else if (expandedProperty == "@graph") {
    auto [graph, err] =
        expandElement(activeContext, ActiveProperty(std::string_view("@graph")), value, depth);
    if (err) return err;
    expandedValue = std::move(graph);
  } else if (expandedProperty == "@value") {
    if (value.isNull()) {
      // Kept so that normalisation sees it and drops the whole object.
      result.append(expandedProperty, Value());
      return {};
    }
    if (!isScalar(value)) return INVALID_VALUE_OBJECT_VALUE;
    expandedValue = value;
  } else if (expandedProperty == "@language") {
    const SharedString* s = value.asString();
    if (s == nullptr) return INVALID_LANGUAGE_TAGGED_STRING;
    expandedValue = Value(toLower(*s));
  } else if (expandedProperty == "@index") {
    if (!value.isString()) return INVALID_INDEX_VALUE;
    expandedValue = value;
  } else if (expandedProperty == "@list") {
    // A free-floating list is dropped.
    if (isTopLevel(activeProperty)) return {};
    auto [outcome, err] = expandElement(activeContext, activeProperty, value, depth, true);
    if (err) return err;
    if (isListObject(outcome)) return LIST_OF_LISTS;
    if (outcome.isArray()) {
      expandedValue = std::move(outcome);
    } else {
      // A list never holds null: a null outcome is the empty list.
      Array items = NewArray();
      if (!isNil(outcome)) items->push_back(std::move(outcome));
      expandedValue = Value(std::move(items));
    }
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

// A language map: each language tag with its strings.
Result<Value> expandLanguageMap(const ObjectMap& value) {
  Array expanded = NewArray();
  for (std::string_view tag : sortedKeyViews(value)) {
    const Value& entry = *value.find(tag);
    const std::string language = toLower(tag);
    auto addItem = [&](const Value& item) -> Error {
      const SharedString* s = item.asString();
      if (s == nullptr) return INVALID_LANGUAGE_MAP_VALUE;
      Object tagged = NewObject(2);
      tagged->append("@language", Value(language));
      tagged->append("@value", item);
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

Error Expander::expandPropertyEntry(const Context& activeContext, ActiveProperty key,
                                    SharedString&& expandedProperty, const Value& value,
                                    ObjectMap& result, std::size_t depth) {
  const std::string_view container = containerOf(key.definition);
  Value expandedValue;
  const Object* map = value.asObject();
  static const ObjectMap kEmpty;
  if (map != nullptr && container == "@language") {
    auto [expanded, err] = expandLanguageMap(*map ? **map : kEmpty);
    if (err) return err;
    expandedValue = std::move(expanded);
  } else if (map != nullptr && container == "@index") {
    auto [expanded, err] = expandIndexMap(activeContext, key, *map ? **map : kEmpty, depth);
    if (err) return err;
    expandedValue = std::move(expanded);
  } else {
    auto [expanded, err] = expandElement(activeContext, key, value, depth);
    if (err) return err;
    expandedValue = std::move(expanded);
  }

  if (isNil(expandedValue)) return {};

  if (container == "@list" && !isListObject(expandedValue)) {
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
  }

  if (isReverse(key.definition)) {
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
  return expandValueWith(activeContext, ActiveProperty::definitionIn(activeContext, activeProperty),
                         value);
}

namespace {

Result<Value> expandValueWith(const Context& activeContext, const ObjectMap* definition,
                              const Value& value) {
  const Value* typeEntry = definition ? definition->find("@type") : nullptr;
  const SharedString* typeMapping = typeEntry ? typeEntry->asString() : nullptr;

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

  // The second entry, if any: the type, or a language for a string.
  const Value* language = nullptr;
  if (!typeMapping && value.isString()) {
    if (const Value* termLanguage = definition ? definition->find("@language") : nullptr) {
      // A null language mapping means: no language, not even the default.
      if (!termLanguage->isNull()) language = termLanguage;
    } else if (activeContext.table) {
      language = activeContext.table->find("@language");
    }
  }
  Object result = NewObject(typeMapping || language ? 2 : 1);
  result->append("@value", value);
  if (typeMapping) {
    result->append("@type", Value(*typeMapping));
  } else if (language) {
    result->append("@language", *language);
  }
  return {Value(std::move(result)), {}};
}

}  // namespace

}  // namespace orvid
