#include "orvid/compactionApi.hpp"

#include "orvid/detail/inverseOrder.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>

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

Object Context::getInverse() {
  if (inverse) return inverse;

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

std::optional<std::string> selectTerm(Context& activeContext, std::string_view iri,
                                      const std::vector<std::string_view>& containers,
                                      std::string_view typeLanguage,
                                      const std::vector<std::string_view>& preferredValues) {
  Object inverse = activeContext.getInverse();
  const Value* containerEntry = inverse->find(iri);
  const ObjectMap* containerMap = containerEntry ? objectOf(*containerEntry) : nullptr;
  if (containerMap == nullptr) return std::nullopt;
  for (std::string_view container : containers) {
    const Value* typeLanguageEntry = containerMap->find(container);
    if (typeLanguageEntry == nullptr) continue;
    const Value* mapEntry = objectOf(*typeLanguageEntry)->find(typeLanguage);
    const ObjectMap* map = mapEntry ? objectOf(*mapEntry) : nullptr;
    if (map == nullptr) continue;
    for (std::string_view item : preferredValues) {
      if (const SharedString* term = map->findString(item)) return term->str();
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// IRI compaction

// Terms that can serve as the prefix of a compact IRI (no ":" in the term,
// a definition that is not null), by the IRI they map to.
struct PrefixIndex {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  // Keeps the indexed definitions (and the term names viewed below) alive
  // and unchanged.
  std::shared_ptr<const void> identity;
  std::unordered_map<std::string, std::vector<std::string_view>, Hash, std::equal_to<>> terms;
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
  for (const auto& [term, entry] : context.termDefinitions.entries()) {
    if (term.find(':') != std::string_view::npos || !*entry) continue;
    const Value* id = (*entry)->find("@id");
    if (id == nullptr || !id->isString()) continue;
    index->terms[id->getString().str()].push_back(term);
  }
  // In the order candidates are chosen in, so that the first acceptable
  // term for a prefix is that prefix's best, however many terms share it.
  for (auto& [iri, terms] : index->terms) {
    std::sort(terms.begin(), terms.end(),
              [](std::string_view a, std::string_view b) { return inverseLess(a, b); });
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
  for (std::size_t length = 1; length < iri.size(); ++length) {
    auto found = index.terms.find(iri.substr(0, length));
    if (found == index.terms.end()) continue;
    // The terms are in candidate order (the same suffix follows each), so
    // the first acceptable one is the best this prefix gives, and once one
    // is no better than the best so far, none after it is.
    for (std::string_view term : found->second) {
      std::string candidate(term);
      candidate += ':';
      candidate += iri.substr(length);
      if (best && !inverseLess(candidate, best->text)) break;
      if (!accept(term, std::string_view(candidate))) continue;
      best = CompactIri{std::move(candidate), term};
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

// Works out the containers, the map to search and the preferred values
// for `value`, then selects a term.
Result<std::optional<std::string>> selectTermFor(Context& activeContext, std::string_view iri,
                                                 const Value& value, bool reverse) {
  const SharedString* language = activeContext.setting("@language");
  const std::string_view defaultLanguage = language ? std::string_view(*language) : "@none";
  const ObjectMap* object = objectOf(value);

  std::vector<std::string_view> containers;
  std::string_view typeLanguage = "@language";
  std::string_view typeLanguageValue = "@none";

  const bool hasIndex = object && object->contains("@index");
  if (hasIndex) containers.push_back("@index");

  if (reverse) {
    typeLanguage = "@type";
    typeLanguageValue = "@reverse";
    containers.push_back("@set");
  } else if (object && object->contains("@list")) {
    if (!hasIndex) containers.push_back("@list");
    // The list's items decide: one type or one language common to all.
    const Value& listValue = *object->find("@list");
    std::vector<const Value*> items;
    if (const Array* list = listValue.asArray()) {
      if (*list) {
        for (const Value& item : **list) items.push_back(&item);
      }
    } else {
      items.push_back(&listValue);  // not in expanded form: read as one item
    }
    std::optional<std::string_view> commonType;
    std::optional<std::string_view> commonLanguage;
    if (items.empty()) commonLanguage = defaultLanguage;
    for (const Value* item : items) {
      std::string_view itemLanguage = "@none";
      std::string_view itemType = "@none";
      const ObjectMap* itemObject = objectOf(*item);
      const bool valueObject = isValueObject(itemObject);
      if (valueObject) {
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
        commonLanguage = itemLanguage;
      } else if (itemLanguage != *commonLanguage && valueObject) {
        commonLanguage = "@none";
      }
      if (!commonType) {
        commonType = itemType;
      } else if (itemType != *commonType) {
        commonType = "@none";
      }
      if (*commonLanguage == "@none" && *commonType == "@none") break;
    }
    if (!commonLanguage) commonLanguage = "@none";
    if (!commonType) commonType = "@none";
    if (*commonType != "@none") {
      typeLanguage = "@type";
      typeLanguageValue = *commonType;
    } else {
      typeLanguageValue = *commonLanguage;
    }
  } else {
    if (isValueObject(object)) {
      if (object->contains("@language") && !hasIndex) {
        typeLanguageValue = stringIn(*object, "@language").value_or("@none");
        containers.push_back("@language");
      } else if (object->contains("@type")) {
        typeLanguageValue = stringIn(*object, "@type").value_or("@none");
        typeLanguage = "@type";
      }
    } else {
      typeLanguage = "@type";
      typeLanguageValue = "@id";
    }
    containers.push_back("@set");
  }
  containers.push_back("@none");

  if (typeLanguageValue.empty()) typeLanguageValue = "@null";

  std::vector<std::string_view> preferredValues;
  if (typeLanguageValue == "@reverse") preferredValues.push_back("@reverse");
  const SharedString* id = object ? object->findString("@id") : nullptr;
  if ((typeLanguageValue == "@id" || typeLanguageValue == "@reverse") && id != nullptr) {
    // A node whose IRI compacts to a term that maps back to it prefers a
    // vocabulary-typed term.
    auto [compactedId, err] = compactIri(activeContext, *id, Value(), true, true);
    if (err) return {{}, err};
    const TermDefinition* definition =
        compactedId ? activeContext.termDefinitions.find(*compactedId) : nullptr;
    const SharedString* mapped =
        definition && *definition ? (*definition)->findString("@id") : nullptr;
    if (mapped != nullptr && *mapped == *id) {
      preferredValues.insert(preferredValues.end(), {"@vocab", "@id", "@none"});
    } else {
      preferredValues.insert(preferredValues.end(), {"@id", "@vocab", "@none"});
    }
  } else {
    preferredValues.push_back(typeLanguageValue);
    preferredValues.push_back("@none");
  }

  return {selectTerm(activeContext, iri, containers, typeLanguage, preferredValues), {}};
}

}  // namespace

Result<std::optional<std::string>> compactIri(Context& activeContext,
                                              std::optional<std::string_view> iri,
                                              const Value& value, bool vocab, bool reverse) {
  if (!iri) return {std::nullopt, {}};

  Object inverse = activeContext.getInverse();
  if (vocab && inverse->contains(*iri)) {
    auto [term, err] = selectTermFor(activeContext, *iri, value, reverse);
    if (err) return {{}, err};
    if (term) return {std::move(term), {}};
  }

  // A suffix of the vocabulary mapping, unless a term of that name exists.
  if (vocab) {
    if (const SharedString* mapping = activeContext.setting("@vocab")) {
      if (iri->size() > mapping->size() && iri->starts_with(*mapping)) {
        const std::string_view suffix = iri->substr(mapping->size());
        if (!activeContext.termDefinitions.contains(suffix)) return {std::string(suffix), {}};
      }
    }
  }

  // A candidate that is itself a term must mean this very IRI, and only
  // where no value is at stake.
  std::optional<CompactIri> best = bestCompactIri(
      prefixIndexOf(activeContext), *iri, [&](std::string_view, std::string_view candidate) {
        const TermDefinition* existing = activeContext.termDefinitions.find(candidate);
        if (existing == nullptr) return true;
        const SharedString* mapped = *existing ? (*existing)->findString("@id") : nullptr;
        return mapped != nullptr && *mapped == *iri && value.isNull();
      });
  if (best) return {std::move(best->text), {}};

  if (!vocab) {
    // Without a base IRI there is nothing to be relative to: the IRI stays
    // as it is.
    if (const SharedString* base = activeContext.setting("@base")) {
      auto [relative, err] = removeBase(*base, *iri);
      if (err) return {{}, err};
      return {std::move(relative), {}};
    }
  }
  return {std::string(*iri), {}};
}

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
    auto found = index_.terms.find(iri);
    if (found == index_.terms.end()) return std::nullopt;
    for (std::string_view term : found->second) {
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
