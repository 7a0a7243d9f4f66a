#include "orvid/contextApi.hpp"

#include "orvid/detail/callState.hpp"
#include "orvid/detail/contextCache.hpp"
#include "orvid/detail/contextProcessing.hpp"
#include "orvid/detail/deepStack.hpp"
#include "orvid/detail/processingMode.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <utility>

#include "orvid/documentLoader.hpp"
#include "orvid/jsonUtils.hpp"
#include "orvid/urlUtils.hpp"

namespace orvid {
namespace {

// The "@id" of a stored term definition; every non-null one has it.
std::string_view iriMappingOf(const ObjectMap& definition) {
  const SharedString* id = definition.findString("@id");
  return id ? std::string_view(*id) : std::string_view();
}

bool definedTrue(const DefinedSet& defined, std::string_view term) {
  auto it = defined.terms.find(term);
  return it != defined.terms.end() && it->second;
}

// Whether `value` could be a term that aliases a keyword: such a term
// holds no "/" and no ":" inside it, since a term that reads as an IRI
// must mean that IRI.
bool mayAliasKeyword(std::string_view value) {
  if (value.find('/') != std::string_view::npos) return false;
  const std::size_t colon = value.find(':');
  return colon == std::string_view::npos || colon == 0 || colon + 1 == value.size();
}

// Defines `term` first when it is a key of the local context whose
// definition is not finished yet.
Error defineDependency(Context& activeContext, const ObjectMap* localContext, DefinedSet* defined,
                       std::string_view term) {
  if (localContext == nullptr || defined == nullptr) return {};
  if (!localContext->contains(term) || definedTrue(*defined, term)) return {};
  return createTermDefinition(activeContext, *localContext, term, *defined);
}

// Counts one definition in progress for as long as it lives.
class DepthGuard {
 public:
  explicit DepthGuard(DefinedSet& defined) : defined_(defined) { ++defined_.depth; }
  ~DepthGuard() { --defined_.depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  DefinedSet& defined_;
};

}  // namespace

// ---------------------------------------------------------------------------
// IRI expansion

Result<std::optional<std::string>> expandIri(Context& activeContext, std::string_view value,
                                             bool relative, bool vocab,
                                             const ObjectMap* localContext, DefinedSet* defined) {
  const Options* options = activeContext.options.get();
  if (detail::isKeywordIn(options, value)) return {std::string(value), {}};
  // Something that only looks like a keyword stands for nothing.
  if (detail::keywordFormReserved(options) && detail::hasKeywordForm(value)) {
    return {std::nullopt, {}};
  }

  // A term of the local context being processed must be defined before it
  // is looked up, or the value would expand against a stale mapping.
  if (Error err = defineDependency(activeContext, localContext, defined, value)) return {{}, err};

  if (vocab ||
      (detail::aliasesExpandEverywhere(options) &&
       (detail::ScopeAccess::features(activeContext) & detail::ScopeAccess::kKeywordAliases) != 0 &&
       mayAliasKeyword(value))) {
    if (const TermDefinition* definition = activeContext.termDefinitions.find(value)) {
      if (vocab) {
        if (!*definition) return {std::nullopt, {}};  // defined as null
        return {std::string(iriMappingOf(**definition)), {}};
      }
      // A keyword alias means its keyword wherever it stands.
      if (*definition && detail::isKeywordIn(options, iriMappingOf(**definition))) {
        return {std::string(iriMappingOf(**definition)), {}};
      }
    }
  }

  if (const std::size_t colon = value.find(':');
      colon != std::string_view::npos && (colon > 0 || !detail::compactIriNeedsPrefix(options))) {
    const std::string_view prefix = value.substr(0, colon);
    const std::string_view suffix = value.substr(colon + 1);
    // A blank node identifier, or an IRI with an authority ("http://..."),
    // is never a compact IRI.
    if (prefix == "_" || suffix.starts_with("//")) return {std::string(value), {}};
    if (Error err = defineDependency(activeContext, localContext, defined, prefix)) {
      return {{}, err};
    }
    const TermDefinition* definition = activeContext.termDefinitions.find(prefix);
    // A prefix defined as null maps to nothing, so the value is taken as
    // the absolute IRI it is written as, as for an undefined prefix.
    if (definition != nullptr && *definition &&
        (!detail::prefixFlagRequired(options) || detail::isPrefixTerm(**definition))) {
      std::string iri(iriMappingOf(**definition));
      iri += suffix;
      return {std::move(iri), {}};
    }
    if (!detail::compactIriNeedsPrefix(options) || isAbsoluteIri(value)) {
      return {std::string(value), {}};
    }
  }

  if (vocab) {
    if (const SharedString* mapping = activeContext.setting("@vocab")) {
      std::string iri(mapping->view());
      iri += value;
      return {std::move(iri), {}};
    }
  }

  if (relative) {
    // With no base IRI (a local context set "@base" to null) there is
    // nothing to resolve against: the value stays relative.
    const SharedString* base = activeContext.setting("@base");
    if (base == nullptr) return {std::string(value), {}};
    auto [iri, err] = resolve(*base, value);
    if (err) return {{}, err};
    return {std::move(iri), {}};
  }

  return {std::string(value), {}};
}

Result<std::optional<std::string>> expandIri(const Context& activeContext, std::string_view value,
                                             bool relative, bool vocab) {
  // Without a local context nothing is defined, so the context is only read.
  return expandIri(const_cast<Context&>(activeContext), value, relative, vocab, nullptr, nullptr);
}

Result<std::optional<SharedString>> expandIriShared(const Context& activeContext,
                                                    const SharedString& value, bool relative,
                                                    bool vocab) {
  if (detail::isKeywordIn(activeContext.options.get(), value)) return {value, {}};
  if (vocab) {
    if (const TermDefinition* term = activeContext.termDefinitions.find(value)) {
      if (!*term) return {std::nullopt, {}};
      if (const SharedString* id = (*term)->findString("@id")) return {*id, {}};
    }
  }
  // A blank node identifier, or an IRI with an authority, stays as it is
  // written: no need to ask again whether it is a term.
  const std::string_view text = value;
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    if (text.substr(0, colon) == "_" || text.substr(colon + 1).starts_with("//")) {
      return {value, {}};
    }
  }
  auto [iri, err] = expandIri(activeContext, value, relative, vocab);
  if (err) return {{}, err};
  if (!iri) return {std::nullopt, {}};
  if (*iri == text) return {value, {}};
  return {SharedString(*iri), {}};
}

// ---------------------------------------------------------------------------
// Term definition creation

namespace {

Error depthError(std::size_t bound) {
  return NewError("term definitions depend on one another more than " + std::to_string(bound) +
                  " levels deep");
}

// What a definition on the caller's stack gives when the chain is longer
// than that stack is trusted with: never handed out, but taken as the sign
// to process the context again on a deep stack.
const Error& deeperThanThisStack() {
  static const Error kDeeper = depthError(kShallowTermDefinitionDepth);
  return kDeeper;
}

// The checks that decide the IRI mapping of a term whose value has no
// usable "@id": from its prefix, from the term itself, or from "@vocab".
Error iriMappingFromTerm(Context& activeContext, const ObjectMap& localContext,
                         std::string_view term, DefinedSet& defined, std::string& iri) {
  const bool v11 = detail::compactIriNeedsPrefix(activeContext.options.get());
  if (const std::size_t colon = term.find(':');
      colon != std::string_view::npos && (colon > 0 || !v11)) {
    const std::string_view prefix = term.substr(0, colon);
    const std::string_view suffix = term.substr(colon + 1);
    // The prefix is defined first whatever its state: a finished one
    // returns at once, one in progress is a cycle.
    if (localContext.contains(prefix)) {
      if (Error err = createTermDefinition(activeContext, localContext, prefix, defined)) {
        return err;
      }
    }
    const TermDefinition* definition = activeContext.termDefinitions.find(prefix);
    // A prefix defined as null lends no IRI: the term stands for itself.
    if (definition != nullptr && *definition) {
      iri = iriMappingOf(**definition);
      iri += suffix;
    } else {
      iri = term;
    }
    return {};
  }
  if (v11 && term.find('/') != std::string_view::npos) {
    // A relative IRI as a term: it means what it expands to.
    auto [expanded, err] = expandIri(activeContext, term, false, true, nullptr, nullptr);
    if (err) return err;
    if (!expanded || !isAbsoluteIri(*expanded)) return INVALID_IRI_MAPPING;
    iri = std::move(*expanded);
    return {};
  }
  if (v11 && term == "@type") {
    iri = term;
    return {};
  }
  const SharedString* vocab = activeContext.setting("@vocab");
  if (vocab == nullptr) return INVALID_IRI_MAPPING;
  iri = *vocab;
  iri += term;
  return {};
}

}  // namespace

namespace {

// What a failing definition was: the term and its value as written, cut
// short when long. Made only once a definition has failed.
std::string describeDefinition(const ObjectMap& localContext, std::string_view term) {
  constexpr std::size_t kShown = 200;
  std::string text = "term \"" + std::string(term) + "\"";
  if (const Value* value = localContext.find(term)) {
    std::string written;
    if (!AppendJSON(written, *value)) {
      if (written.size() > kShown) written = written.substr(0, kShown) + "...";
      text += ": " + written;
    }
  }
  return text;
}

Error defineTerm(Context& activeContext, const ObjectMap& localContext, std::string_view term,
                 DefinedSet& defined);

// The entries only a JSON-LD 1.1 term definition holds.
constexpr std::string_view kDefinitionEntriesOf11[] = {"@context", "@direction", "@index",
                                                       "@nest",    "@prefix",    "@protected"};

}  // namespace

Error createTermDefinition(Context& activeContext, const ObjectMap& localContext,
                           std::string_view term, DefinedSet& defined) {
  Error err = defineTerm(activeContext, localContext, term, defined);
  // The innermost failing definition names itself; the ones that led to
  // it pass its error on as it is.
  if (!err || !err.isShared() || !err.detail().empty()) return err;
  return err.withDetail(describeDefinition(localContext, term));
}

namespace {

// About the bytes of `localContext` as JSON text: its keys and strings,
// one level into term definitions, and a few bytes for each entry.
std::size_t approximateSize(const ObjectMap& localContext) {
  std::size_t size = 2;
  for (const auto& entry : localContext) {
    size += entry.key.size() + 4;
    if (const SharedString* s = entry.value.asString()) {
      size += s->size() + 2;
    } else if (const Object* o = entry.value.asObject(); o && *o) {
      for (const auto& inner : **o) {
        size += inner.key.size() + 4;
        if (const SharedString* s = inner.value.asString()) size += s->size() + 2;
      }
    }
  }
  return size;
}

// Charges the strings of `definition` to the budget of `defined`; the
// error once they would take more than it allows.
Error charge(DefinedSet& defined, const ObjectMap& definition) {
  ContextBudget* budget = defined.budget;
  if (budget == nullptr) return {};
  for (const auto& entry : definition) {
    if (const SharedString* s = entry.value.asString()) budget->used += s->size();
  }
  if (budget->used <= budget->allowed) return {};
  return NewError("the term definitions of this context take more than " +
                  std::to_string(budget->allowed) + " bytes (" + std::to_string(budget->growth) +
                  " times the size of the contexts processed, plus 1 MiB): terms built on one "
                  "another make IRIs that grow without bound (Options::MaxContextGrowth)");
}

// The entries a JSON-LD 1.1 term definition may hold; any other fails it.
constexpr std::string_view kDefinitionEntries[] = {
    "@id",       "@reverse", "@container", "@context",   "@direction", "@index",
    "@language", "@nest",    "@prefix",    "@protected", "@type"};

using detail::containerBit;
using detail::kGraphContainer;
using detail::kIdContainer;
using detail::kIndexContainer;
using detail::kListContainer;
using detail::kSetContainer;
using detail::kTypeContainer;

// Whether the containers of `bits` may be combined: one of them alone, any
// but "@list" with "@set", and "@graph" with "@id" or "@index" (and
// "@set").
bool allowedContainers(unsigned bits) {
  const unsigned withoutSet = bits & ~kSetContainer;
  if (withoutSet == 0) return bits == kSetContainer;
  if ((withoutSet & (withoutSet - 1)) == 0) {
    return withoutSet != kListContainer || bits == kListContainer;
  }
  return withoutSet == (kGraphContainer | kIdContainer) ||
         withoutSet == (kGraphContainer | kIndexContainer);
}

// The container mapping of a 1.1 term: a string or an `Array` of strings,
// stored as one string when it names one container and as the sorted
// `Array` of them otherwise. Its bits go to `bits`.
Result<Value> containerMapping11(const Value& container, unsigned& bits) {
  std::vector<SharedString> names;
  if (const SharedString* s = container.asString()) {
    names.push_back(*s);
  } else if (const Array* items = container.asArray(); items && *items) {
    for (const Value& item : **items) {
      const SharedString* s = item.asString();
      if (s == nullptr) return {{}, INVALID_CONTAINER_MAPPING};
      names.push_back(*s);
    }
  } else {
    return {{}, INVALID_CONTAINER_MAPPING};
  }
  bits = 0;
  for (const SharedString& name : names) {
    const unsigned bit = containerBit(name);
    if (bit == 0 || (bits & bit) != 0) return {{}, INVALID_CONTAINER_MAPPING};
    bits |= bit;
  }
  if (!allowedContainers(bits)) return {{}, INVALID_CONTAINER_MAPPING};
  if (names.size() == 1) return {Value(names.front()), {}};
  std::sort(names.begin(), names.end(),
            [](const SharedString& a, const SharedString& b) { return a.view() < b.view(); });
  Array sorted = NewArray(names.size());
  for (SharedString& name : names) sorted->push_back(Value(std::move(name)));
  return {Value(std::move(sorted)), {}};
}

bool isProtectedDefinition(const TermDefinition& definition) {
  if (!definition) return false;
  const Value* flag = definition->find("@protected");
  return flag != nullptr && flag->isBool() && flag->getBool();
}

// Whether two definitions say the same, whether protected or not.
bool sameDefinition(const TermDefinition& a, const ObjectMap* b) {
  if (!a || b == nullptr) return !a && b == nullptr;
  std::size_t compared = 0;
  for (const auto& entry : *a) {
    if (entry.key == "@protected") continue;
    const Value* other = b->find(entry.key);
    if (other == nullptr || !deepEqual(entry.value, *other)) return false;
    ++compared;
  }
  const std::size_t others = b->size() - (b->contains("@protected") ? 1 : 0);
  return compared == others;
}

// Whether an IRI ends with a character that separates its parts, so that
// a term mapped to it reads as a prefix.
bool endsWithGenDelim(std::string_view iri) {
  return !iri.empty() && std::string_view(":/?#[]@").find(iri.back()) != std::string_view::npos;
}

// The warning for a term, or a mapping, that looks like a keyword and is
// set aside.
void warnKeywordForm(const Context& activeContext, std::string_view term, std::string_view what) {
  const Options* options = activeContext.options.get();
  if (options == nullptr || !options->OnWarning) return;
  options->OnWarning(Warning{"the term \"" + std::string(term) +
                                 "\" is ignored: " + std::string(what) +
                                 " has the form of a keyword (\"@\" and letters) but is none",
                             {}});
}

Error checkScopedContext(Context& activeContext, const Value& scoped, DefinedSet& defined);

Error defineTerm(Context& activeContext, const ObjectMap& localContext, std::string_view term,
                 DefinedSet& defined) {
  const ObjectMap::Entry* entry = localContext.findEntry(term);
  if (entry == nullptr) return {};  // not a term of this local context: nothing to define
  // `defined` keeps views, so it takes the local context's own key.
  const std::string_view key = entry->key;

  auto [state, fresh] = defined.terms.try_emplace(key, false);
  if (!fresh) return state->second ? Error{} : CYCLIC_IRI_MAPPING;
  // Nodes stay put as the table grows: this stays the term's own flag.
  bool& done = state->second;
  // The error ends all processing, so the flag left false is never read.
  if (defined.depth >= defined.maxDepth) {
    return defined.maxDepth < kMaxTermDefinitionDepth ? deeperThanThisStack()
                                                      : depthError(kMaxTermDefinitionDepth);
  }
  DepthGuard guard(defined);

  const Options* options = activeContext.options.get();
  const bool v11 = detail::isJsonLd11(options);
  // The local context is only read; the definition is built fresh.
  const Value& value = entry->value;

  if (v11) {
    if (key.empty()) return INVALID_TERM_DEFINITION;
    if (key == "@type") {
      // 1.1 lets "@type" say that its values are a set, and nothing else.
      const Object* object = value.asObject();
      bool allowed = object != nullptr && *object && !(*object)->empty();
      if (allowed) {
        for (const auto& [name, inner] : **object) {
          if (name == "@container" ? !(inner.isString() && inner.getString() == "@set")
                                   : name != "@protected") {
            allowed = false;
          }
        }
      }
      if (!allowed) return KEYWORD_REDEFINITION;
    } else if (detail::isKeywordIn(options, key)) {
      return KEYWORD_REDEFINITION;
    } else if (detail::hasKeywordForm(key)) {
      warnKeywordForm(activeContext, key, "it");
      done = true;
      return {};
    }
  } else if (isKeyword(key)) {
    return KEYWORD_REDEFINITION;
  }

  // A protected term keeps its definition: a new one must say the same.
  TermDefinition previous;
  if (v11) {
    if (const TermDefinition* found = activeContext.termDefinitions.find(key)) previous = *found;
  }
  const bool keepsProtection = isProtectedDefinition(previous) && !defined.overrideProtected;
  activeContext.termDefinitions.erase(key);

  auto store = [&](Object definition) -> Error {
    if (keepsProtection) {
      if (!sameDefinition(previous, definition.get())) return PROTECTED_TERM_REDEFINITION;
      activeContext.termDefinitions.set(key, std::move(previous));
      done = true;
      return {};
    }
    if (definition) {
      if (Error err = charge(defined, *definition)) return err;
    }
    activeContext.termDefinitions.set(key, std::move(definition));
    done = true;
    return {};
  };

  if (value.isNull()) return store(nullptr);

  Object stringForm;
  const ObjectMap* local = nullptr;
  const bool simpleTerm = value.isString();
  if (const SharedString* s = value.asString()) {
    stringForm = NewObject();
    stringForm->append("@id", Value(*s));
    local = stringForm.get();
  } else if (const Object* o = value.asObject()) {
    if (!*o) {
      stringForm = NewObject();  // an absent Object reads as empty
      local = stringForm.get();
    } else {
      local = o->get();
    }
  } else {
    return INVALID_TERM_DEFINITION;
  }

  // A definition with an entry only JSON-LD 1.1 knows would lose what that
  // entry says, read the 1.0 way.
  if (!v11) {
    for (std::string_view entry : kDefinitionEntriesOf11) {
      if (local->contains(entry)) {
        return INVALID_TERM_DEFINITION.withDetail(describeDefinition(localContext, key) + ": \"" +
                                                  std::string(entry) + "\" is " +
                                                  std::string(detail::kHowToSwitch));
      }
    }
  } else {
    for (const auto& inner : *local) {
      if (std::find(std::begin(kDefinitionEntries), std::end(kDefinitionEntries), inner.key) ==
          std::end(kDefinitionEntries)) {
        return INVALID_TERM_DEFINITION.withDetail(describeDefinition(localContext, key) + ": \"" +
                                                  inner.key.str() +
                                                  "\" is no entry of a term definition");
      }
    }
  }

  bool isProtected = defined.protectedByDefault;
  if (const Value* flag = v11 ? local->find("@protected") : nullptr) {
    if (!flag->isBool()) return INVALID_PROTECTED_VALUE;
    isProtected = flag->getBool();
  }

  const Value* id = local->find("@id");
  if (id != nullptr && id->isNull()) return store(nullptr);

  Object definition = NewObject(local->size() + 2);
  if (isProtected) {
    definition->append("@protected", Value(true));
    detail::ScopeAccess::features(activeContext) |= detail::ScopeAccess::kProtected;
  }

  if (const Value* type = local->find("@type")) {
    const SharedString* s = type->asString();
    if (s == nullptr) return INVALID_TYPE_MAPPING;
    auto [expanded, err] = expandIri(activeContext, *s, false, true, &localContext, &defined);
    if (err) return err;
    const bool jsonOrNone = expanded && (*expanded == "@json" || *expanded == "@none");
    // A blank node names no datatype: a value typed with one would not
    // expand again.
    if (!expanded || (*expanded != "@id" && *expanded != "@vocab" && !(v11 && jsonOrNone) &&
                      (!isAbsoluteIri(*expanded) || isBlankNodeIdentifier(*expanded)))) {
      return INVALID_TYPE_MAPPING;
    }
    definition->append("@type", Value(std::move(*expanded)));
  }

  if (const Value* reverse = local->find("@reverse")) {
    if (id != nullptr || (v11 && local->contains("@nest"))) return INVALID_REVERSE_PROPERTY;
    const SharedString* s = reverse->asString();
    if (s == nullptr) return INVALID_IRI_MAPPING;
    if (v11 && detail::hasKeywordForm(*s)) {
      warnKeywordForm(activeContext, key, "its \"@reverse\"");
      done = true;
      return {};
    }
    auto [expanded, err] = expandIri(activeContext, *s, false, true, &localContext, &defined);
    if (err) return err;
    if (!expanded || !(isAbsoluteIri(*expanded) || (v11 && isBlankNodeIdentifier(*expanded)))) {
      return INVALID_IRI_MAPPING;
    }
    definition->append("@id", Value(std::move(*expanded)));
    if (const Value* container = local->find("@container")) {
      if (!container->isNull()) {
        const SharedString* c = container->asString();
        if (c == nullptr || (*c != "@set" && *c != "@index")) return INVALID_REVERSE_PROPERTY;
        definition->append("@container", Value(*c));
      }
    }
    definition->append("@reverse", Value(true));
    return store(std::move(definition));
  }

  definition->append("@reverse", Value(false));

  const SharedString* idString = id ? id->asString() : nullptr;
  if (id != nullptr && (idString == nullptr || *idString != key)) {
    if (idString == nullptr) return INVALID_IRI_MAPPING;
    if (v11 && !detail::isKeywordIn(options, *idString) && detail::hasKeywordForm(*idString)) {
      warnKeywordForm(activeContext, key, "its \"@id\"");
      done = true;
      return {};
    }
    auto [expanded, err] =
        expandIri(activeContext, *idString, false, true, &localContext, &defined);
    if (err) return err;
    if (!expanded || (!detail::isKeywordIn(options, *expanded) && !isAbsoluteIri(*expanded) &&
                      !(v11 && isBlankNodeIdentifier(*expanded)))) {
      return INVALID_IRI_MAPPING;
    }
    if (*expanded == "@context") return INVALID_KEYWORD_ALIAS;
    if (detail::isKeywordIn(options, *expanded)) {
      detail::ScopeAccess::features(activeContext) |=
          detail::ScopeAccess::kKeywordAliases | detail::ScopeAccess::aliasBit(*expanded);
    }
    if (v11) {
      const std::size_t colon = key.find(':');
      const bool iriLike =
          (colon != std::string_view::npos && colon > 0 && colon + 1 < key.size()) ||
          key.find('/') != std::string_view::npos;
      if (iriLike) {
        // A term that reads as an IRI must mean that IRI, or a document
        // could make an IRI mean another.
        done = true;
        auto [itself, selfErr] =
            expandIri(activeContext, key, false, true, &localContext, &defined);
        done = false;
        if (selfErr) return selfErr;
        if (!itself || *itself != *expanded) {
          return INVALID_IRI_MAPPING.withDetail(
              describeDefinition(localContext, key) + ": the term reads as the IRI \"" +
              (itself ? *itself : std::string()) + "\" but maps to another");
        }
      } else if (simpleTerm && key.find_first_of(":/") == std::string_view::npos &&
                 (endsWithGenDelim(*expanded) || isBlankNodeIdentifier(*expanded))) {
        definition->append("@prefix", Value(true));
      }
    }
    definition->append("@id", Value(std::move(*expanded)));
  } else {
    std::string iri;
    if (Error err = iriMappingFromTerm(activeContext, localContext, key, defined, iri)) return err;
    definition->append("@id", Value(std::move(iri)));
  }

  unsigned containers = 0;
  if (const Value* container = local->find("@container")) {
    if (v11) {
      auto [mapping, err] = containerMapping11(*container, containers);
      if (err) return err;
      if ((containers & kTypeContainer) != 0) {
        // The keys of a type map are types, whose nodes the values are.
        if (Value* type = definition->find("@type")) {
          const SharedString* t = type->asString();
          if (t == nullptr || (*t != "@id" && *t != "@vocab")) return INVALID_TYPE_MAPPING;
        } else {
          definition->append("@type", Value("@id"));
        }
      }
      definition->append("@container", std::move(mapping));
    } else {
      const SharedString* c = container->asString();
      if (c == nullptr || (*c != "@list" && *c != "@set" && *c != "@index" && *c != "@language")) {
        return INVALID_CONTAINER_MAPPING;
      }
      definition->append("@container", Value(*c));
    }
  }

  if (const Value* index = v11 ? local->find("@index") : nullptr) {
    // An index map whose keys are the values of a property of each node.
    const SharedString* s = index->asString();
    if ((containers & kIndexContainer) == 0 || s == nullptr || isKeyword(*s)) {
      return INVALID_TERM_DEFINITION;
    }
    auto [expanded, err] = expandIri(activeContext, *s, false, true, &localContext, &defined);
    if (err) return err;
    if (!expanded || !isAbsoluteIri(*expanded)) return INVALID_TERM_DEFINITION;
    definition->append("@index", Value(*s));
  }

  if (const Value* scoped = v11 ? local->find("@context") : nullptr) {
    if (Error err = checkScopedContext(activeContext, *scoped, defined)) {
      return INVALID_SCOPED_CONTEXT.withDetail(describeDefinition(localContext, key) + ": " +
                                               err.describe());
    }
    // Kept apart from the caller's document, which may change later.
    definition->append("@context", deepCopy(*scoped));
    if (!defined.baseUrl.empty()) {
      definition->append("@contextBase", Value(std::string(defined.baseUrl)));
    }
    detail::ScopeAccess::features(activeContext) |= detail::ScopeAccess::kScopedContexts;
  }

  if (const Value* language = local->find("@language"); language && !local->contains("@type")) {
    if (language->isNull()) {
      definition->append("@language", Value(nullptr));
    } else if (const SharedString* l = language->asString()) {
      definition->append("@language", Value(toLower(*l)));
    } else {
      return INVALID_LANGUAGE_MAPPING;
    }
  }

  if (const Value* direction = v11 ? local->find("@direction") : nullptr;
      direction && !local->contains("@type")) {
    const SharedString* d = direction->asString();
    if (!direction->isNull() && (d == nullptr || (*d != "ltr" && *d != "rtl"))) {
      return INVALID_BASE_DIRECTION;
    }
    definition->append("@direction", *direction);
  }

  if (const Value* nest = v11 ? local->find("@nest") : nullptr) {
    const SharedString* n = nest->asString();
    if (n == nullptr || (detail::isKeywordIn(options, *n) && *n != "@nest")) {
      return INVALID_NEST_VALUE;
    }
    definition->append("@nest", Value(*n));
  }

  if (const Value* prefix = v11 ? local->find("@prefix") : nullptr) {
    if (key.find(':') != std::string_view::npos || key.find('/') != std::string_view::npos) {
      return INVALID_TERM_DEFINITION;
    }
    if (!prefix->isBool()) return INVALID_PREFIX_VALUE;
    if (prefix->getBool() && isKeyword(iriMappingOf(*definition))) return INVALID_TERM_DEFINITION;
    definition->set("@prefix", *prefix);
  }

  return store(std::move(definition));
}

}  // namespace

// ---------------------------------------------------------------------------
// Context processing

// What one application of a local context has done with remote contexts
// so far, across every level of nesting.
struct RemoteRun {
  // The most remote context references it may process.
  std::size_t limit = 0;
  // Remote context references processed, here and by the rest of the call
  // this application is part of (every thread of one `Expand`).
  std::atomic<std::size_t>* counted = nullptr;
  // The call's loads and time.
  detail::CallState* call = nullptr;
  // Loads this application counted against the call.
  std::size_t loadsCounted = 0;
  // How long a chain of term definitions may grow on this stack.
  std::size_t termDepth = kShallowTermDefinitionDepth;
  // Remote context references processed by this application.
  std::size_t references = 0;
  // The deepest nesting at which a reference was processed, since the
  // remote context being processed began.
  std::size_t deepest = 0;
  // How many scoped contexts are being checked, one inside another's
  // term definitions.
  std::size_t scopedDepth = 0;
  // What the term definitions of this application may take.
  ContextBudget budget;
  // Every remote context loaded, in order, with the document the loader
  // gave for it.
  std::vector<std::pair<std::string, Value>> loaded;
  // The remote contexts the point being processed is inside of, and those
  // named before it at each enclosing level: naming one of them again is
  // recursive. A set beside the list keeps each check constant-time.
  std::vector<std::string> named;
  std::unordered_set<std::string> namedSet;

