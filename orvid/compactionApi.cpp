#include "orvid/compactionApi.hpp"

#include "orvid/detail/processingMode.hpp"

#include "orvid/detail/inverseOrder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <span>
#include <unordered_map>
#include <utility>

#include "orvid/detail/callState.hpp"
#include "orvid/detail/compaction.hpp"
#include "orvid/detail/contextProcessing.hpp"
#include "orvid/detail/deepStack.hpp"
#include "orvid/detail/textHash.hpp"
#include "orvid/jsonUtils.hpp"
#include "orvid/urlUtils.hpp"

namespace orvid {

bool inverseLess(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return a.size() < b.size();
  // std::string_view compares chars through char_traits<char>, which treats
  // them as unsigned, as byte order needs.
  return a < b;
}

void specialSortInverse(std::vector<std::string>& keys) {
  std::sort(keys.begin(), keys.end(),
            [](const std::string& a, const std::string& b) { return inverseLess(a, b); });
}

namespace {

// The `Object` under `key` in `map`, made on first use.
ObjectMap& objectAt(ObjectMap& map, std::string_view key) {
  Value* existing = map.find(key);
  if (existing == nullptr) existing = &map.append(SharedString(key), Value(NewObject()));
  return *existing->getObject();
}

// Stores `term` under `key` unless the slot is taken: each slot keeps the
// first term in visiting order.
void fill(ObjectMap& map, std::string_view key, std::string_view term) {
  if (!map.contains(key)) map.append(SharedString(key), Value(term));
}

const ObjectMap* objectOf(const Value& value) {
  const Object* object = value.asObject();
  return object ? object->get() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Inverse context

namespace {

// The key a term's container mapping is filed under: the mapping itself,
// or the names of a combination joined in code-point order
// ("@graph@id@set"); "@none" for a term without one.
std::string containerKeyOf(const Value* container) {
  if (container == nullptr) return "@none";
  if (const SharedString* name = container->asString()) return name->str();
  std::vector<std::string_view> names;
  if (const Array* items = container->asArray(); items && *items) {
    for (const Value& item : **items) {
      if (const SharedString* name = item.asString()) names.push_back(*name);
    }
  }
  if (names.empty()) return "@none";
  std::sort(names.begin(), names.end());
  std::string key;
  for (std::string_view name : names) key += name;
  return key;
}

// The containers a stored container mapping names, as bits.
unsigned containerBits(const Value* container) {
  if (container == nullptr) return 0;
  if (const SharedString* name = container->asString()) return detail::containerBit(*name);
  unsigned bits = 0;
  if (const Array* items = container->asArray(); items && *items) {
    for (const Value& item : **items) {
      if (const SharedString* name = item.asString()) bits |= detail::containerBit(*name);
    }
  }
  return bits;
}

// A language and a base direction as one key of a language map: "en_rtl",
// "_rtl" without a language.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a language, then a direction
std::string languageDirection(std::string_view language, std::string_view direction) {
  std::string key = toLower(language);
  key += '_';
  key += toLower(direction);
  return key;
}

// The inverse context of json-ld-1.1 term selection: besides what the
// json-ld-1.0 one files, container combinations are one key, every
// type/language map has an "@any" map, terms typed "@none" are filed
// under "@any", and terms with a base direction under the language and
// direction together.
Object buildInverse11(const Context& context) {
  Object result = NewObject();
  const SharedString* language = context.setting("@language");
  const SharedString* direction = context.setting("@direction");
  const std::string defaultLanguage = language ? language->str() : "@none";

  auto entries = context.termDefinitions.entries();
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return inverseLess(a.first, b.first); });

  for (const auto& [term, entry] : entries) {
    const ObjectMap* definition = entry->get();
    if (definition == nullptr) continue;
    const SharedString* iri = definition->findString("@id");
    if (iri == nullptr) continue;
    const std::string containerKey = containerKeyOf(definition->find("@container"));

    ObjectMap& containerMap = objectAt(*result, *iri);
    if (!containerMap.contains(containerKey)) {
      Object typeLanguageMap = NewObject(3);
      typeLanguageMap->append("@language", Value(NewObject()));
      typeLanguageMap->append("@type", Value(NewObject()));
      typeLanguageMap->append("@any", Value(NewObject()));
      containerMap.append(containerKey, Value(std::move(typeLanguageMap)));
    }
    const ObjectMap& typeLanguageMap = *containerMap.find(containerKey)->getObject();
    ObjectMap& languageMap = *typeLanguageMap.find("@language")->getObject();
    ObjectMap& typeMap = *typeLanguageMap.find("@type")->getObject();

    const Value* reverse = definition->find("@reverse");
    // "@any" holds the first term of the IRI and container that does for
    // any value: a reverse term does only for the values of "@reverse".
    if (!(reverse && reverse->isBool() && reverse->getBool())) {
      fill(*typeLanguageMap.find("@any")->getObject(), "@none", term);
    }
    const Value* type = definition->find("@type");
    const SharedString* typeName = type ? type->asString() : nullptr;
    const Value* termLanguage = definition->find("@language");
    const Value* termDirection = definition->find("@direction");
    if (reverse && reverse->isBool() && reverse->getBool()) {
      fill(typeMap, "@reverse", term);
    } else if (typeName != nullptr && *typeName == "@none") {
      fill(languageMap, "@any", term);
      fill(typeMap, "@any", term);
    } else if (type != nullptr) {
      if (typeName != nullptr) fill(typeMap, *typeName, term);
    } else if (termLanguage != nullptr && termDirection != nullptr) {
      const SharedString* l = termLanguage->asString();
      const SharedString* d = termDirection->asString();
      if (l == nullptr && d == nullptr) {
        fill(languageMap, "@null", term);
      } else {
        fill(languageMap, d == nullptr ? toLower(*l) : languageDirection(l ? *l : "", *d), term);
      }
    } else if (termLanguage != nullptr) {
      const SharedString* l = termLanguage->asString();
      fill(languageMap, l && !l->empty() ? std::string_view(*l) : "@null", term);
    } else if (termDirection != nullptr) {
      const SharedString* d = termDirection->asString();
      fill(languageMap, d ? languageDirection("", *d) : std::string("@none"), term);
    } else if (direction != nullptr) {
      fill(languageMap, languageDirection(language ? std::string_view(*language) : "", *direction),
           term);
      fill(languageMap, "@none", term);
      fill(typeMap, "@none", term);
    } else {
      fill(languageMap, defaultLanguage, term);
      fill(languageMap, "@none", term);
      fill(typeMap, "@none", term);
    }
  }
  return result;
}

}  // namespace

Object Context::getInverse() {
  if (inverse) return inverse;
  if (detail::termSelection11(options.get())) {
    inverse = buildInverse11(*this);
    return inverse;
  }

  Object result = NewObject();
  const SharedString* language = this->setting("@language");
  const std::string defaultLanguage = language ? language->str() : "@none";

  auto entries = termDefinitions.entries();
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return inverseLess(a.first, b.first); });

  for (const auto& [term, entry] : entries) {
    const ObjectMap* definition = entry->get();
    if (definition == nullptr) continue;  // defined as null
    const SharedString* iri = definition->findString("@id");
    if (iri == nullptr) continue;  // never stored; nothing to file it under
    const SharedString* container = definition->findString("@container");

    ObjectMap& containerMap = objectAt(*result, *iri);
    const std::string_view containerKey = container ? std::string_view(*container) : "@none";
    if (!containerMap.contains(containerKey)) {
      Object typeLanguageMap = NewObject();
      typeLanguageMap->append("@language", Value(NewObject()));
      typeLanguageMap->append("@type", Value(NewObject()));
      containerMap.append(std::string(containerKey), Value(std::move(typeLanguageMap)));
    }
    const ObjectMap& typeLanguageMap = *containerMap.find(containerKey)->getObject();
    ObjectMap& languageMap = *typeLanguageMap.find("@language")->getObject();
    ObjectMap& typeMap = *typeLanguageMap.find("@type")->getObject();

    const Value* reverse = definition->find("@reverse");
    if (reverse && reverse->isBool() && reverse->getBool()) {
      fill(typeMap, "@reverse", term);
    } else if (const Value* type = definition->find("@type")) {
      if (const SharedString* t = type->asString()) fill(typeMap, *t, term);
    } else if (const Value* termLanguage = definition->find("@language")) {
      // A null language mapping and the empty language both mean "no language".
      const SharedString* l = termLanguage->asString();
      fill(languageMap, l && !l->empty() ? std::string_view(*l) : "@null", term);
    } else {
      fill(languageMap, defaultLanguage, term);
      fill(languageMap, "@none", term);
      fill(typeMap, "@none", term);
    }
  }

  inverse = result;
  return result;
}

// ---------------------------------------------------------------------------
// Term selection

namespace {

// The term filed for `iri` in `inverse` (see `selectTerm`), or nullptr.
// `containerMap` is the inverse context's entry for the IRI.
const SharedString* selectTermIn(const ObjectMap& containerMap,
                                 std::span<const std::string_view> containers,
                                 std::string_view typeLanguage,
                                 std::span<const std::string_view> preferredValues) {
  for (std::string_view container : containers) {
    const Value* typeLanguageEntry = containerMap.find(container);
    if (typeLanguageEntry == nullptr) continue;
    const Value* mapEntry = objectOf(*typeLanguageEntry)->find(typeLanguage);
    const ObjectMap* map = mapEntry ? objectOf(*mapEntry) : nullptr;
    if (map == nullptr) continue;
    for (std::string_view item : preferredValues) {
      if (const SharedString* term = map->findString(item)) return term;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> selectTerm(Context& activeContext, std::string_view iri,
                                      const std::vector<std::string_view>& containers,
                                      std::string_view typeLanguage,
                                      const std::vector<std::string_view>& preferredValues) {
  Object inverse = activeContext.getInverse();
  const Value* entry = inverse->find(iri);
  const ObjectMap* containerMap = entry ? objectOf(*entry) : nullptr;
  if (containerMap == nullptr) return std::nullopt;
  const SharedString* term = selectTermIn(*containerMap, containers, typeLanguage, preferredValues);
  if (term == nullptr) return std::nullopt;
  return term->str();
}

// ---------------------------------------------------------------------------
// IRI compaction

// Terms that can serve as the prefix of a compact IRI (no ":" in the term,
// a definition that is not null), by the IRI they map to.
//
// Finding the prefixes of an IRI looks up each of its leading parts that
// is as long as some indexed IRI. The hash of a leading part is carried
// from one length to the next, so the whole search reads the IRI once
// instead of hashing every leading part afresh.
struct PrefixIndex {
  static constexpr std::uint64_t kSeed = 0xCBF29CE484222325u;
  static std::uint64_t step(std::uint64_t hash, char c) noexcept {
    return (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
  }
  static std::uint64_t hashOf(std::string_view text) noexcept {
    std::uint64_t hash = kSeed;
    for (char c : text) hash = step(hash, c);
    return hash;
  }

  struct Prefix {
    std::string iri;
    // In the order candidates are chosen in.
    std::vector<std::string_view> terms;
  };

  // The terms mapping to `iri`, whose hash is `hash`; nullptr for none.
  const std::vector<std::string_view>* find(std::string_view iri, std::uint64_t hash) const {
    if (slots.empty()) return nullptr;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask; slots[at].position != 0; at = (at + 1) & mask) {
      if (slots[at].hash != hash) continue;
      const Prefix& prefix = prefixes[slots[at].position - 1];
      if (prefix.iri == iri) return &prefix.terms;
    }
    return nullptr;
  }

  // Files prefix `i` under its hash.
  void index(std::uint32_t i) {
    const std::uint64_t hash = hashOf(prefixes[i].iri);
    const std::size_t mask = slots.size() - 1;
    std::size_t at = hash & mask;
    while (slots[at].position != 0) at = (at + 1) & mask;
    slots[at] = {hash, i + 1};
  }
  const std::vector<std::string_view>* find(std::string_view iri) const {
    return find(iri, hashOf(iri));
  }

  // Keeps the indexed definitions (and the term names viewed below) alive
  // and unchanged.
  std::shared_ptr<const void> identity;
  std::vector<Prefix> prefixes;
  // Open addressing over the hashes of the prefixes' IRIs, at most half
  // full: a slot holds a hash and a position in `prefixes` plus one (0 for
  // a free slot).
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t position = 0;
  };
  std::vector<Slot> slots;
  // The lengths of the indexed IRIs, each once, shortest first.
  std::vector<std::size_t> lengths;
  // The hashes, sorted, of the leading `leadLength` bytes of every indexed
  // IRI at least that long (the shortest of at least 8 bytes, so that
  // keyword aliases do not make it useless): an IRI whose own leading part
  // is not among them has no longer prefix here, which settles most
  // document IRIs at once.
  std::size_t leadLength = 0;
  std::vector<std::uint64_t> leads;
};

struct detail::CompactionAccess {
  static std::shared_ptr<const void>& prefixIndex(Context& context) { return context.prefixIndex_; }
};

namespace {

// The prefix index of the context's current term definitions, built on
// first use and rebuilt if the definitions have changed since.
const PrefixIndex& prefixIndexOf(Context& context) {
  std::shared_ptr<const void>& slot = detail::CompactionAccess::prefixIndex(context);
  auto identity = context.termDefinitions.identity();
  if (slot) {
    const auto* index = static_cast<const PrefixIndex*>(slot.get());
    if (index->identity == identity) return *index;
  }
  auto index = std::make_shared<PrefixIndex>();
  index->identity = identity;
  std::unordered_map<std::string_view, std::uint32_t> positions;
  // json-ld-1.1 builds compact IRIs only with prefix terms, the only ones
  // its expansion reads them with.
  const bool prefixesOnly = detail::prefixFlagRequired(context.options.get());
  for (const auto& [term, entry] : context.termDefinitions.entries()) {
    if (term.find(':') != std::string_view::npos || !*entry) continue;
    if (prefixesOnly && !detail::isPrefixTerm(**entry)) continue;
    const SharedString* id = (*entry)->findString("@id");
    if (id == nullptr) continue;
    auto [at, added] =
        positions.try_emplace(std::string_view(*id), static_cast<std::uint32_t>(positions.size()));
    if (added) index->prefixes.push_back({id->str(), {}});
    index->prefixes[at->second].terms.push_back(term);
  }
  index->slots.resize(std::bit_ceil(index->prefixes.size() * 2 + 2));
  for (std::uint32_t i = 0; i < index->prefixes.size(); ++i) {
    PrefixIndex::Prefix& prefix = index->prefixes[i];
    // In the order candidates are chosen in, so that the first acceptable
    // term for a prefix is that prefix's best, however many terms share it.
    std::sort(prefix.terms.begin(), prefix.terms.end(),
              [](std::string_view a, std::string_view b) { return inverseLess(a, b); });
    index->index(i);
    index->lengths.push_back(prefix.iri.size());
  }
  std::sort(index->lengths.begin(), index->lengths.end());
  index->lengths.erase(std::unique(index->lengths.begin(), index->lengths.end()),
                       index->lengths.end());
  auto lead = std::find_if(index->lengths.begin(), index->lengths.end(),
                           [](std::size_t length) { return length >= 8; });
  if (lead != index->lengths.end()) {
    index->leadLength = *lead;
    for (const PrefixIndex::Prefix& prefix : index->prefixes) {
      if (prefix.iri.size() < index->leadLength) continue;
      index->leads.push_back(
          PrefixIndex::hashOf(std::string_view(prefix.iri).substr(0, index->leadLength)));
    }
    std::sort(index->leads.begin(), index->leads.end());
  }
  slot = index;
  return *index;
}

// A compact IRI found for an IRI, and the term it uses as its prefix.
struct CompactIri {
  std::string text;
  std::string_view prefix;
};

// The best compact IRI for `iri`: the first candidate in (length, byte)
// order that `accept(prefix, candidate)` takes. The candidates come from
// terms whose IRI mapping is a proper prefix of `iri`, found by looking up
// each prefix of `iri` rather than visiting every term.
template <class Accept>
std::optional<CompactIri> bestCompactIri(const PrefixIndex& index, std::string_view iri,
                                         Accept&& accept) {
  std::optional<CompactIri> best;
  std::string candidate;
  std::uint64_t hash = PrefixIndex::kSeed;
  std::size_t hashed = 0;
  for (std::size_t length : index.lengths) {
    if (length == 0) continue;
    if (length >= iri.size()) break;
    for (; hashed < length; ++hashed) hash = PrefixIndex::step(hash, iri[hashed]);
    if (length == index.leadLength &&
        !std::binary_search(index.leads.begin(), index.leads.end(), hash)) {
      break;
    }
    const std::vector<std::string_view>* terms = index.find(iri.substr(0, length), hash);
    if (terms == nullptr) continue;
    const std::string_view suffix = iri.substr(length);
    // The terms are in candidate order (the same suffix follows each), so
    // the first acceptable one is the best this prefix gives, and once one
    // is no better than the best so far, none after it is.
    for (std::string_view term : *terms) {
      if (best && term.size() + 1 + suffix.size() > best->text.size()) break;
      candidate.assign(term);
      candidate += ':';
      candidate += suffix;
      if (best && !inverseLess(candidate, best->text)) break;
      if (!accept(term, std::string_view(candidate))) continue;
      best = CompactIri{candidate, term};
      break;
    }
  }
  return best;
}

bool isValueObject(const ObjectMap* object) { return object && object->contains("@value"); }

// A string entry of an expanded value; anything else (a value not in
// expanded form) reads as absent.
std::optional<std::string_view> stringIn(const ObjectMap& object, std::string_view key) {
  const SharedString* s = object.findString(key);
  if (s == nullptr) return std::nullopt;
  return std::string_view(*s);
}

// What one IRI compaction reads: the context and the caches built from it.
struct IriCompaction {
  Context& context;
  const ObjectMap& inverse;
  const PrefixIndex& prefixes;
  // Only forms that expand back to the IRI in this context are chosen, and
  // an IRI that cannot be made relative to the base stays as it is.
  bool readsBack = false;
};

Result<SharedString> compactIriIn(const IriCompaction& c, std::string_view iri, const Value& value,
                                  bool vocab, bool reverse);

// Works out the containers, the map to search and the preferred values
// for `value`, then selects a term.
// The few containers or preferred values of one term selection, without
// an allocation.
class ShortList {
 public:
  void push_back(std::string_view item) noexcept {
    if (size_ < items_.size()) items_[size_++] = item;
  }
  void append(std::initializer_list<std::string_view> items) noexcept {
    for (std::string_view item : items) push_back(item);
  }
  std::span<const std::string_view> view() const noexcept { return {items_.data(), size_}; }

 private:
  std::array<std::string_view, 20> items_;
  std::size_t size_ = 0;
};

// The type and the language every item of a list has in common, "@none"
// where they differ, as term selection reads them. `directions`
// (json-ld-1.1): a value's base direction counts with its language
// ("en_rtl", "_rtl").
struct ListCommon {
  std::string type = "@none";
  std::string language = "@none";
};

ListCommon commonOfList(const Value& list, std::string_view defaultLanguage, bool directions) {
  // Not in expanded form, a "@list" that is no array reads as one item.
  std::span<const Value> items(&list, 1);
  if (const Array* array = list.asArray()) {
    items = *array ? std::span<const Value>((*array)->data(), (*array)->size())
                   : std::span<const Value>();
  }
  std::optional<std::string> commonType;
  std::optional<std::string> commonLanguage;
  if (items.empty()) commonLanguage = std::string(defaultLanguage);
  for (const Value& item : items) {
    std::string itemLanguage = "@none";
    std::string_view itemType = "@none";
    const ObjectMap* itemObject = objectOf(item);
    const bool valueObject = isValueObject(itemObject);
    const SharedString* direction =
        valueObject && directions ? itemObject->findString("@direction") : nullptr;
    if (direction != nullptr) {
      itemLanguage = languageDirection(stringIn(*itemObject, "@language").value_or(""), *direction);
    } else if (valueObject) {
      if (itemObject->contains("@language")) {
        itemLanguage = stringIn(*itemObject, "@language").value_or("@none");
      } else if (itemObject->contains("@type")) {
        itemType = stringIn(*itemObject, "@type").value_or("@none");
      } else {
        itemLanguage = "@null";
      }
    } else {
      itemType = "@id";
    }
    if (!commonLanguage) {
      commonLanguage = std::move(itemLanguage);
    } else if (itemLanguage != *commonLanguage && valueObject) {
      commonLanguage = "@none";
    }
    if (!commonType) {
      commonType = std::string(itemType);
    } else if (itemType != *commonType) {
      commonType = "@none";
    }
    if (*commonLanguage == "@none" && *commonType == "@none") break;
  }
  ListCommon common;
  if (commonLanguage) common.language = std::move(*commonLanguage);
  if (commonType) common.type = std::move(*commonType);
  return common;
}

// The preferred values of a node reference with the IRI `id`: a node
// whose IRI compacts to a term that maps back to it prefers a
// vocabulary-typed term. Only a term mapping to the node's IRI can be such
// a term, and then the inverse context has an entry for that IRI. With
// `vocab` set the compaction never fails.
void preferIdOrVocab(const IriCompaction& c, const SharedString& id, ShortList& preferredValues) {
  bool vocabTerm = false;
  if (c.inverse.contains(id)) {
    const SharedString compactedId = compactIriIn(c, id, Value(), true, true).value;
    const TermDefinition* definition = c.context.termDefinitions.find(compactedId);
    const SharedString* mapped =
        definition && *definition ? (*definition)->findString("@id") : nullptr;
    vocabTerm = mapped != nullptr && *mapped == id;
  }
  if (vocabTerm) {
    preferredValues.append({"@vocab", "@id", "@none"});
  } else {
    preferredValues.append({"@id", "@vocab", "@none"});
  }
}

const SharedString* selectTermFor(const IriCompaction& c, const ObjectMap& containerMap,
                                  const Value& value, bool reverse) {
  Context& activeContext = c.context;
  const SharedString* language = activeContext.setting("@language");
  const std::string_view defaultLanguage = language ? std::string_view(*language) : "@none";
  const ObjectMap* object = objectOf(value);

  ShortList containers;
  std::string_view typeLanguage = "@language";
  std::string_view typeLanguageValue = "@none";
  ListCommon common;  // a list's, which `typeLanguageValue` may view

  const bool hasIndex = object && object->contains("@index");
  if (hasIndex) containers.push_back("@index");

  if (reverse) {
    typeLanguage = "@type";
    typeLanguageValue = "@reverse";
    containers.push_back("@set");
  } else if (object && object->contains("@list")) {
    if (!hasIndex) containers.push_back("@list");
    // The list's items decide: one type or one language common to all.
    common = commonOfList(*object->find("@list"), defaultLanguage, false);
    if (common.type != "@none") {
      typeLanguage = "@type";
      typeLanguageValue = common.type;
    } else {
      typeLanguageValue = common.language;
    }
  } else {
    if (isValueObject(object)) {
      if (object->contains("@language") && !hasIndex) {
        typeLanguageValue = stringIn(*object, "@language").value_or("@none");
        // A language map holds no base direction: a string with one keeps
        // it under a term of another kind.
        if (!object->contains("@direction")) containers.push_back("@language");
      } else if (object->contains("@type")) {
        typeLanguageValue = stringIn(*object, "@type").value_or("@none");
        typeLanguage = "@type";
      } else if (!object->contains("@language")) {
        // A value with no language (a string, number or boolean) prefers a
        // term that says "no language", then a term with no language
        // mapping at all.
        typeLanguageValue = "@null";
      }
    } else {
      typeLanguage = "@type";
      typeLanguageValue = "@id";
    }
    containers.push_back("@set");
  }
  containers.push_back("@none");

  if (typeLanguageValue.empty()) typeLanguageValue = "@null";

  ShortList preferredValues;
  if (typeLanguageValue == "@reverse") preferredValues.push_back("@reverse");
  const SharedString* id = object ? object->findString("@id") : nullptr;
  if ((typeLanguageValue == "@id" || typeLanguageValue == "@reverse") && id != nullptr) {
    preferIdOrVocab(c, *id, preferredValues);
  } else {
    preferredValues.push_back(typeLanguageValue);
    preferredValues.push_back("@none");
  }

  return selectTermIn(containerMap, containers.view(), typeLanguage, preferredValues.view());
}

// Whether `object` is a graph object: "@graph" with at most "@id",
// "@index" and "@context" beside it.
bool isGraphObject(const ObjectMap& object) {
  if (!object.contains("@graph")) return false;
  for (const auto& entry : object) {
    const std::string_view key = entry.key;
    if (key != "@graph" && key != "@id" && key != "@index" && key != "@context") return false;
  }
  return true;
}

// Whether a graph object's graph has no nodes: no graph container holds
// one, since each makes a graph of what it is given, and of nothing none.
bool emptyGraph(const ObjectMap& object) {
  const Array* nodes = object.find("@graph")->asArray();
  return nodes != nullptr && (!*nodes || (*nodes)->empty());
}

// Whether two languages are the same, ignoring case; both absent counts.
bool sameLanguage(const SharedString* a, const SharedString* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->size() == b->size() && toLower(*a) == toLower(*b);
}

bool sameText(const SharedString* a, const SharedString* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

// The base direction a string under `definition` reads back with: the
// term's own (null: none), else the context's default, except for typed
// terms.
const SharedString* directionOf(const Context& context, const ObjectMap* definition) {
  if (definition != nullptr) {
    if (const Value* direction = definition->find("@direction")) return direction->asString();
    if (definition->contains("@type")) return nullptr;
  }
  return context.setting("@direction");
}

// json-ld-1.1 term selection for `value` under the IRI whose inverse
// context entry is `containerMap`.
const SharedString* selectTermFor11(const IriCompaction& c, const ObjectMap& containerMap,
                                    const Value& value, bool reverse) {
  Context& activeContext = c.context;
  const SharedString* language = activeContext.setting("@language");
  const SharedString* direction = activeContext.setting("@direction");
  const std::string defaultLanguage =
      direction ? languageDirection(language ? std::string_view(*language) : "", *direction)
                : (language ? language->str() : std::string("@none"));
  const ObjectMap* object = objectOf(value);
  // A framed value kept in place stands for what it holds.
  if (object != nullptr) {
    if (const Value* preserved = object->find("@preserve")) {
      const Array* items = preserved->asArray();
      object = items && *items && !(*items)->empty() ? objectOf((*items)->front())
                                                     : objectOf(*preserved);
    }
  }

  ShortList containers;
  std::string_view typeLanguage = "@language";
  std::string typeLanguageValue = "@null";
  const bool hasIndex = object && object->contains("@index");
  const bool valueObject = isValueObject(object);
  const bool graph = object && !valueObject && isGraphObject(*object);
  const Value* list = object ? object->find("@list") : nullptr;
  if (hasIndex && !graph) containers.append({"@index", "@index@set"});

  if (reverse) {
    typeLanguage = "@type";
    typeLanguageValue = "@reverse";
    containers.push_back("@set");
  } else if (list != nullptr) {
    if (!hasIndex) containers.push_back("@list");
    ListCommon common = commonOfList(*list, defaultLanguage, true);
    if (common.type != "@none") {
      typeLanguage = "@type";
      typeLanguageValue = std::move(common.type);
    } else {
      typeLanguageValue = std::move(common.language);
    }
  } else if (graph && !emptyGraph(*object)) {
    const bool hasId = object->contains("@id");
    if (hasIndex) containers.append({"@graph@index", "@graph@index@set"});
    if (hasId) containers.append({"@graph@id", "@graph@id@set"});
    // A plain graph container makes a graph of each value: a graph with
    // an identifier or an index would read back as a graph in a graph.
    if (!hasId && !hasIndex) containers.append({"@graph", "@graph@set"});
    containers.push_back("@set");
    if (!hasIndex) containers.append({"@graph@index", "@graph@index@set"});
    if (!hasId) containers.append({"@graph@id", "@graph@id@set"});
    containers.append({"@index", "@index@set"});
    typeLanguage = "@type";
    typeLanguageValue = "@id";
  } else {
    if (valueObject) {
      const SharedString* d = object->findString("@direction");
      if (d != nullptr && !hasIndex) {
        typeLanguageValue = languageDirection(stringIn(*object, "@language").value_or(""), *d);
        containers.append({"@language", "@language@set"});
      } else if (object->contains("@language") && !hasIndex) {
        typeLanguageValue = stringIn(*object, "@language").value_or("@none");
        containers.append({"@language", "@language@set"});
      } else if (object->contains("@type")) {
        typeLanguageValue = stringIn(*object, "@type").value_or("@none");
        typeLanguage = "@type";
      }
    } else {
      typeLanguage = "@type";
      typeLanguageValue = "@id";
      containers.append({"@id", "@id@set", "@type", "@set@type"});
    }
    containers.push_back("@set");
  }
  containers.push_back("@none");
  if (!hasIndex) containers.append({"@index", "@index@set"});
  // A string alone may stand under "@none" in a language map; any other
  // value there would not read back.
  const bool plainString = valueObject && object->size() == 1 && object->find("@value")->isString();
  if (plainString) containers.append({"@language", "@language@set"});

  if (typeLanguageValue.empty()) typeLanguageValue = "@null";

  ShortList preferredValues;
  if (typeLanguageValue == "@reverse") preferredValues.push_back("@reverse");
  const SharedString* id = object ? object->findString("@id") : nullptr;
  if ((typeLanguageValue == "@id" || typeLanguageValue == "@reverse") && id != nullptr) {
    preferIdOrVocab(c, *id, preferredValues);
  } else {
    preferredValues.append({typeLanguageValue, "@none"});
    if (list != nullptr) {
      const Array* array = list->asArray();
      if (array && (!*array || (*array)->empty())) typeLanguage = "@any";
    }
  }
  preferredValues.push_back("@any");
  // A language with a direction also fits a term with that direction only.
  std::string directionOnly;
  if (typeLanguage == "@language") {
    if (const std::size_t underscore = typeLanguageValue.find('_');
        underscore != std::string::npos && underscore > 0) {
      directionOnly = typeLanguageValue.substr(underscore);
      preferredValues.push_back(directionOnly);
    }
  }

  const SharedString* term =
      selectTermIn(containerMap, containers.view(), typeLanguage, preferredValues.view());
  if (term == nullptr || !valueObject) return term;
  // In a language map a value is its string and its key: it reads back
  // with the map term's base direction, which must be its own.
  const TermDefinition* definition = activeContext.termDefinitions.find(*term);
  if (definition == nullptr || !*definition ||
      (containerBits((*definition)->find("@container")) & detail::kLanguageContainer) == 0) {
    return term;
  }
  if (sameText(directionOf(activeContext, definition->get()), object->findString("@direction")) &&
      object->find("@value")->isString()) {
    return term;
  }
  ShortList others;
  for (std::string_view container : containers.view()) {
    if (container != "@language" && container != "@language@set") others.push_back(container);
  }
  return selectTermIn(containerMap, others.view(), typeLanguage, preferredValues.view());
}

// The relative form of most document IRIs, read off the text without
// parsing either IRI: the rest of an IRI below the base's directory, when
// that rest is a plain relative path (no ":", no dot segments, not
// starting with "/", "?" or "#") and the base has a well-formed scheme in
// lower case, an authority without escapes, no query, no fragment and no
// dot segments. Resolved against the base such a rest
// gives the IRI back exactly. Nothing for every other case, and for an IRI
// of the base's own document, which removeBase writes in its own way.
std::optional<std::string_view> belowBaseDirectory(std::string_view base, std::string_view iri) {
  const std::size_t authority = base.find("://");
  if (authority == std::string_view::npos || authority == 0) return std::nullopt;
  // A scheme as resolution reads one, in lower case (resolution lower-cases
  // the scheme: one written in upper case reads back as another).
  for (std::size_t i = 0; i < authority; ++i) {
    const char c = base[i];
    const bool letter = c >= 'a' && c <= 'z';
    if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) {
      return std::nullopt;
    }
  }
  const std::size_t path = base.find('/', authority + 3);
  const std::size_t slash = base.rfind('/');
  if (path == std::string_view::npos || slash < path) return std::nullopt;
  // An escape in the authority is one resolution may refuse.
  if (base.find_first_of("?#") != std::string_view::npos ||
      base.find("/.", path) != std::string_view::npos ||
      base.substr(0, path).find('%') != std::string_view::npos) {
    return std::nullopt;
  }
  if (iri.size() <= slash + 1 || iri.compare(0, slash + 1, base.substr(0, slash + 1)) != 0) {
    return std::nullopt;
  }
  const std::string_view rest = iri.substr(slash + 1);
  if (rest.find(':') != std::string_view::npos || rest.front() == '/' || rest.front() == '?' ||
      rest.front() == '#' || isKeyword(rest)) {
    return std::nullopt;
  }
  const std::string_view document = base.substr(slash + 1);
  if (rest.starts_with(document) &&
      (rest.size() == document.size() || rest[document.size()] == '?' ||
       rest[document.size()] == '#')) {
    return std::nullopt;
  }
  // No "." or ".." segment in the path of the rest.
  const std::string_view restPath = rest.substr(0, rest.find_first_of("?#"));
  for (std::size_t at = 0; at <= restPath.size();) {
    std::size_t end = restPath.find('/', at);
    if (end == std::string_view::npos) end = restPath.size();
    const std::string_view segment = restPath.substr(at, end - at);
    if (segment == "." || segment == "..") return std::nullopt;
    at = end + 1;
  }
  return rest;
}

// The form of `iri` relative to `base` when it expands back to `iri` as an
// "@id": one that reads as a compact or absolute IRI (any ":") or as a
// keyword would not. Otherwise, and where removeBase finds no relative
// form, `iri` itself.
SharedString relativeIfItReadsBack(std::string_view base, std::string_view iri) {
  if (std::optional<std::string_view> below = belowBaseDirectory(base, iri)) {
    return SharedString(*below);
  }
  auto [relative, err] = removeBase(base, iri);
  if (err || relative.find(':') != std::string::npos || isKeyword(relative)) {
    return SharedString(iri);
  }
  return SharedString(relative);
}

// json-ld-1.1: the error for an IRI written as it is that would read back
// as a compact IRI: its scheme is a prefix term and no "//" follows it.
Error confusedWithPrefix(const Context& activeContext, std::string_view iri) {
  if (!detail::prefixFlagRequired(activeContext.options.get())) return {};
  const std::size_t colon = iri.find(':');
  if (colon == std::string_view::npos || colon == 0 || iri.substr(colon + 1).starts_with("//")) {
    return {};
  }
  const TermDefinition* prefix = activeContext.termDefinitions.find(iri.substr(0, colon));
  if (prefix == nullptr || !*prefix || !detail::isPrefixTerm(**prefix)) return {};
  return IRI_CONFUSED_WITH_PREFIX.withDetail(
      "\"" + std::string(iri) + "\" would read back as a compact IRI with the prefix \"" +
      std::string(iri.substr(0, colon)) + "\"");
}

Result<SharedString> compactIriIn(const IriCompaction& c, std::string_view iri, const Value& value,
                                  bool vocab, bool reverse) {
  Context& activeContext = c.context;
  // The inverse context's entry is looked up once, here.
  const Value* inverseEntry = vocab ? c.inverse.find(iri) : nullptr;
  if (const ObjectMap* containerMap = inverseEntry ? objectOf(*inverseEntry) : nullptr) {
    const SharedString* term = detail::termSelection11(activeContext.options.get())
                                   ? selectTermFor11(c, *containerMap, value, reverse)
                                   : selectTermFor(c, *containerMap, value, reverse);
    if (term != nullptr) return {*term, {}};
  }

  // A suffix of the vocabulary mapping, unless a term of that name exists.
  // Read back, a suffix with ":" would be a compact or absolute IRI.
  if (vocab) {
    if (const SharedString* mapping = activeContext.setting("@vocab")) {
      if (iri.size() > mapping->size() && iri.starts_with(*mapping)) {
        const std::string_view suffix = iri.substr(mapping->size());
        if (!activeContext.termDefinitions.contains(suffix) &&
            !(c.readsBack && (suffix.find(':') != std::string_view::npos || isKeyword(suffix)))) {
          return {SharedString(suffix), {}};
        }
      }
    }
  }

  // A candidate that is itself a term must mean this very IRI, and only
  // where no value is at stake. Read back, a prefix "_" makes a blank node
  // identifier and a suffix beginning with "//" an absolute IRI.
  std::optional<CompactIri> best =
      bestCompactIri(c.prefixes, iri, [&](std::string_view term, std::string_view candidate) {
        if (c.readsBack && (term == "_" || candidate.substr(term.size() + 1).starts_with("//"))) {
          return false;
        }
        const TermDefinition* existing = activeContext.termDefinitions.find(candidate);
        if (existing == nullptr) return true;
        const SharedString* mapped = *existing ? (*existing)->findString("@id") : nullptr;
        return mapped != nullptr && *mapped == iri && value.isNull();
      });
  if (best) return {SharedString(best->text), {}};

  if (!vocab && (activeContext.options == nullptr || activeContext.options->CompactToRelative)) {
    // Without a base IRI there is nothing to be relative to: the IRI stays
    // as it is.
    if (const SharedString* base = activeContext.setting("@base")) {
      if (c.readsBack) {
        SharedString relative = relativeIfItReadsBack(*base, iri);
        if (std::string_view(relative) == iri) {
          if (Error err = confusedWithPrefix(activeContext, iri)) return {{}, err};
        }
        return {std::move(relative), {}};
      }
      auto [relative, err] = removeBase(*base, iri);
      if (err) return {{}, err};
      return {SharedString(relative), {}};
    }
  }
  if (c.readsBack) {
    if (Error err = confusedWithPrefix(activeContext, iri)) return {{}, err};
  }
  return {SharedString(iri), {}};
}

}  // namespace

Result<std::optional<std::string>> compactIri(Context& activeContext,
                                              std::optional<std::string_view> iri,
                                              const Value& value, bool vocab, bool reverse) {
  if (!iri) return {std::nullopt, {}};
  Object inverse = activeContext.getInverse();
  const IriCompaction c{activeContext, *inverse, prefixIndexOf(activeContext)};
  auto [compacted, err] = compactIriIn(c, *iri, value, vocab, reverse);
  if (err) return {{}, err};
  return {compacted.str(), {}};
}

// ---------------------------------------------------------------------------
// Compaction of expanded documents

namespace detail {

namespace {

Error compactionDepthError(std::size_t bound) {
  return NewError("document nested more than " + std::to_string(bound) + " levels deep");
}

// What a walk on the caller's stack gives when the document is deeper than
// that stack is trusted with: the sign to walk again on a deep stack.
const Error& deeperThanThisStack() {
  static const Error kDeeper = compactionDepthError(kShallowCompactionDepth);
  return kDeeper;
}

// Adds `value` under `key`: the first value as it is, later ones gathered
// into an `Array` with it (an `Array` value adds each of its items).
void addValue(ObjectMap& map, const SharedString& key, Value value) {
  Value* existing = map.find(key);
  if (existing == nullptr) {
    map.append(key, std::move(value));
    return;
  }
  if (!existing->isArray()) {
    Array gathered = NewArray();
    gathered->push_back(std::move(*existing));
    *existing = Value(std::move(gathered));
  }
  ArrayItems& items = *existing->getArray();
  if (const Array* more = value.asArray()) {
    if (*more) {
      for (const Value& item : **more) items.push_back(item);
    }
  } else {
    items.push_back(std::move(value));
  }
}

Value inArray(Value value) {
  if (value.isArray()) return value;
  Array items = NewArray(1);
  items->push_back(std::move(value));
  return Value(std::move(items));
}

}  // namespace

// The recursive walk, one step per nesting level of the element.
class Compactor::Walk {
 public:
  // The property an element stands under, with what compaction reads of
  // its definition, looked up once.
  struct ActiveProperty {
    ActiveProperty() = default;
    ActiveProperty(const Compactor& compactor, std::string_view term)
        : ActiveProperty(term, compactor.formOf(SharedString(term))) {}
    ActiveProperty(std::string_view term, const PropertyForm& form)
        : name(term),
          definition(form.definition),
          container(form.container),
          typeMapping(form.typeMapping),
          languageMapping(form.languageMapping),
          containers(form.containers),
          directionMapping(form.directionMapping),
          scopedContext(form.scopedContext) {}
    std::optional<std::string_view> name;   // std::nullopt at the top
    const ObjectMap* definition = nullptr;  // none, or a term defined as null
    std::string_view container;
    const SharedString* typeMapping = nullptr;
    const Value* languageMapping = nullptr;
    unsigned containers = 0;
    const Value* directionMapping = nullptr;
    const Value* scopedContext = nullptr;
  };

  Walk(Compactor& compactor, std::size_t maxDepth) : c_(&compactor), maxDepth_(maxDepth) {}

  Result<Value> element(const ActiveProperty& activeProperty, const Value& element,
                        std::size_t depth) {
    // Set just before this call, for this element only.
    const bool fromMap = std::exchange(nextFromMap_, false);
    if (isNil(element)) return {Value(), {}};
    if (isScalar(element)) return {element, {}};
    if (depth >= maxDepth_) {
      return {{},
              maxDepth_ < kMaxCompactionDepth ? deeperThanThisStack()
                                              : compactionDepthError(kMaxCompactionDepth)};
    }
    if (const Array* array = element.asArray()) {
      return items(activeProperty, **array, depth + 1, fromMap);
    }
    if (c_->forms11_) return object11(activeProperty, *element.getObject(), depth + 1, fromMap);
    return object(activeProperty, *element.getObject(), depth + 1);
  }

 private:
  [[gnu::noinline]] Result<Value> items(const ActiveProperty& activeProperty,
                                        const ArrayItems& element, std::size_t depth,
                                        bool fromMap = false) {
    Array result = NewArray(element.size());
    for (const Value& item : element) {
      // Each item of a map's values is one of them.
      nextFromMap_ = fromMap;
      auto [compacted, err] = this->element(activeProperty, item, depth);
      if (err) return {{}, err};
      if (!compacted.isNull()) result->push_back(std::move(compacted));
    }
    const bool keepArray = c_->forms11_
                               ? (activeProperty.containers & (kListContainer | kSetContainer)) != 0
                               : !activeProperty.container.empty();
    if (result->size() == 1 && c_->compactArrays_ && !keepArray) {
      return {std::move(result->front()), {}};
    }
    return {Value(std::move(result)), {}};
  }

  // A value object or node reference as a plain value, where the term it
  // stands under says what it is; nothing when it must stay an object.
  std::optional<Value> plainValue(const ActiveProperty& activeProperty, const ObjectMap& value) {
    if (value.size() > 3) return std::nullopt;
    // One look at each entry: a value object holds at most four.
    const Value* id = nullptr;
    const Value* plain = nullptr;
    const Value* type = nullptr;
    const Value* valueLanguage = nullptr;
    bool hasIndex = false;
    for (const auto& entry : value) {
      const std::string_view key = entry.key;
      if (key == "@value") {
        plain = &entry.value;
      } else if (key == "@id") {
        id = &entry.value;
      } else if (key == "@type") {
        type = &entry.value;
      } else if (key == "@language") {
        valueLanguage = &entry.value;
      } else if (key == "@index") {
        hasIndex = true;
      }
    }
    std::size_t members = value.size();
    if (hasIndex && activeProperty.container == "@index") --members;
    if (members > 2) return std::nullopt;
    const SharedString* typeMapping = activeProperty.typeMapping;
    if (id != nullptr) {
      const SharedString* idString = id->asString();
      if (members != 1 || typeMapping == nullptr || idString == nullptr) return std::nullopt;
      if (*typeMapping == "@id") return Value(c_->compactIri(*idString, Value(), false, false));
      if (*typeMapping == "@vocab") return Value(c_->compactIri(*idString, Value(), true, false));
      return std::nullopt;
    }
    if (plain == nullptr || !isScalar(*plain)) return std::nullopt;
    if (type != nullptr) {
      const SharedString* typeString = type->asString();
      if (typeString && typeMapping && *typeMapping == *typeString) return *plain;
      return std::nullopt;
    }
    // The term's own language mapping (null: none), else the default.
    const SharedString* defaultLanguage = c_->defaultLanguage_;
    const Value* termLanguage = activeProperty.languageMapping;
    const SharedString* language =
        termLanguage ? termLanguage->asString() : (typeMapping ? nullptr : defaultLanguage);
    if (valueLanguage != nullptr) {
      const SharedString* languageString = valueLanguage->asString();
      if (languageString && language && *language == *languageString) return *plain;
      return std::nullopt;
    }
    if (members == 1 && (!plain->isString() || defaultLanguage == nullptr ||
                         (termLanguage != nullptr && termLanguage->isNull()))) {
      return *plain;
    }
    return std::nullopt;
  }

  // The keyword entries of an element that decide what it is, found in
  // one look at its entries.
  struct Entries {
    const Value* value = nullptr;
    const Value* id = nullptr;
    const Value* list = nullptr;
    const Value* type = nullptr;
    const Value* language = nullptr;
    const Value* direction = nullptr;
    bool index = false;
  };
  static Entries entriesOf(const ObjectMap& element) {
    Entries found;
    for (const auto& entry : element) {
      const std::string_view key = entry.key;
      if (key.size() < 3 || key[0] != '@') continue;
      if (key == "@value") {
        found.value = &entry.value;
      } else if (key == "@id") {
        found.id = &entry.value;
      } else if (key == "@list") {
        found.list = &entry.value;
      } else if (key == "@type") {
        found.type = &entry.value;
      } else if (key == "@language") {
        found.language = &entry.value;
      } else if (key == "@direction") {
        found.direction = &entry.value;
      } else if (key == "@index") {
        found.index = true;
      }
    }
    return found;
  }

  // json-ld-1.1 value compaction: as above, and besides a "@json" term
  // takes its JSON as it is, a term typed "@none" keeps every value an
  // object, and a string becomes plain only where its base direction is
  // the one the term reads back with.
  std::optional<Value> plainValue11(const ActiveProperty& activeProperty, const ObjectMap& value,
                                    const Entries& entries) {
    if (value.size() > 3) return std::nullopt;
    const Value* id = entries.id;
    const Value* plain = entries.value;
    const Value* type = entries.type;
    const Value* valueLanguage = entries.language;
    const SharedString* typeMapping = activeProperty.typeMapping;
    if (typeMapping != nullptr && *typeMapping == "@none") return std::nullopt;
    const Value* valueDirection = entries.direction;
    const bool indexMap =
        (activeProperty.containers & kIndexContainer) != 0 &&
        (activeProperty.definition == nullptr || !activeProperty.definition->contains("@index"));
    // What must be gone for the value to be plain: all but "@value" (or
    // "@id"), and an index the map keeps.
    std::size_t members = value.size();
    if (indexMap && entries.index) --members;
    if (id != nullptr) {
      const SharedString* idString = id->asString();
      if (members != 1 || typeMapping == nullptr || idString == nullptr) return std::nullopt;
      if (*typeMapping == "@id") return Value(c_->compactIri(*idString, Value(), false, false));
      if (*typeMapping == "@vocab") return Value(c_->compactIri(*idString, Value(), true, false));
      return std::nullopt;
    }
    if (plain == nullptr) return std::nullopt;
    if (type != nullptr) {
      const SharedString* typeString = type->asString();
      if (members != 2 || typeString == nullptr || typeMapping == nullptr ||
          *typeMapping != *typeString) {
        return std::nullopt;
      }
      if (!isScalar(*plain) && *typeString != "@json") return std::nullopt;
      return *plain;
    }
    if (!isScalar(*plain)) return std::nullopt;
    if (!plain->isString()) {
      if (members == 1) return *plain;
      return std::nullopt;
    }
    // A typed term would give a plain string its type.
    if (typeMapping != nullptr) return std::nullopt;
    const Value* termLanguage = activeProperty.languageMapping;
    const SharedString* language = termLanguage ? termLanguage->asString() : c_->defaultLanguage_;
    const Value* termDirection = activeProperty.directionMapping;
    const SharedString* direction =
        termDirection ? termDirection->asString() : c_->defaultDirection_;
    const SharedString* languageString = valueLanguage ? valueLanguage->asString() : nullptr;
    const SharedString* directionString = valueDirection ? valueDirection->asString() : nullptr;
    if ((valueLanguage && !languageString) || (valueDirection && !directionString)) {
      return std::nullopt;
    }
    if (members != std::size_t{1} + (languageString ? 1 : 0) + (directionString ? 1 : 0)) {
      return std::nullopt;
    }
    if (!sameLanguage(language, languageString) || !sameText(direction, directionString)) {
      return std::nullopt;
    }
    return *plain;
  }

  SharedString alias(std::string_view keyword) {
    return c_->compactIri(keyword, Value(), true, false);
  }

  // json-ld-1.1: an element with the contexts its property and its types
  // scope applied: a node's own types decide the context its properties
  // compact in, and a type's context does not reach the nodes nested in
  // its node. Otherwise as `object`, with the 1.1 forms.
  // `fromMap`: the element is a value of an index map, read in the scope
  // it is met in.
  [[gnu::noinline]] Result<Value> object11(const ActiveProperty& activeProperty,
                                           const ObjectMap& element, std::size_t depth,
                                           bool fromMap) {
    if (detail::cancelRequested(c_->context_.options.get())) return {{}, CANCELLED};
    // The contexts scoped here reach this element and what it holds only.
    struct Restore {
      Compactor*& current;
      Compactor* saved;
      ~Restore() { current = saved; }
    } restore{c_, c_};
    std::vector<std::unique_ptr<Compactor>> spares;
    auto spare = [&]() -> std::unique_ptr<Compactor>& { return spares.emplace_back(); };
    const Entries entries = entriesOf(element);
    const Value* valueEntry = entries.value;
    const Value* idEntry = entries.id;
    const Value* listEntry = entries.list;
    const Value* typeEntry = entries.type;
    const bool hasIndex = entries.index;
    ActiveProperty active = activeProperty;
    if (c_->scopes11_) {
      Compactor* const outer = c_;
      const bool reference = element.size() == 1 && idEntry != nullptr;
      if (valueEntry == nullptr && !reference && !fromMap) c_ = c_->reverted(spare());
      if (const Value* local = activeProperty.scopedContext) {
        auto [next, err] = c_->scoped(*activeProperty.definition, *local, true, spare());
        if (err) return {{}, err};
        c_ = next;
      }
      // What the property means may change with the context.
      if (c_ != outer && activeProperty.name) active = ActiveProperty(*c_, *activeProperty.name);
    }

    if (valueEntry != nullptr || idEntry != nullptr) {
      if (std::optional<Value> plain = plainValue11(active, element, entries)) {
        return {std::move(*plain), {}};
      }
    }
    if (listEntry != nullptr && (active.containers & kListContainer) != 0 && !hasIndex) {
      return this->element(active, *listEntry, depth);
    }

    const bool insideReverse = activeProperty.name && *activeProperty.name == "@reverse";
    Object result = NewObject(element.size());
    // A node's types compact in the context before their own contexts
    // apply, which are applied in the order of their compacted names.
    Value types;
    if (const Value* expandedTypes = typeEntry) {
      types = identifiers("@type", *expandedTypes);
      const Compactor* typeScoped = c_;
      if (c_->scopes11_ &&
          (ScopeAccess::features(typeScoped->context_) & ScopeAccess::kScopedContexts) != 0) {
        std::vector<std::string_view> names;
        if (const SharedString* one = types.asString()) names.push_back(*one);
        if (const Array* many = types.asArray(); many && *many) {
          for (const Value& type : **many) {
            if (const SharedString* name = type.asString()) names.push_back(*name);
          }
        }
        std::sort(names.begin(), names.end());
        for (std::string_view name : names) {
          const TermDefinition* definition = typeScoped->context_.termDefinitions.find(name);
          const Value* local =
              definition && *definition ? (*definition)->find("@context") : nullptr;
          if (local == nullptr) continue;
          auto [next, err] = c_->scoped(**definition, *local, false, spare());
          if (err) return {{}, err};
          c_ = next;
        }
      }
    }

    for (std::string_view key : sortedKeyViews(element)) {
      const Value& value = *element.find(key);
      if (key == "@id") {
        result->append(alias(key), identifiers(key, value));
        continue;
      }
      if (key == "@type") {
        const SharedString typeKey = alias(key);
        if (c_->typeSet_ < 0) {
          // The "@type" keyword may have a definition of its own: a set.
          const TermDefinition* typeTerm = c_->context_.termDefinitions.find(typeKey);
          const bool set = typeTerm && *typeTerm &&
                           (containerBits((*typeTerm)->find("@container")) & kSetContainer) != 0;
          c_->typeSet_ = set ? 1 : 0;
        }
        Value written = std::exchange(types, Value());
        // A value's datatype is one IRI, never an array.
        if (valueEntry == nullptr && (c_->typeSet_ > 0 || !c_->compactArrays_) &&
            !written.isArray()) {
          written = inArray(std::move(written));
        }
        result->append(typeKey, std::move(written));
        continue;
      }
      if (key == "@reverse") {
        // The reverse map is read as an object of its own, where a scope
        // that does not propagate no longer holds; what moves up to the
        // node under a reverse term is read in the node's.
        Compactor* const mapScope = c_->scopes11_ ? c_->reverted(spare()) : c_;
        if (Error err = reverse(value, *result, depth, mapScope)) return {{}, err};
        continue;
      }
      if (key == "@preserve") {
        auto [kept, err] = this->element(activeProperty, value, depth);
        if (err) return {{}, err};
        const Array* empty = kept.asArray();
        if (!(empty && (!*empty || (*empty)->empty()))) result->append(key, std::move(kept));
        continue;
      }
      if (key == "@index" && (active.containers & kIndexContainer) != 0 &&
          (active.definition == nullptr || !active.definition->contains("@index"))) {
        continue;
      }
      if (key == "@index" || key == "@value" || key == "@language" || key == "@direction") {
        result->append(alias(key), value);
        continue;
      }
      if (Error err = property(key, value, insideReverse, *result, depth)) return {{}, err};
    }
    if (c_->ordered_) orderValues(*result, false);
    return {Value(std::move(result)), {}};
  }

  // `Options::Ordered`: the values of every set in `object` (and in its
  // maps and nesting objects) in the order of their JSON text, so that the
  // output is the same whatever order the input had. Lists keep theirs.
  void orderValues(ObjectMap& object, bool isMap) {
    std::vector<SharedString> keys;
    keys.reserve(object.size());
    for (const auto& entry : object) keys.push_back(entry.key);
    const SharedString listKey = isMap ? SharedString() : alias("@list");
    for (const SharedString& key : keys) {
      Value& value = *object.find(key);
      if (!isMap) {
        const PropertyForm form = c_->formOf(key);
        if ((form.containers & kListContainer) != 0 || key == listKey) continue;
        const bool map = (form.containers & (kLanguageContainer | kIndexContainer | kIdContainer |
                                             kTypeContainer)) != 0;
        const SharedString* nestIri =
            form.definition ? form.definition->findString("@id") : nullptr;
        const bool nest = key == "@nest" || (nestIri != nullptr && *nestIri == "@nest");
        if (value.isObject() && (map || nest)) {
          orderValues(*value.getObject(), map);
          continue;
        }
      }
      const Array* items = value.asArray();
      if (items == nullptr || !*items || (*items)->size() < 2) continue;
      std::vector<std::pair<std::string, Value>> keyed;
      keyed.reserve((*items)->size());
      for (const Value& item : **items) {
        std::string text;
        (void)AppendJSON(text, item);
        keyed.emplace_back(std::move(text), item);
      }
      std::stable_sort(keyed.begin(), keyed.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      Array sorted = NewArray(keyed.size());
      for (auto& [text, item] : keyed) sorted->push_back(std::move(item));
      value = Value(std::move(sorted));
    }
  }

  // The object a property's values are written into: the node's own, or
  // the one under the term the property's definition nests it in.
  Result<ObjectMap*> nestFor(const PropertyForm& form, ObjectMap& result) {
    const SharedString* nest = form.nest;
    if (nest == nullptr) return {&result, {}};
    if (*nest != "@nest") {
      const TermDefinition* definition = c_->context_.termDefinitions.find(*nest);
      const SharedString* id =
          definition && *definition ? (*definition)->findString("@id") : nullptr;
      if (id == nullptr || *id != "@nest") {
        return {nullptr, INVALID_NEST_VALUE.withDetail("the term \"" + form.term.str() +
                                                       "\" nests under \"" + nest->str() +
                                                       "\", which is no alias of \"@nest\"")};
      }
    }
    Value* nested = result.find(*nest);
    if (nested == nullptr) nested = &result.append(*nest, Value(NewObject()));
    if (!nested->isObject()) {
      return {nullptr, INVALID_NEST_VALUE.withDetail("\"" + nest->str() + "\" holds a value")};
    }
    return {&*nested->getObject(), {}};
  }

  // Adds `value` under `key`, as an array where `asArray`.
  static void addValueAs(ObjectMap& map, const SharedString& key, Value value, bool asArray) {
    if (asArray && !map.contains(key)) {
      map.append(key, inArray(std::move(value)));
      return;
    }
    addValue(map, key, std::move(value));
  }

  // The map object under `term` in `target`, made on first use; nullptr
  // when something else stands there.
  static ObjectMap* mapUnder(ObjectMap& target, const SharedString& term) {
    Value* map = target.find(term);
    if (map == nullptr) map = &target.append(term, Value(NewObject()));
    return map->isObject() ? &*map->getObject() : nullptr;
  }

  // Takes the first value of `key` out of `compacted` when it is a
  // string, leaving the rest; nothing when there is none.
  std::optional<SharedString> takeFirst(Value& compacted, const SharedString& key) {
    if (!compacted.isObject()) return std::nullopt;
    ObjectMap& node = *compacted.getObject();
    Value* values = node.find(key);
    if (values == nullptr) return std::nullopt;
    if (const SharedString* one = values->asString()) {
      SharedString first = *one;
      node.erase(key);
      return first;
    }
    const Array* many = values->asArray();
    if (many == nullptr || !*many || (*many)->empty()) return std::nullopt;
    const SharedString* head = (*many)->front().asString();
    if (head == nullptr) return std::nullopt;
    SharedString first = *head;
    Array rest = NewArray((*many)->size() - 1);
    for (std::size_t i = 1; i < (*many)->size(); ++i) rest->push_back((**many)[i]);
    if (rest->empty()) {
      node.erase(key);
    } else if (rest->size() == 1 && c_->compactArrays_) {
      *values = std::move(rest->front());
    } else {
      *values = Value(std::move(rest));
    }
    return first;
  }

  // json-ld-1.1: a property's values, each under the term that fits it,
  // in the maps, graph containers and nesting its definition names.
  [[gnu::noinline]] Error property11(std::string_view expandedProperty, const Value& value,
                                     bool insideReverse, ObjectMap& result, std::size_t depth) {
    const bool reverseMap = std::exchange(inReverseMap_, false);
    const Array* values = value.asArray();
    if (!*values || (*values)->empty()) {
      const PropertyForm form =
          c_->formOf(c_->compactIri(expandedProperty, value, true, insideReverse));
      auto [target, err] =
          insideReverse || reverseMap ? Result<ObjectMap*>{&result, {}} : nestFor(form, result);
      if (err) return err;
      Value* existing = target->find(form.term);
      if (existing == nullptr) {
        target->append(form.term, Value(NewArray()));
      } else if (!existing->isArray()) {
        *existing = inArray(std::move(*existing));
      }
      return {};
    }
    for (const Value& expandedItem : **values) {
      const PropertyForm form = c_->propertyForm(expandedProperty, expandedItem, insideReverse);
      const SharedString& term = form.term;
      // A reverse map holds properties only: nothing nests in it.
      auto [target, nestErr] =
          insideReverse || reverseMap ? Result<ObjectMap*>{&result, {}} : nestFor(form, result);
      if (nestErr) return nestErr;
      const unsigned containers = form.containers;
      const bool asArray = (containers & kSetContainer) != 0 || expandedProperty == "@graph" ||
                           expandedProperty == "@list" || !c_->compactArrays_;
      const ObjectMap* itemObject = objectOf(expandedItem);
      const Value* list = itemObject ? itemObject->find("@list") : nullptr;
      const bool graph = itemObject && !list && isGraphObject(*itemObject);
      // The values of an index map (a graph index map's graph nodes too)
      // are read in the scope they are met in; those of "@id" and "@type"
      // maps go back past a type's scope, as any node does.
      const bool indexMap =
          (containers & kIndexContainer) != 0 && !list &&
          (!graph || ((containers & kGraphContainer) != 0 && (containers & kIdContainer) == 0 &&
                      !itemObject->contains("@id")));
      const ActiveProperty active(term, form);
      const Value& inner = list ? *list : graph ? *itemObject->find("@graph") : expandedItem;
      nextFromMap_ = indexMap;
      auto [compacted, err] = element(active, inner, depth);
      nextFromMap_ = false;
      if (err) return err;

      // Under a "@json" term a value reads back whole as one literal: a
      // second literal, or one that would go in an array, is written as
      // the value object it is, under the property's IRI.
      if (form.typeMapping != nullptr && *form.typeMapping == "@json" && itemObject != nullptr &&
          itemObject->contains("@value") && (asArray || target->contains(term))) {
        Object literal = NewObject(itemObject->size());
        for (const auto& entry : *itemObject) {
          const bool type = entry.key == "@type";
          literal->append(alias(entry.key), type && entry.value.isString()
                                                ? Value(alias(*entry.value.asString()))
                                                : entry.value);
        }
        addValueAs(*target, SharedString(expandedProperty), Value(std::move(literal)),
                   !c_->compactArrays_);
        continue;
      }

      if (list != nullptr) {
        compacted = inArray(std::move(compacted));
        if ((containers & kListContainer) == 0) {
          // Under an index map the list goes in the map, under its index
          // (or "@none"): anything else there would read as map entries.
          const Value* index = itemObject->find("@index");
          const bool byIndex = (containers & kIndexContainer) != 0 &&
                               (form.definition == nullptr || !form.definition->contains("@index"));
          ObjectMap* map = (containers & kIndexContainer) != 0 ? mapUnder(*target, term) : nullptr;
          Object listObject = NewObject(2);
          listObject->append(alias("@list"), std::move(compacted));
          if (index != nullptr && !(map && byIndex)) listObject->append(alias("@index"), *index);
          if (map != nullptr) {
            const SharedString* key = byIndex && index ? index->asString() : nullptr;
            addValueAs(*map, key ? *key : alias("@none"), Value(std::move(listObject)), asArray);
          } else {
            addValueAs(*target, term, Value(std::move(listObject)), asArray);
          }
        } else if (target->contains(term)) {
          return COMPACTION_TO_LIST_OF_LISTS.withDetail("two lists under \"" + term.str() + "\"");
        } else {
          target->append(term, std::move(compacted));
        }
        continue;
      }

      if (graph) {
        if (Error graphErr =
                graphValue(form, *itemObject, std::move(compacted), asArray, *target)) {
          return graphErr;
        }
        continue;
      }

      if ((containers & (kLanguageContainer | kIndexContainer | kIdContainer | kTypeContainer)) !=
              0 &&
          (containers & kGraphContainer) == 0) {
        if (ObjectMap* map = mapUnder(*target, term)) {
          mapValue(form, itemObject, std::move(compacted), asArray, *map);
          continue;
        }
      }
      addValueAs(*target, term, std::move(compacted), asArray);
    }
    return {};
  }

  // A graph object's compacted graph, in the graph container or map its
  // term has, or as a graph object of its own. Whatever the container
  // does not keep (an "@id" or "@index" of the graph) makes it a graph
  // object inside the map, so that it reads back whole.
  Error graphValue(const PropertyForm& form, const ObjectMap& item, Value compacted, bool asArray,
                   ObjectMap& target) {
    const unsigned containers = form.containers;
    const Value* id = item.find("@id");
    const Value* index = item.find("@index");
    auto graphObject = [&](bool withId, bool withIndex) {
      Object object = NewObject(3);
      object->append(alias("@graph"), std::move(compacted));
      if (withId && id != nullptr) {
        const SharedString* iri = id->asString();
        object->append(alias("@id"),
                       iri ? Value(c_->compactIri(*iri, Value(), false, false)) : *id);
      }
      if (withIndex && index != nullptr) object->append(alias("@index"), *index);
      return Value(std::move(object));
    };
    // Where a graph container makes a graph of each value, several nodes
    // would read back as several graphs: they go in one node's
    // "@included".
    auto oneGraph = [&]() {
      const Array* many = compacted.asArray();
      if (many && *many && (*many)->size() > 1) {
        Object included = NewObject(1);
        included->append(alias("@included"), std::move(compacted));
        compacted = Value(std::move(included));
      }
    };
    if ((containers & kGraphContainer) != 0 && (containers & kIdContainer) != 0) {
      if (ObjectMap* map = mapUnder(target, form.term)) {
        const SharedString* iri = id ? id->asString() : nullptr;
        const SharedString key = iri ? c_->compactIri(*iri, Value(), false, false) : alias("@none");
        if (index != nullptr && (containers & kIndexContainer) == 0) {
          compacted = graphObject(false, true);
        } else {
          oneGraph();
        }
        addValueAs(*map, key, std::move(compacted), asArray);
        return {};
      }
    }
    if ((containers & kGraphContainer) != 0 && (containers & kIndexContainer) != 0) {
      if (ObjectMap* map = mapUnder(target, form.term)) {
        const SharedString* indexString = index ? index->asString() : nullptr;
        const SharedString key = indexString ? *indexString : alias("@none");
        if (id != nullptr) {
          compacted = graphObject(true, false);
        } else {
          oneGraph();
        }
        addValueAs(*map, key, std::move(compacted), asArray);
        return {};
      }
    }
    if ((containers & kGraphContainer) != 0 && id == nullptr && index == nullptr) {
      oneGraph();
      addValueAs(target, form.term, std::move(compacted), asArray);
      return {};
    }
    // A graph in a map of another kind goes in it whole, under the key
    // the map reads it back by.
    if ((containers & (kIndexContainer | kIdContainer | kTypeContainer)) != 0) {
      if (ObjectMap* map = mapUnder(target, form.term)) {
        mapValue(form, &item, graphObject(true, true), asArray, *map);
        return {};
      }
    }
    addValueAs(target, form.term, graphObject(true, true), asArray);
    return {};
  }

  // Whether `compacted` (a node) names first a type whose scoped context
  // does not propagate, and holds objects its context would reach if the
  // type stood as a type map's key.
  bool holdsScopeThatStops(const Value& compacted) {
    if (!c_->scopes11_ || !compacted.isObject()) return false;
    const ObjectMap& node = *compacted.getObject();
    const Value* types = node.find(alias("@type"));
    const SharedString* first = nullptr;
    if (types != nullptr) first = types->asString();
    if (const Array* many = types ? types->asArray() : nullptr;
        many && *many && !(*many)->empty()) {
      first = (*many)->front().asString();
    }
    if (first == nullptr) return false;
    const TermDefinition* definition = c_->context_.termDefinitions.find(*first);
    const Value* local = definition && *definition ? (*definition)->find("@context") : nullptr;
    if (local == nullptr) return false;
    const Object* scoped = local->asObject();
    const Value* propagate = scoped && *scoped ? (*scoped)->find("@propagate") : nullptr;
    if (propagate != nullptr && propagate->isBool() && propagate->getBool()) return false;
    for (const auto& entry : node) {
      const Value& value = entry.value;
      if (value.isObject()) return true;
      if (const Array* items = value.asArray(); items && *items) {
        for (const Value& item : **items) {
          if (item.isObject()) return true;
        }
      }
    }
    return false;
  }

  // A value in the language, index, id or type map of its term, under
  // the key the map reads it back by ("@none" when it has none).
  void mapValue(const PropertyForm& form, const ObjectMap* item, Value compacted, bool asArray,
                ObjectMap& map) {
    const unsigned containers = form.containers;
    const SharedString* indexKey =
        form.definition ? form.definition->findString("@index") : nullptr;
    std::optional<SharedString> key;
    if ((containers & kLanguageContainer) != 0 && item != nullptr && item->contains("@value")) {
      compacted = *item->find("@value");
      if (const SharedString* language = item->findString("@language")) key = *language;
    } else if ((containers & kIndexContainer) != 0 && indexKey == nullptr) {
      if (const SharedString* index = item ? item->findString("@index") : nullptr) key = *index;
    } else if ((containers & kIndexContainer) != 0) {
      // The key is a value of the index property, which the node keeps
      // no more.
      auto [expanded, err] = expandIriShared(c_->context_, *indexKey, false, true);
      if (!err && expanded)
        key = takeFirst(compacted, c_->compactIri(*expanded, Value(), true, false));
    } else if ((containers & kIdContainer) != 0) {
      key = takeFirst(compacted, alias("@id"));
    } else if ((containers & kTypeContainer) != 0) {
      // A type map key's context reaches the nodes nested in the value,
      // where the node's own type's context would not: a type with a
      // context that does not propagate stays in a node that nests others.
      if (!holdsScopeThatStops(compacted)) key = takeFirst(compacted, alias("@type"));
      // A node of nothing but its identifier is a reference to it.
      if (compacted.isObject() && compacted.getObject()->size() == 1 &&
          compacted.getObject()->contains(alias("@id")) && item != nullptr) {
        if (const Value* id = item->find("@id")) {
          Object reference = NewObject(1);
          reference->append("@id", *id);
          const ActiveProperty active(form.term, form);
          auto [shorter, err] = element(active, Value(std::move(reference)), 0);
          if (!err) compacted = std::move(shorter);
        }
      }
    }
    addValueAs(map, key ? *key : alias("@none"), std::move(compacted), asArray);
  }

  [[gnu::noinline]] Result<Value> object(const ActiveProperty& activeProperty,
                                         const ObjectMap& element, std::size_t depth) {
    if (detail::cancelRequested(c_->context_.options.get())) return {{}, CANCELLED};
    if (element.contains("@value") || element.contains("@id")) {
      if (std::optional<Value> plain = plainValue(activeProperty, element)) {
        return {std::move(*plain), {}};
      }
    }
    const bool insideReverse = activeProperty.name && *activeProperty.name == "@reverse";
    Object result = NewObject(element.size());
    for (std::string_view key : sortedKeyViews(element)) {
      const Value& value = *element.find(key);
      if (key == "@id" || key == "@type") {
        result->append(alias(key), identifiers(key, value));
        continue;
      }
      if (key == "@reverse") {
        if (Error err = reverse(value, *result, depth)) return {{}, err};
        continue;
      }
      if (key == "@index" && activeProperty.container == "@index") continue;
      if (key == "@index" || key == "@value" || key == "@language") {
        result->append(alias(key), value);
        continue;
      }
      if (Error err = property(key, value, insideReverse, *result, depth)) return {{}, err};
    }
    if (c_->ordered_) orderValues(*result, false);
    return {Value(std::move(result)), {}};
  }

  // The "@id" or "@type" entry: IRIs relative to the base for "@id", to
  // the vocabulary for "@type".
  Value identifiers(std::string_view key, const Value& value) {
    const bool vocab = key == "@type";
    if (const SharedString* iri = value.asString()) {
      return Value(c_->compactIri(*iri, Value(), vocab, false));
    }
    const Array* types = value.asArray();
    if (types == nullptr || !*types) return value;
    Array compacted = NewArray((*types)->size());
    for (const Value& type : **types) {
      const SharedString* iri = type.asString();
      compacted->push_back(iri ? Value(c_->compactIri(*iri, Value(), true, false)) : type);
    }
    if (compacted->size() == 1) return std::move(compacted->front());
    return Value(std::move(compacted));
  }

  // The "@reverse" entry: each value that a reverse term stands for moves
  // up to the node under that term; the others stay under "@reverse" (or
  // its alias), under keys chosen among forward terms and IRIs only (a
  // reverse term there would reverse them twice). Read back, a reverse term
  // met before the "@reverse" key collides with it, and keys are read in
  // byte order, so while something stays under "@reverse" a value moves
  // up only under a term that sorts after that key. Every value is
  // compacted once, so the work stays linear however deep reverse
  // properties nest.
  // `mapScope`: the compactor the values that stay under "@reverse" are
  // written with (nullptr: this one).
  Error reverse(const Value& value, ObjectMap& result, std::size_t depth,
                Compactor* mapScope = nullptr) {
    // Writes the values that stay in the reverse map, in its scope.
    auto inMap = [&](std::string_view property, const Value& values, ObjectMap& into) {
      Compactor* const node = c_;
      if (mapScope != nullptr) c_ = mapScope;
      inReverseMap_ = true;
      Error err = this->property(property, values, false, into, depth);
      inReverseMap_ = false;
      c_ = node;
      return err;
    };
    const Object* reverseMap = value.asObject();
    if (reverseMap == nullptr || !*reverseMap || (*reverseMap)->empty()) return {};
    if (depth >= maxDepth_) {
      return maxDepth_ < kMaxCompactionDepth ? deeperThanThisStack()
                                             : compactionDepthError(kMaxCompactionDepth);
    }
    ++depth;

    // Which term each value would take as a reverse property.
    struct Choice {
      std::string_view property;
      const Value* item;  // an item of the property's values, or the values when none
      SharedString term;
      bool reverseTerm;
    };
    std::vector<Choice> choices;
    bool someStay = false;
    const std::vector<std::string_view> keys = sortedKeyViews(**reverseMap);
    for (std::string_view key : keys) {
      const Value& values = *(*reverseMap)->find(key);
      auto choose = [&](const Value& item) {
        SharedString term = c_->propertyForm(key, item, true).term;
        const bool reverseTerm = c_->context_.isReverseProperty(term);
        someStay = someStay || !reverseTerm;
        choices.push_back({key, &item, std::move(term), reverseTerm});
      };
      const Array* items = values.asArray();
      if (items != nullptr && *items && !(*items)->empty()) {
        for (const Value& item : **items) choose(item);
      } else {
        choose(values);
      }
    }
    SharedString reverseKey;
    if (someStay) reverseKey = alias("@reverse");

    // The values of each property split in two, in their order.
    Object moved = NewObject();
    Object staying = NewObject();
    for (std::size_t i = 0; i < choices.size();) {
      const std::string_view property = choices[i].property;
      Array up = NewArray();
      Array kept = NewArray();
      bool whole = false;  // the property's values are no list of items
      for (; i < choices.size() && choices[i].property == property; ++i) {
        const Choice& choice = choices[i];
        const bool movesUp =
            choice.reverseTerm && (!someStay || std::string_view(choice.term) > reverseKey.view());
        whole = choice.item == (*reverseMap)->find(property);
        (movesUp ? up : kept)->push_back(*choice.item);
      }
      if (whole) {
        // Values not in an array (an empty array, or not in expanded form)
        // go on as they were given.
        const bool goesUp = !up->empty();
        const Value& values = *(*reverseMap)->find(property);
        Error err = goesUp ? this->property(property, values, true, *moved, depth)
                           : inMap(property, values, *staying);
        if (err) return err;
        continue;
      }
      if (!up->empty()) {
        if (Error err = this->property(property, Value(up), true, *moved, depth)) return err;
      }
      if (!kept->empty()) {
        if (Error err = inMap(property, Value(kept), *staying)) return err;
      }
    }

    for (const auto& [property, propertyValue] : *moved) {
      Value up = propertyValue;
      // A language or index map is never put in an array: it would read
      // back as a node.
      const PropertyForm form = c_->formOf(property);
      const bool isMap = form.container == "@language" || form.container == "@index";
      if ((form.container == "@set" || !c_->compactArrays_) && !up.isArray() && !isMap) {
        up = inArray(std::move(up));
      }
      addValue(result, property, std::move(up));
    }
    if (!staying->empty()) result.append(reverseKey, Value(std::move(staying)));
    return {};
  }

  // A property's values (or "@graph", "@list"), each under the term that
  // fits it best.
  [[gnu::noinline]] Error property(std::string_view expandedProperty, const Value& value,
                                   bool insideReverse, ObjectMap& result, std::size_t depth) {
    // A value that is no array (not in expanded form: "@graph" holding one
    // node, say) stands for an array of itself; nothing is dropped.
    if (!value.isArray())
      return property(expandedProperty, inArray(value), insideReverse, result, depth);
    if (c_->forms11_) return property11(expandedProperty, value, insideReverse, result, depth);
    const Array* values = value.asArray();
    if (!*values || (*values)->empty()) {
      const SharedString term = c_->compactIri(expandedProperty, value, true, insideReverse);
      Value* existing = result.find(term);
      if (existing == nullptr) {
        result.append(term, Value(NewArray()));
      } else if (!existing->isArray()) {
        *existing = inArray(std::move(*existing));
      }
      return {};
    }
    for (const Value& expandedItem : **values) {
      const PropertyForm form = c_->propertyForm(expandedProperty, expandedItem, insideReverse);
      const SharedString& term = form.term;
      const ActiveProperty active(term, form);
      const std::string_view container = active.container;
      const ObjectMap* itemObject = objectOf(expandedItem);
      const Value* list = itemObject ? itemObject->find("@list") : nullptr;
      auto [compacted, err] = element(active, list ? *list : expandedItem, depth);
      if (err) return err;

      if (list != nullptr) {
        compacted = inArray(std::move(compacted));
        if (container != "@list") {
          Object listObject = NewObject(2);
          listObject->append(alias("@list"), std::move(compacted));
          if (const Value* index = itemObject->find("@index")) {
            listObject->append(alias("@index"), *index);
          }
          compacted = Value(std::move(listObject));
        } else if (result.contains(term)) {
          return COMPACTION_TO_LIST_OF_LISTS.withDetail("two lists under \"" + term.str() + "\"");
        }
      }

      if (container == "@language" || container == "@index") {
        const SharedString* mapKey = itemObject ? itemObject->findString(container) : nullptr;
        if (mapKey != nullptr) {
          Value* map = result.find(term);
          if (map == nullptr) map = &result.append(term, Value(NewObject()));
          if (map->isObject()) {
            // In a language map the language is the key: the value is the
            // plain string.
            if (container == "@language" && itemObject->contains("@value")) {
              compacted = *itemObject->find("@value");
            }
            addValue(*map->getObject(), *mapKey, std::move(compacted));
            continue;
          }
        }
      }
      if ((!c_->compactArrays_ || container == "@set" || container == "@list" ||
           expandedProperty == "@list" || expandedProperty == "@graph") &&
          !compacted.isArray()) {
        compacted = inArray(std::move(compacted));
      }
      addValue(result, term, std::move(compacted));
    }
    return {};
  }

  Compactor* c_;
  std::size_t maxDepth_;
  // json-ld-1.1: the next element compacted is a value of a map.
  bool nextFromMap_ = false;
  // The property being written goes in a reverse map.
  bool inReverseMap_ = false;
};

void Compactor::prepare(Context& context) {
  (void)context.getInverse();
  (void)prefixIndexOf(context);
}

// What decides the term chosen for a property's value, besides the
// property: the value's kind, whether it has an index, and its language or
// type. Only for values whose shape can be read in one look: value objects
// and node objects (lists scan their items and are not kept).
struct ValueShape {
  enum Kind : std::uint8_t { kLanguage = 1, kType, kPlain, kNode, kNamedNode, kAnonymousNode };
  std::uint8_t bits = 0;    // the kind, and 8 for an index
  std::string_view detail;  // the language or the type
};

struct Compactor::Memo {
  struct TermKey {
    SharedString iri;
    SharedString detail;
    std::uint8_t bits;
  };
  struct TermKeyView {
    std::string_view iri;
    std::string_view detail;
    std::uint8_t bits;
  };
  struct TermKeyHash {
    using is_transparent = void;
    std::size_t operator()(const TermKeyView& key) const noexcept {
      return hashText(key.iri) ^ (hashText(key.detail) * 0x9E3779B97F4A7C15u) ^ key.bits;
    }
    std::size_t operator()(const TermKey& key) const noexcept {
      return (*this)(TermKeyView{key.iri, key.detail, key.bits});
    }
  };
  struct TermKeyEqual {
    using is_transparent = void;
    static TermKeyView view(const TermKey& key) { return {key.iri, key.detail, key.bits}; }
    static const TermKeyView& view(const TermKeyView& key) { return key; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      const TermKeyView& x = view(a);
      const TermKeyView& y = view(b);
      return x.bits == y.bits && x.iri == y.iri && x.detail == y.detail;
    }
  };

  // Bounded: a document of ever new types or languages only misses.
  static constexpr std::size_t kMostKept = 4096;

  // IRIs compacted with no value at stake (keywords, types).
  std::unordered_map<SharedString, SharedString, TextHash, std::equal_to<>> vocabForms;
  // Terms chosen for a property and the shape of its value.
  std::unordered_map<TermKey, PropertyForm, TermKeyHash, TermKeyEqual> propertyForms;
};

// The compactors made for scoped contexts, by the scoped context and how
// it applies.
struct Compactor::Scopes {
  struct Key {
    const Value* local;
    bool propertyScoped;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      return std::hash<const void*>{}(key.local) ^ static_cast<std::size_t>(key.propertyScoped);
    }
  };
  std::unordered_map<Key, std::unique_ptr<Compactor>, KeyHash> children;
  std::unique_ptr<Compactor> reverted;
};

namespace {
// The most compactors one compaction keeps for scoped contexts; past it,
// each is made for the element that needs it and dropped after.
constexpr std::size_t kMostScopedCompactors = 1024;
}  // namespace

Compactor::Compactor(Context& context, bool compactArrays)
    : context_(context),
      inverse_(*context.inverse),
      prefixes_(prefixIndexOf(context)),
      compactArrays_(compactArrays),
      defaultLanguage_(context.setting("@language")),
      defaultDirection_(context.setting("@direction")),
      forms11_(containers11(context.options.get())),
      scopes11_(scopedContextsApply(context.options.get())),
      ordered_(context.options && context.options->Ordered),
      root_(this),
      memo_(std::make_unique<Memo>()) {}

Compactor::Compactor(std::unique_ptr<Context> owned, const Compactor& parent)
    : owned_(std::move(owned)),
      context_(*owned_),
      inverse_(*owned_->inverse),
      prefixes_(prefixIndexOf(*owned_)),
      compactArrays_(parent.compactArrays_),
      defaultLanguage_(owned_->setting("@language")),
      defaultDirection_(owned_->setting("@direction")),
      forms11_(parent.forms11_),
      scopes11_(parent.scopes11_),
      ordered_(parent.ordered_),
      root_(parent.root_),
      memo_(std::make_unique<Memo>()) {}

Compactor::~Compactor() = default;

Result<Compactor*> Compactor::scoped(const ObjectMap& definition, const Value& local,
                                     bool propertyScoped, std::unique_ptr<Compactor>& spare) {
  if (!scopes_) scopes_ = std::make_unique<Scopes>();
  const Scopes::Key key{&local, propertyScoped};
  if (auto found = scopes_->children.find(key); found != scopes_->children.end()) {
    return {found->second.get(), {}};
  }
  const SharedString* base = definition.findString("@contextBase");
  auto [context, err] =
      parseScoped(context_, local, base ? std::string_view(*base) : std::string_view(),
                  propertyScoped, propertyScoped);
  if (err) return {nullptr, err};
  auto owned = std::make_unique<Context>(std::move(context));
  prepare(*owned);
  std::unique_ptr<Compactor> made(new Compactor(std::move(owned), *this));
  if (root_->made_ >= kMostScopedCompactors) {
    spare = std::move(made);
    return {spare.get(), {}};
  }
  ++root_->made_;
  Compactor* kept = made.get();
  scopes_->children.emplace(key, std::move(made));
  return {kept, {}};
}

Compactor* Compactor::reverted(std::unique_ptr<Compactor>& spare) {
  const std::shared_ptr<const Context>& previous = ScopeAccess::previous(context_);
  if (!previous) return this;
  if (!scopes_) scopes_ = std::make_unique<Scopes>();
  if (scopes_->reverted) return scopes_->reverted.get();
  auto owned = std::make_unique<Context>(previous->clone());
  prepare(*owned);
  std::unique_ptr<Compactor> made(new Compactor(std::move(owned), *this));
  if (root_->made_ >= kMostScopedCompactors) {
    spare = std::move(made);
    return spare.get();
  }
  ++root_->made_;
  scopes_->reverted = std::move(made);
  return scopes_->reverted.get();
}

namespace {

// The shape of `value` (an `Object`) in one pass over its entries; false
// for a list, or anything else that cannot be told apart so cheaply.
bool shapeOf(const IriCompaction& c, const ObjectMap& value, ValueShape& shape) {
  const bool v11 = detail::termSelection11(c.context.options.get());
  const SharedString* language = nullptr;
  const SharedString* type = nullptr;
  const SharedString* id = nullptr;
  bool isValue = false;
  bool hasIndex = false;
  for (const auto& entry : value) {
    const std::string_view key = entry.key;
    if (key.size() < 3 || key[0] != '@') continue;
    if (key == "@value") {
      isValue = true;
    } else if (key == "@language") {
      language = entry.value.asString();
      if (language == nullptr) return false;
    } else if (key == "@type") {
      type = entry.value.asString();
    } else if (key == "@index") {
      hasIndex = true;
    } else if (key == "@id") {
      id = entry.value.asString();
    } else if (key == "@list" ||
               (v11 && (key == "@direction" || key == "@graph" || key == "@preserve"))) {
      // A list's items decide its term; so do a base direction, a graph
      // object or a kept framed value in json-ld-1.1: none is kept.
      return false;
    }
  }
  shape.bits = hasIndex ? 8 : 0;
  if (isValue) {
    if (language != nullptr) {
      // With an index, a language is no reason to prefer a language map,
      // but it still decides the term.
      shape.bits |= ValueShape::kLanguage;
      shape.detail = *language;
    } else if (type != nullptr) {
      shape.bits |= ValueShape::kType;
      shape.detail = *type;
    } else if (value.contains("@type")) {
      return false;  // not in expanded form
    } else {
      shape.bits |= ValueShape::kPlain;
      // A string alone may go in a language map; another value may not.
      if (v11 && value.size() == 1 && value.find("@value")->isString()) shape.detail = "@string";
    }
    return true;
  }
  // A node's IRI decides only whether it is there and, when some term maps
  // to it, whether it compacts to such a term (which prefers
  // vocabulary-typed terms): then the IRI itself is part of the key.
  if (id == nullptr) {
    shape.bits |= ValueShape::kAnonymousNode;
  } else if (c.inverse.contains(*id)) {
    shape.bits |= ValueShape::kNamedNode;
    shape.detail = *id;
  } else {
    shape.bits |= ValueShape::kNode;
  }
  return true;
}

}  // namespace

Compactor::PropertyForm Compactor::formOf(SharedString term) const {
  PropertyForm form;
  const std::string_view name = term;
  if (name == "@graph") {
    form.container = "@set";
    form.containers = kSetContainer;
  } else if (isKeyword(name)) {
    // The keyword's own text, which outlives `term`.
    form.container = *std::find(allKeywords.begin(), allKeywords.end(), name);
    form.containers = name == "@list" ? kListContainer : name == "@set" ? kSetContainer : 0;
  } else if (const TermDefinition* found = context_.termDefinitions.find(name)) {
    form.definition = found->get();
    if (form.definition != nullptr) {
      const Value* container = form.definition->find("@container");
      if (const SharedString* mapping = container ? container->asString() : nullptr) {
        form.container = *mapping;
      }
      form.containers = containerBits(container);
      form.typeMapping = form.definition->findString("@type");
      form.languageMapping = form.definition->find("@language");
      form.directionMapping = form.definition->find("@direction");
      if (forms11_) {
        form.scopedContext = form.definition->find("@context");
        form.nest = form.definition->findString("@nest");
      }
    }
  }
  form.term = std::move(term);
  return form;
}

SharedString Compactor::compactIri(std::string_view iri, const Value& value, bool vocab,
                                   bool reverse) {
  const IriCompaction c{context_, inverse_, prefixes_, true};
  if (!vocab || reverse || !value.isNull())
    return kept(compactIriIn(c, iri, value, vocab, reverse));
  auto& forms = memo_->vocabForms;
  if (auto found = forms.find(iri); found != forms.end()) return found->second;
  Result<SharedString> compacted = compactIriIn(c, iri, value, vocab, reverse);
  if (compacted.error) return kept(std::move(compacted));
  if (forms.size() < Memo::kMostKept) forms.emplace(SharedString(iri), compacted.value);
  return compacted.value;
}

SharedString Compactor::kept(Result<SharedString> compacted) {
  if (compacted.error && !root_->failed_) root_->failed_ = compacted.error;
  return std::move(compacted.value);
}

Compactor::PropertyForm Compactor::propertyForm(std::string_view iri, const Value& value,
                                                bool reverse) {
  const IriCompaction c{context_, inverse_, prefixes_, true};
  const ObjectMap* object = objectOf(value);
  ValueShape shape;
  if (object == nullptr || !shapeOf(c, *object, shape)) {
    return formOf(kept(compactIriIn(c, iri, value, true, reverse)));
  }
  if (reverse) shape.bits |= 16;
  auto& forms = memo_->propertyForms;
  const Memo::TermKeyView key{iri, shape.detail, shape.bits};
  if (auto found = forms.find(key); found != forms.end()) return found->second;
  Result<SharedString> compacted = compactIriIn(c, iri, value, true, reverse);
  if (compacted.error) return formOf(kept(std::move(compacted)));
  PropertyForm form = formOf(std::move(compacted.value));
  if (forms.size() < Memo::kMostKept) {
    forms.emplace(Memo::TermKey{SharedString(iri), SharedString(shape.detail), shape.bits}, form);
  }
  return form;
}

Result<Value> Compactor::compact(std::optional<std::string_view> activeProperty,
                                 const Value& element) {
  const Walk::ActiveProperty active =
      activeProperty ? Walk::ActiveProperty(*this, *activeProperty) : Walk::ActiveProperty();
  Result<Value> result =
      Walk(*this, shallowDepth(kShallowCompactionDepth)).element(active, element, 0);
  if (result.error == deeperThanThisStack()) {
    const bool ran = runOnDeepStack(
        [&] { result = Walk(*this, kMaxCompactionDepth).element(active, element, 0); });
    if (!ran) return {{}, noDeepStack(compactionDepthError(kShallowCompactionDepth))};
  }
  // An IRI that could not be written so that it reads back fails the whole
  // element.
  if (!result.error && failed_) return {{}, failed_};
  return result;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Serialisation

namespace {

// One term definition as it is written.
struct WrittenTerm {
  std::string_view term;
  const ObjectMap* definition = nullptr;  // null for a term defined as null
  std::string_view iri;                   // the IRI mapping
  const SharedString* type = nullptr;     // the type mapping, if a string
  bool reverse = false;
  bool objectForm = false;        // written as an `Object`, not a string
  std::optional<std::string> id;  // the "@id" or "@reverse" entry, if written
};

// Writes the IRI mappings and type mappings of a context in forms that read
// back the same when the written context is processed again.
//
// Reading a term's entry back expands its "@id", "@reverse" and "@type"
// against the written context itself, so every term named there (a
// prefix, or a term standing for a type) is defined first, and a cycle of
// such references would fail. An IRI mapping only names a prefix, whose own
// IRI mapping is shorter, so those references alone never form a cycle. A
// type mapping only names "type-free" terms: terms without a type mapping
// to write, whose IRI mapping names only type-free terms in turn. No cycle
// can pass through a type mapping either, then: nothing a type-free term
// leads to names a type.
class ContextWriter {
 public:
  explicit ContextWriter(Context& context)
      : context_(context), index_(prefixIndexOf(context)), vocab_(context.setting("@vocab")) {}

  // The "@id" (or "@reverse") entry of `entry`, absent where the entry
  // reads back as the right IRI without one. Terms must come in (IRI
  // mapping, term) order, so that every prefix is written before the terms
  // that use it.
  std::optional<std::string> writeId(const WrittenTerm& entry) {
    const std::string_view iri = entry.iri;
    bool typeFree = entry.type == nullptr || isKeyword(*entry.type);
    std::optional<std::string> written;
    if (isKeyword(iri) || isBlankNodeIdentifier(iri)) {
      written = std::string(iri);
    } else if (entry.objectForm && !entry.reverse && readsBackWithoutId(entry.term, iri)) {
      // Read back through the term's own prefix, if it has one.
      const std::string_view prefix = entry.term.substr(0, entry.term.find(':'));
      if (prefix.size() < entry.term.size() && context_.termDefinitions.contains(prefix)) {
        typeFree = typeFree && isTypeFree(prefix);
      }
    } else {
      std::string_view prefix;
      written = write(iri, false, prefix);
      if (!prefix.empty()) typeFree = typeFree && isTypeFree(prefix);
      // A term never maps to itself: then the full IRI is written.
      if (*written == entry.term) *written = iri;
    }
    typeFree_.emplace(entry.term, typeFree);
    return written;
  }

  // The "@type" entry for the type mapping `type`, once every "@id" entry
  // is written.
  std::string writeType(std::string_view type) {
    std::string_view prefix;
    return write(type, true, prefix);
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };

  bool isTypeFree(std::string_view term) const {
    auto found = typeFree_.find(term);
    return found != typeFree_.end() && found->second;
  }

  // The shortest form of `iri` that reads back as `iri`: for a type, a
  // type-free term mapping to it; then a suffix of "@vocab"; then a compact
  // IRI (a type's with a type-free prefix, whose name is left in `prefix`);
  // else `iri` itself.
  std::string write(std::string_view iri, bool asType, std::string_view& prefix) const {
    if (asType) {
      if (std::optional<std::string_view> alias = firstTypeFree(iri)) return std::string(*alias);
    }
    if (vocab_ != nullptr && iri.size() > vocab_->size() && iri.starts_with(*vocab_)) {
      // Read back, the suffix is looked up as a term before "@vocab"
      // applies, and one with ":" is read as a compact or absolute IRI.
      const std::string_view suffix = iri.substr(vocab_->size());
      if (suffix.find(':') == std::string_view::npos && !isKeyword(suffix) &&
          !context_.termDefinitions.contains(suffix)) {
        return std::string(suffix);
      }
    }
    if (std::optional<std::string> compact = compactIriFor(iri, asType, prefix)) return *compact;
    return std::string(iri);
  }

  // The first type-free term, in the order candidates are chosen in, of
  // those with the IRI mapping `iri` and no ":".
  std::optional<std::string_view> firstTypeFree(std::string_view iri) const {
    const std::vector<std::string_view>* terms = index_.find(iri);
    if (terms == nullptr) return std::nullopt;
    for (std::string_view term : *terms) {
      if (isTypeFree(term)) return term;
    }
    return std::nullopt;
  }

  // Whether an object-form entry of `term` without "@id" reads back as
  // mapping to `iri`: through the term's prefix, as the term itself, or as
  // a suffix of "@vocab".
  bool readsBackWithoutId(std::string_view term, std::string_view iri) const {
    const std::size_t colon = term.find(':');
    if (colon == std::string_view::npos) {
      return vocab_ != nullptr && iri.size() == vocab_->size() + term.size() &&
             iri.starts_with(*vocab_) && iri.ends_with(term);
    }
    const TermDefinition* prefix = context_.termDefinitions.find(term.substr(0, colon));
    if (prefix == nullptr) return iri == term;
    const SharedString* prefixIri = *prefix ? (*prefix)->findString("@id") : nullptr;
    const std::string_view suffix = term.substr(colon + 1);
    return prefixIri != nullptr && iri.size() == prefixIri->size() + suffix.size() &&
           iri.starts_with(*prefixIri) && iri.ends_with(suffix);
  }

  // The best compact IRI for `iri` in (length, byte) order, with a
  // type-free prefix where `asType`. A candidate must not be a term itself
  // (it would read back as that term), and its suffix must not begin with
  // "//" nor its prefix be "_" (it would read back as an absolute IRI or a
  // blank node identifier).
  std::optional<std::string> compactIriFor(std::string_view iri, bool asType,
                                           std::string_view& prefix) const {
    std::optional<CompactIri> best =
        bestCompactIri(index_, iri, [&](std::string_view term, std::string_view candidate) {
          const std::string_view suffix = candidate.substr(term.size() + 1);
          return !(asType && !isTypeFree(term)) && term != "_" && !suffix.starts_with("//") &&
                 !context_.termDefinitions.contains(candidate);
        });
    if (!best) return std::nullopt;
    prefix = best->prefix;
    return std::move(best->text);
  }

  Context& context_;
  const PrefixIndex& index_;
  const SharedString* vocab_;
  std::unordered_map<std::string_view, bool, Hash, std::equal_to<>> typeFree_;
};

}  // namespace

Result<Object> Context::serialize() {
  Object context = NewObject();
  if (table) {
    // A context that removed the base writes that down too.
    const Value* base = table->find("@base");
    const SharedString* baseString = base ? base->asString() : nullptr;
    const std::string optionsBase = options ? options->Base : std::string();
    if (base == nullptr) {
      context->append("@base", Value());
    } else if (!(baseString && *baseString == optionsBase)) {
      context->append("@base", *base);
    }
    if (const Value* language = table->find("@language")) context->append("@language", *language);
    if (const Value* vocab = table->find("@vocab")) context->append("@vocab", *vocab);
  }

  std::vector<WrittenTerm> terms;
  const auto entries = termDefinitions.entries();
  terms.reserve(entries.size());
  for (const auto& [term, entry] : entries) {
    WrittenTerm& written = terms.emplace_back();
    written.term = term;
    written.definition = entry->get();
    if (written.definition == nullptr) continue;
    if (const SharedString* id = written.definition->findString("@id")) written.iri = *id;
    written.type = written.definition->findString("@type");
    const Value* reverse = written.definition->find("@reverse");
    written.reverse = reverse && reverse->isBool() && reverse->getBool();
    written.objectForm = written.reverse || written.definition->contains("@type") ||
                         written.definition->contains("@container") ||
                         written.definition->contains("@language");
  }

  // Every prefix before the terms that use it: its IRI mapping is shorter.
  std::vector<WrittenTerm*> order;
  order.reserve(terms.size());
  for (WrittenTerm& written : terms) {
    if (written.definition != nullptr) order.push_back(&written);
  }
  std::sort(order.begin(), order.end(), [](const WrittenTerm* a, const WrittenTerm* b) {
    if (a->iri != b->iri) return inverseLess(a->iri, b->iri);
    return inverseLess(a->term, b->term);
  });
  ContextWriter writer(*this);
  for (WrittenTerm* written : order) written->id = writer.writeId(*written);

  for (WrittenTerm& written : terms) {
    const ObjectMap* definition = written.definition;
    if (definition == nullptr) {
      context->append(std::string(written.term), Value());
      continue;
    }
    if (!written.objectForm) {
      context->append(std::string(written.term), Value(std::move(*written.id)));
      continue;
    }
    Object termObject = NewObject();
    if (written.id) {
      termObject->append(written.reverse ? "@reverse" : "@id", Value(std::move(*written.id)));
    }
    if (written.type != nullptr) {
      termObject->append(
          "@type",
          Value(isKeyword(*written.type) ? *written.type : writer.writeType(*written.type)));
    }
    if (const Value* container = definition->find("@container")) {
      termObject->append("@container", *container);
    }
    if (const Value* language = definition->find("@language")) {
      termObject->append("@language", *language);
    }
    context->append(std::string(written.term), Value(std::move(termObject)));
  }

  Object result = NewObject();
  if (!context->empty()) result->append("@context", Value(std::move(context)));
  return {std::move(result), {}};
}

}  // namespace orvid