  bool isNamed(const std::string& iri) const { return namedSet.count(iri) != 0; }
  void name(const std::string& iri) {
    named.push_back(iri);
    namedSet.insert(iri);
  }
  // Forgets what was named since `mark`: the names of a level that is done.
  void unnameFrom(std::size_t mark) {
    while (named.size() > mark) {
      namedSet.erase(named.back());
      named.pop_back();
    }
  }
};

namespace {

// How a local context is applied: what its caller allows, beyond the
// context itself (json-ld-1.1 only; json-ld-1.0 always applies the
// defaults).
struct ApplyFlags {
  // Protected terms may be redefined (a property-scoped context).
  bool overrideProtected = false;
  // The result reaches nested nodes (false: a type-scoped context).
  bool propagate = true;
  // Checking a scoped context while defining its term: a remote context
  // already being processed is not processed again.
  bool checkingScoped = false;
};

// Scoped contexts checked inside the definitions of scoped contexts, this
// many levels deep at most.
constexpr std::size_t kMaxScopedContextDepth = 32;

Result<Context> parseAt(const Context& activeContext, const Value& localContext,
                        std::size_t nesting, std::string_view containingUrl, RemoteRun& run,
                        ApplyFlags flags);

// Whether a kept result of applying a remote context at `nesting` is what
// processing it again would give: the same nested documents from the
// loader, none of them among the contexts this use is nested in, and
// within the bounds of nesting and of the run.
bool reusable(const detail::RemoteContextUse& kept, std::size_t nesting,
              const DocumentLoader& loader, const RemoteRun& run) {
  if (kept.depthBelow > 0 && nesting + kept.depthBelow >= kMaxRemoteContextDepth) return false;
  if (run.counted->load(std::memory_order_relaxed) - 1 + kept.references > run.limit) {
    return false;
  }
  for (const auto& [iri, document] : kept.nested) {
    if (run.isNamed(iri)) return false;
    auto [again, err] = loader.loadDocument(iri, detail::contextRequest(kept.result.options.get()));
    if (err || detail::documentKey(again->document) != detail::documentKey(document)) return false;
  }
  return true;
}

// What a reference to a remote context resolves to: inside a remote
// context, against that context's own address; elsewhere against the
// base IRI. With no base IRI (after a null "@base") it is resolved as
// against the empty base: an absolute reference works, a relative one
// fails to load.
Result<std::string> resolveReference(const Context& result, const std::string& reference,
                                     std::string_view containingUrl) {
  if (detail::referencesAgainstDocument(result.options.get()) && containingUrl.empty()) {
    return resolve(result.options->Base, reference);
  }
  const SharedString* base = result.setting("@base");
  const std::string_view against = !containingUrl.empty() ? containingUrl
                                   : base                 ? std::string_view(*base)
                                                          : std::string_view();
  return resolve(against, reference);
}

// Loads the remote context document at `iri` through the options' loader,
// counted against the call.
Result<std::shared_ptr<RemoteDocument>> loadContextDocument(const Context& activeContext,
                                                            const std::string& iri,
                                                            RemoteRun& run) {
  const DocumentLoader* loader =
      activeContext.options ? activeContext.options->DocumentLoader.get() : nullptr;
  // Without a loader no remote context can be had.
  if (loader == nullptr) {
    return {{},
            LOADING_REMOTE_CONTEXT_FAILED.withDetail(
                iri + ": no document loader is set (Options::DocumentLoader), so no remote "
                      "context can be loaded")};
  }
  ++run.loadsCounted;
  if (Error admitErr = detail::admitLoad(*run.call, activeContext.options.get(), iri)) {
    return {{}, admitErr};
  }
  const detail::LoadCancelScope cancellable(activeContext.options.get());
  return loader->loadDocument(iri, detail::contextRequest(activeContext.options.get()));
}

// Fetches the remote context `reference` names and applies it to `result`.
// `nesting` counts the remote contexts this one is nested in (the list of
// remote contexts also holds earlier items of the same array).
// `containingUrl` is the address of the remote context whose "@context"
// holds the reference, empty outside remote contexts.
Error applyRemoteContext(Context& result, const Context& activeContext,
                         const std::string& reference, std::size_t nesting,
                         std::string_view containingUrl, RemoteRun& run, ApplyFlags flags) {
  auto [iri, resolveErr] = resolveReference(result, reference, containingUrl);
  if (resolveErr) return resolveErr;

  if (run.isNamed(iri)) {
    // A scoped context that names the context it is defined in is applied
    // when used, not while its term is defined.
    if (flags.checkingScoped) return {};
    return detail::contextCycleError(activeContext.options.get());
  }
  if (nesting >= kMaxRemoteContextDepth) {
    return NewError("remote contexts nested more than " + std::to_string(kMaxRemoteContextDepth) +
                    " levels deep at " + iri);
  }
  run.deepest = std::max(run.deepest, nesting);
  // Contexts that name several contexts each, level under level, would
  // otherwise multiply the work at every level.
  ++run.references;
  if (run.counted->fetch_add(1, std::memory_order_relaxed) + 1 > run.limit) {
    return NewError("more than " + std::to_string(run.limit) + " remote contexts to process, at " +
                    iri);
  }
  run.name(iri);

  auto [remote, loadErr] = loadContextDocument(activeContext, iri, run);
  if (loadErr) return loadErr;
  const DocumentLoader& loader = *activeContext.options->DocumentLoader;

  const Object* document = remote->document.asObject();
  if (document == nullptr) return LOADING_REMOTE_CONTEXT_FAILED;
  const Value* context = *document ? (*document)->find("@context") : nullptr;
  if (context == nullptr) return INVALID_REMOTE_CONTEXT;

  const std::size_t firstNested = run.loaded.size() + 1;
  run.loaded.emplace_back(iri, remote->document);

  // The same document applied to the same context again: the kept result,
  // when it is exactly what processing would give. A check of scoped
  // contexts depends on what is being processed around it: never kept.
  const bool keep = !flags.checkingScoped;
  if (std::optional<detail::RemoteContextUse> kept =
          keep ? detail::findRemoteContext(result, remote->document) : std::nullopt;
      kept && reusable(*kept, nesting, loader, run)) {
    run.references += kept->references - 1;
    run.counted->fetch_add(kept->references - 1, std::memory_order_relaxed);
    run.deepest = std::max(run.deepest, nesting + kept->depthBelow);
    run.loaded.insert(run.loaded.end(), kept->nested.begin(), kept->nested.end());
    result = std::move(kept->result);
    return {};
  }

  const std::size_t referencesBefore = run.references;
  const std::size_t deepestBefore = run.deepest;
  run.deepest = nesting;
  // What the remote context names is forgotten once it is done: only the
  // context itself stays named, as an earlier item of this level.
  const std::size_t mark = run.named.size();
  ApplyFlags inner;
  inner.checkingScoped = flags.checkingScoped;
  auto [next, err] = parseAt(result, *context, nesting + 1, remote->documentUrl, run, inner);
  run.unnameFrom(mark);
  if (err) return err;
  if (keep) {
    detail::RemoteContextUse use;
    use.result = next;
    use.references = run.references - referencesBefore + 1;
    use.depthBelow = run.deepest - nesting;
    use.nested.assign(run.loaded.begin() + static_cast<std::ptrdiff_t>(firstNested),
                      run.loaded.end());
    detail::offerRemoteContext(result, remote->document, use);
  }
  run.deepest = std::max(deepestBefore, run.deepest);
  result = std::move(next);
  return {};
}

// The entries only a JSON-LD 1.1 context holds.
constexpr std::string_view kContextEntriesOf11[] = {"@direction", "@import", "@propagate",
                                                    "@protected"};

// A context that says "@version", or holds an entry of JSON-LD 1.1, read in
// json-ld-1.0 mode: refused, so that nothing it means is lost unread.
Error checkVersionEntries(const ObjectMap& localContext, const Options* options) {
  if (detail::isJsonLd11(options)) {
    if (const Value* version = localContext.find("@version")) {
      if (!version->isNumber() || version->numberAsDouble() != 1.1) {
        return INVALID_VERSION_VALUE;
      }
    }
    return {};
  }
  if (localContext.contains("@version")) {
    return PROCESSING_MODE_CONFLICT.withDetail("the context says \"@version\": " +
                                               std::string(detail::kHowToSwitch));
  }
  for (std::string_view entry : kContextEntriesOf11) {
    if (localContext.contains(entry)) {
      return INVALID_CONTEXT_ENTRY.withDetail("\"" + std::string(entry) + "\" is " +
                                              std::string(detail::kHowToSwitch));
    }
  }
  return {};
}

// The context "@import" names, with the entries of `localContext` in place
// of its own: what the context stands for.
Result<Object> importContext(const Context& result, const ObjectMap& localContext,
                             const Value& import, std::string_view containingUrl, RemoteRun& run) {
  const SharedString* reference = import.asString();
  if (reference == nullptr) return {{}, INVALID_IMPORT_VALUE};
  auto [iri, resolveErr] = resolveReference(result, reference->str(), containingUrl);
  if (resolveErr) return {{}, resolveErr};
  auto [remote, loadErr] = loadContextDocument(result, iri, run);
  if (loadErr) return {{}, loadErr};
  run.loaded.emplace_back(iri, remote->document);
  const Object* document = remote->document.asObject();
  if (document == nullptr) return {{}, LOADING_REMOTE_CONTEXT_FAILED};
  const Value* imported = *document ? (*document)->find("@context") : nullptr;
  const Object* importedObject = imported ? imported->asObject() : nullptr;
  if (importedObject == nullptr) {
    return {{}, INVALID_REMOTE_CONTEXT.withDetail(iri + ": an imported context is one object")};
  }
  static const ObjectMap kEmpty;
  const ObjectMap& importedMap = *importedObject ? **importedObject : kEmpty;
  // One level of import only: no chain of imports to follow, or to loop.
  if (importedMap.contains("@import")) {
    return {{}, INVALID_CONTEXT_ENTRY.withDetail(iri + ": an imported context imports another")};
  }
  Object merged = NewObject(importedMap.size() + localContext.size());
  for (const auto& [key, value] : importedMap) merged->append(key, value);
  for (const auto& [key, value] : localContext) {
    if (key != "@import") merged->set(key, value);
  }
  return {std::move(merged), {}};
}

// Whether `context` holds a protected term.
bool hasProtectedTerm(const Context& context) {
  if ((detail::ScopeAccess::features(context) & detail::ScopeAccess::kProtected) == 0) return false;
  for (const auto& [term, definition] : context.termDefinitions.entries()) {
    if (isProtectedDefinition(*definition)) return true;
  }
  return false;
}

// The keys of a context `Object` that are settings, not terms.
bool isSettingKey(std::string_view key, bool v11) {
  if (key == "@base" || key == "@vocab" || key == "@language") return true;
  return v11 && (key == "@direction" || key == "@import" || key == "@propagate" ||
                 key == "@protected" || key == "@version");
}

// Applies the settings of a context `Object` ("@base", "@vocab",
// "@language", and in json-ld-1.1 "@direction"), then defines its terms.
Error applyContextObject(Context& result, const ObjectMap& given, std::string_view containingUrl,
                         RemoteRun& run, ApplyFlags flags) {
  const Options* options = result.options.get();
  if (Error err = checkVersionEntries(given, options)) return err;
  const bool v11 = detail::isJsonLd11(options);
  const ObjectMap* localContextPtr = &given;
  Object merged;
  if (const Value* import = v11 ? given.find("@import") : nullptr) {
    auto [imported, err] = importContext(result, given, *import, containingUrl, run);
    if (err) return err;
    merged = std::move(imported);
    localContextPtr = merged.get();
  }
  const ObjectMap& localContext = *localContextPtr;
  ObjectMap& table = *result.table;

  // "@base" is ignored inside a remote context, and after a remote context
  // named earlier in the same array.
  if (const Value* base = localContext.find("@base"); base && run.named.empty()) {
    if (base->isNull()) {
      table.erase("@base");
    } else if (const SharedString* s = base->asString()) {
      if (isAbsoluteIri(*s)) {
        table.set("@base", Value(*s));
      } else {
        const SharedString* current = table.findString("@base");
        if (current == nullptr || !isAbsoluteIri(*current)) return INVALID_BASE_IRI;
        auto [resolved, err] = resolve(*current, *s);
        if (err) return err;
        table.set("@base", Value(std::move(resolved)));
      }
    } else {
      return INVALID_BASE_IRI;
    }
  }

  if (const Value* vocab = localContext.find("@vocab")) {
    if (vocab->isNull()) {
      table.erase("@vocab");
    } else if (const SharedString* s = vocab->asString(); s && v11) {
      // 1.1: the vocabulary may be relative to the base ("@vocab": "#")
      // or written with a term or the vocabulary before it.
      auto [expanded, err] = expandIri(result, *s, true, true);
      if (err) return err;
      if (!expanded || !(isAbsoluteIri(*expanded) || isBlankNodeIdentifier(*expanded))) {
        return INVALID_VOCAB_MAPPING;
      }
      table.set("@vocab", Value(std::move(*expanded)));
    } else if (s && (isAbsoluteIri(*s) || isBlankNodeIdentifier(*s))) {
      table.set("@vocab", Value(*s));
    } else {
      return INVALID_VOCAB_MAPPING;
    }
  }

  if (const Value* language = localContext.find("@language")) {
    if (language->isNull()) {
      table.erase("@language");
    } else if (const SharedString* s = language->asString()) {
      table.set("@language", Value(toLower(*s)));
    } else {
      return INVALID_DEFAULT_LANGUAGE;
    }
  }

  bool protectedByDefault = false;
  if (v11) {
    if (const Value* direction = localContext.find("@direction")) {
      const SharedString* d = direction->asString();
      if (direction->isNull()) {
        table.erase("@direction");
      } else if (d != nullptr && (*d == "ltr" || *d == "rtl")) {
        table.set("@direction", *direction);
        detail::ScopeAccess::features(result) |= detail::ScopeAccess::kDefaultDirection;
      } else {
        return INVALID_BASE_DIRECTION;
      }
    }
    if (const Value* propagate = localContext.find("@propagate");
        propagate && !propagate->isBool()) {
      return INVALID_PROPAGATE_VALUE;
    }
    if (const Value* isProtected = localContext.find("@protected")) {
      if (!isProtected->isBool()) return INVALID_PROTECTED_VALUE;
      protectedByDefault = isProtected->getBool();
    }
  }

  DefinedSet defined;
  defined.maxDepth = run.termDepth;
  defined.protectedByDefault = protectedByDefault;
  defined.overrideProtected = flags.overrideProtected;
  defined.baseUrl = containingUrl;
  defined.run = &run;
  // The allowance grows with every local context: what its definitions
  // may take is bounded by a multiple of what it holds.
  if (const std::size_t growth = options ? options->MaxContextGrowth : Options().MaxContextGrowth;
      growth != 0) {
    run.budget.growth = growth;
    run.budget.allowed += growth * approximateSize(localContext);
    defined.budget = &run.budget;
  }
  defined.terms.reserve(localContext.size());
  result.termDefinitions.reserve(localContext.size());
  for (const auto& entry : localContext) {
    const SharedString& key = entry.key;
    if (isSettingKey(key, v11)) continue;
    if (detail::cancelRequested(options)) return CANCELLED;
    if (Error err = createTermDefinition(result, localContext, key, defined)) return err;
  }
  return {};
}

Result<Context> parseAt(const Context& activeContext, const Value& localContext,
                        std::size_t nesting, std::string_view containingUrl, RemoteRun& run,
                        ApplyFlags flags) {
  Context result = activeContext.clone();
  const bool v11 = detail::isJsonLd11(activeContext.options.get());

  if (v11) {
    // A context object may say itself whether it reaches nested nodes.
    if (const Object* object = localContext.asObject(); object && *object) {
      if (const Value* propagate = (*object)->find("@propagate");
          propagate && propagate->isBool()) {
        flags.propagate = propagate->getBool();
      }
    }
    // One that does not is undone for nested nodes: they go back to the
    // context it was applied to.
    if (!flags.propagate && !detail::ScopeAccess::previous(result)) {
      detail::ScopeAccess::previous(result) =
          std::make_shared<const Context>(activeContext.clone());
    }
  }

  auto apply = [&](const Value& item) -> Error {
    switch (item.kind()) {
      case Value::Kind::Null: {
        // Protected terms cannot be taken away by starting over, except by
        // a property-scoped context, which the term's own context allows.
        if (v11 && !flags.overrideProtected && hasProtectedTerm(result)) {
          return INVALID_CONTEXT_NULLIFICATION;
        }
        // A null context starts over from the options.
        Context fresh;
        fresh.init(activeContext.options);
        detail::CallAccess::of(fresh) = detail::CallAccess::of(activeContext);
        if (v11 && !flags.propagate) {
          detail::ScopeAccess::previous(fresh) = std::make_shared<const Context>(result.clone());
        }
        result = std::move(fresh);
        return {};
      }
      case Value::Kind::String:
        return applyRemoteContext(result, activeContext, item.getString().str(), nesting,
                                  containingUrl, run, flags);
      case Value::Kind::Object: {
        static const ObjectMap kEmpty;
        const Object& object = item.getObject();
        return applyContextObject(result, object ? *object : kEmpty, containingUrl, run, flags);
      }
      default:
        return INVALID_LOCAL_CONTEXT;
    }
  };

  if (const Array* items = localContext.asArray()) {
    if (*items) {
      for (const Value& item : **items) {
        if (Error err = apply(item)) return {{}, err};
      }
    }
  } else if (Error err = apply(localContext)) {
    return {{}, err};
  }
  return {std::move(result), {}};
}

// Processes the scoped context of a term being defined against the context
// it is defined in, to find its errors now rather than where it is used.
// The result is dropped: the context is applied again when used.
Error checkScopedContext(Context& activeContext, const Value& scoped, DefinedSet& defined) {
  RemoteRun* run = defined.run;
  if (run == nullptr) return {};
  if (run->scopedDepth >= kMaxScopedContextDepth) {
    return NewError("scoped contexts nested in term definitions more than " +
                    std::to_string(kMaxScopedContextDepth) + " levels deep");
  }
  ++run->scopedDepth;
  // The names of this check are its own: what it names is forgotten after.
  const std::size_t mark = run->named.size();
  ApplyFlags flags;
  flags.overrideProtected = true;
  flags.checkingScoped = true;
  Result<Context> checked =
      parseAt(activeContext, scoped, run->named.size(), defined.baseUrl, *run, flags);
  run->unnameFrom(mark);
  --run->scopedDepth;
  return checked.error;
}

// Applies `localContext` from the top, as one run of its own counted
// against the call of `activeContext`: on this thread's stack, or again on
// a deep stack when its term definitions chain too deep for this one.
Result<Context> runParse(const Context& activeContext, const Value& localContext,
                         std::string_view containingUrl, ApplyFlags flags,
                         detail::ContextLoads* loads) {
  RemoteRun run;
  run.limit = activeContext.options ? activeContext.options->MaxRemoteContexts
                                    : Options().MaxRemoteContexts;
  // Outside an `Expand`, this application is the whole call.
  detail::CallState own;
  const std::shared_ptr<detail::CallState>& call = detail::CallAccess::of(activeContext);
  run.call = call ? call.get() : &own;
  run.counted = &run.call->remoteContexts;
  run.termDepth = detail::shallowDepth(kShallowTermDefinitionDepth);
  auto [result, err] = parseAt(activeContext, localContext, 0, containingUrl, run, flags);
  if (err == deeperThanThisStack()) {
    // A long chain of definitions: all again, on a stack that holds it,
    // with what the first attempt counted against the call taken back.
    run.counted->fetch_sub(run.references, std::memory_order_relaxed);
    run.call->loads.fetch_sub(run.loadsCounted, std::memory_order_relaxed);
    RemoteRun deep;
    deep.limit = run.limit;
    deep.call = run.call;
    deep.counted = run.counted;
    deep.termDepth = kMaxTermDefinitionDepth;
    Result<Context> again;
    if (!detail::runOnDeepStack(
            [&] { again = parseAt(activeContext, localContext, 0, containingUrl, deep, flags); })) {
      return {{}, detail::noDeepStack(depthError(kShallowTermDefinitionDepth))};
    }
    if (again.error) return {{}, again.error};
    if (loads != nullptr) *loads = {std::move(deep.loaded), deep.references};
    return {std::move(again.value), {}};
  }
  if (err) return {{}, err};
  if (loads != nullptr) *loads = {std::move(run.loaded), run.references};
  return {std::move(result), {}};
}

}  // namespace

bool detail::isKeywordAfterAt(const Options* options, std::string_view key) noexcept {
  if (isKeyword(key)) return true;
  if (key.size() < 5 || !isJsonLd11(options)) return false;
  return std::find(std::begin(kKeywordsOf11), std::end(kKeywordsOf11), key) !=
         std::end(kKeywordsOf11);
}

Result<Context> parse(const Context& activeContext, const Value& localContext) {
  return parseNotingLoads(activeContext, localContext, nullptr);
}

Result<Context> parseNotingLoads(const Context& activeContext, const Value& localContext,
                                 detail::ContextLoads* loads) {
  if (Error err = detail::checkProcessingMode(activeContext.options.get())) return {{}, err};
  const std::optional<std::uint64_t> key = detail::contextCacheKey(activeContext, localContext);
  if (key) {
    if (std::optional<Context> reused =
            detail::findCachedContext(activeContext, localContext, *key)) {
      return {std::move(*reused), {}};
    }
  }
  auto [result, err] = runParse(activeContext, localContext, {}, ApplyFlags{}, loads);
  if (err) return {{}, err};
  if (key) detail::offerCachedContext(activeContext, localContext, *key, result);
  return {std::move(result), {}};
}

Result<Context> parseScoped(const Context& activeContext, const Value& localContext,
                            std::string_view baseUrl, bool overrideProtected, bool propagate) {
  const detail::ScopedKey key{&activeContext, &localContext, baseUrl, overrideProtected, propagate};
  if (std::optional<Context> reused = detail::findScopedContext(key)) {
    return {std::move(*reused), {}};
  }
  ApplyFlags flags;
  flags.overrideProtected = overrideProtected;
  flags.propagate = propagate;
  auto [result, err] = runParse(activeContext, localContext, baseUrl, flags, nullptr);
  if (err) return {{}, err};
  detail::keepScopedContext(key, result);
  return {std::move(result), {}};
}

}  // namespace orvid
