#include "orvid/contextApi.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "orvid/documentLoader.hpp"
#include "orvid/jsonUtils.hpp"
#include "orvid/urlUtils.hpp"

namespace orvid {
namespace {

// The "@id" of a stored term definition; every non-null one has it.
std::string_view iriMappingOf(const ObjectMap& definition) {
  const std::string* id = definition.findString("@id");
  return id ? std::string_view(*id) : std::string_view();
}

bool definedTrue(const DefinedSet& defined, std::string_view term) {
  auto it = defined.terms.find(term);
  return it != defined.terms.end() && it->second;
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
  if (isKeyword(value)) return {std::string(value), {}};

  // A term of the local context being processed must be defined before it
  // is looked up, or the value would expand against a stale mapping.
  if (Error err = defineDependency(activeContext, localContext, defined, value)) return {{}, err};

  if (vocab) {
    if (const TermDefinition* definition = activeContext.termDefinitions.find(value)) {
      if (!*definition) return {std::nullopt, {}};  // defined as null
      return {std::string(iriMappingOf(**definition)), {}};
    }
  }

  if (const std::size_t colon = value.find(':'); colon != std::string_view::npos) {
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
    if (definition != nullptr && *definition) {
      std::string iri(iriMappingOf(**definition));
      iri += suffix;
      return {std::move(iri), {}};
    }
    return {std::string(value), {}};
  }

  if (vocab) {
    if (const std::string* mapping = activeContext.setting("@vocab")) {
      std::string iri = *mapping;
      iri += value;
      return {std::move(iri), {}};
    }
  }

  if (relative) {
    // With no base IRI (a local context set "@base" to null) there is
    // nothing to resolve against: the value stays relative.
    const std::string* base = activeContext.setting("@base");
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

// ---------------------------------------------------------------------------
// Term definition creation

namespace {

Error depthError() {
  return NewError("term definitions depend on one another more than " +
                  std::to_string(kMaxTermDefinitionDepth) + " levels deep");
}

// The checks that decide the IRI mapping of a term whose value has no
// usable "@id": from its prefix, from the term itself, or from "@vocab".
Error iriMappingFromTerm(Context& activeContext, const ObjectMap& localContext,
                         std::string_view term, DefinedSet& defined, std::string& iri) {
  if (const std::size_t colon = term.find(':'); colon != std::string_view::npos) {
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
  const std::string* vocab = activeContext.setting("@vocab");
  if (vocab == nullptr) return INVALID_IRI_MAPPING;
  iri = *vocab;
  iri += term;
  return {};
}

}  // namespace

Error createTermDefinition(Context& activeContext, const ObjectMap& localContext,
                           std::string_view term, DefinedSet& defined) {
  const ObjectMap::Entry* entry = localContext.findEntry(term);
  if (entry == nullptr) return {};  // not a term of this local context: nothing to define
  // `defined` keeps views, so it takes the local context's own key.
  const std::string_view key = entry->key;

  auto [state, fresh] = defined.terms.try_emplace(key, false);
  if (!fresh) return state->second ? Error{} : CYCLIC_IRI_MAPPING;
  // Nodes stay put as the table grows: this stays the term's own flag.
  bool& done = state->second;
  // The error ends all processing, so the flag left false is never read.
  if (defined.depth >= kMaxTermDefinitionDepth) return depthError();
  DepthGuard guard(defined);

  if (isKeyword(key)) return KEYWORD_REDEFINITION;
  activeContext.termDefinitions.erase(key);

  // The local context is only read; the definition is built fresh.
  const Value& value = entry->value;
  if (value.isNull()) {
    activeContext.termDefinitions.set(key, nullptr);
    done = true;
    return {};
  }

  Object stringForm;
  const ObjectMap* local = nullptr;
  if (const std::string* s = value.asString()) {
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

  const Value* id = local->find("@id");
  if (id != nullptr && id->isNull()) {
    activeContext.termDefinitions.set(key, nullptr);
    done = true;
    return {};
  }

  Object definition = NewObject();
  definition->reserve(local->size() + 1);

  if (const Value* type = local->find("@type")) {
    const std::string* s = type->asString();
    if (s == nullptr) return INVALID_TYPE_MAPPING;
    auto [expanded, err] = expandIri(activeContext, *s, false, true, &localContext, &defined);
    if (err) return err;
    if (!expanded || (*expanded != "@id" && *expanded != "@vocab" && !isAbsoluteIri(*expanded))) {
      return INVALID_TYPE_MAPPING;
    }
    definition->append("@type", Value(std::move(*expanded)));
  }

  if (const Value* reverse = local->find("@reverse")) {
    if (id != nullptr) return INVALID_REVERSE_PROPERTY;
    const std::string* s = reverse->asString();
    if (s == nullptr) return INVALID_IRI_MAPPING;
    auto [expanded, err] = expandIri(activeContext, *s, false, true, &localContext, &defined);
    if (err) return err;
    if (!expanded || !isAbsoluteIri(*expanded)) return INVALID_IRI_MAPPING;
    definition->append("@id", Value(std::move(*expanded)));
    if (const Value* container = local->find("@container")) {
      if (!container->isNull()) {
        const std::string* c = container->asString();
        if (c == nullptr || (*c != "@set" && *c != "@index")) return INVALID_REVERSE_PROPERTY;
        definition->append("@container", Value(*c));
      }
    }
    definition->append("@reverse", Value(true));
    activeContext.termDefinitions.set(key, std::move(definition));
    done = true;
    return {};
  }

  definition->append("@reverse", Value(false));

  const std::string* idString = id ? id->asString() : nullptr;
  if (id != nullptr && (idString == nullptr || *idString != key)) {
    if (idString == nullptr) return INVALID_IRI_MAPPING;
    auto [expanded, err] =
        expandIri(activeContext, *idString, false, true, &localContext, &defined);
    if (err) return err;
    if (!expanded || (!isKeyword(*expanded) && !isAbsoluteIri(*expanded))) {
      return INVALID_IRI_MAPPING;
    }
    if (*expanded == "@context") return INVALID_KEYWORD_ALIAS;
    definition->append("@id", Value(std::move(*expanded)));
  } else {
    std::string iri;
    if (Error err = iriMappingFromTerm(activeContext, localContext, key, defined, iri)) return err;
    definition->append("@id", Value(std::move(iri)));
  }

  if (const Value* container = local->find("@container")) {
    const std::string* c = container->asString();
    if (c == nullptr || (*c != "@list" && *c != "@set" && *c != "@index" && *c != "@language")) {
      return INVALID_CONTAINER_MAPPING;
    }
    definition->append("@container", Value(*c));
  }

  if (const Value* language = local->find("@language"); language && !local->contains("@type")) {
    if (language->isNull()) {
      definition->append("@language", Value(nullptr));
    } else if (const std::string* l = language->asString()) {
      definition->append("@language", Value(toLower(*l)));
    } else {
      return INVALID_LANGUAGE_MAPPING;
    }
  }

  activeContext.termDefinitions.set(key, std::move(definition));
  done = true;
  return {};
}

// ---------------------------------------------------------------------------
// Context processing

namespace {

Result<Context> parseAt(const Context& activeContext, const Value& localContext,
                        std::vector<std::string> remoteContexts, std::size_t nesting);

// Fetches the remote context `reference` names and applies it to `result`.
// `nesting` counts the remote contexts this one is nested in (the list of
// remote contexts also holds earlier items of the same array).
Error applyRemoteContext(Context& result, const Context& activeContext,
                         const std::string& reference, std::vector<std::string>& remoteContexts,
                         std::size_t nesting) {
  // With no base IRI (after a null "@base") the reference is resolved as
  // against the empty base: an absolute reference works, a relative one
  // fails to load.
  const std::string* base = result.setting("@base");
  auto [iri, resolveErr] = resolve(base ? std::string_view(*base) : std::string_view(), reference);
  if (resolveErr) return resolveErr;

  if (std::find(remoteContexts.begin(), remoteContexts.end(), iri) != remoteContexts.end()) {
    return RECURSIVE_CONTEXT_INCLUSION;
  }
  if (nesting >= kMaxRemoteContextDepth) {
    return NewError("remote contexts nested more than " + std::to_string(kMaxRemoteContextDepth) +
                    " levels deep at " + iri);
  }
  remoteContexts.push_back(iri);

  const DocumentLoader* loader =
      activeContext.options ? activeContext.options->DocumentLoader.get() : nullptr;
  // Without a loader no remote context can be had.
  if (loader == nullptr) return LOADING_REMOTE_CONTEXT_FAILED;
  auto [remote, loadErr] = loader->loadDocument(iri);
  if (loadErr) return loadErr;

  const Object* document = remote->document.asObject();
  if (document == nullptr) return LOADING_REMOTE_CONTEXT_FAILED;
  const Value* context = *document ? (*document)->find("@context") : nullptr;
  if (context == nullptr) return INVALID_REMOTE_CONTEXT;

  auto [next, err] = parseAt(result, *context, remoteContexts, nesting + 1);
  if (err) return err;
  result = std::move(next);
  return {};
}

// Applies the settings of a context `Object` ("@base", "@vocab",
// "@language"), then defines its terms.
Error applyContextObject(Context& result, const ObjectMap& localContext,
                         const std::vector<std::string>& remoteContexts) {
  ObjectMap& table = *result.table;

  // "@base" is ignored inside a remote context, and after a remote context
  // named earlier in the same array.
  if (const Value* base = localContext.find("@base"); base && remoteContexts.empty()) {
    if (base->isNull()) {
      table.erase("@base");
    } else if (const std::string* s = base->asString()) {
      if (isAbsoluteIri(*s)) {
        table.set("@base", Value(*s));
      } else {
        const std::string* current = table.findString("@base");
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
    } else if (const std::string* s = vocab->asString();
               s && (isAbsoluteIri(*s) || isBlankNodeIdentifier(*s))) {
      table.set("@vocab", Value(*s));
    } else {
      return INVALID_VOCAB_MAPPING;
    }
  }

  if (const Value* language = localContext.find("@language")) {
    if (language->isNull()) {
      table.erase("@language");
    } else if (const std::string* s = language->asString()) {
      table.set("@language", Value(toLower(*s)));
    } else {
      return INVALID_DEFAULT_LANGUAGE;
    }
  }

  DefinedSet defined;
  defined.terms.reserve(localContext.size());
  result.termDefinitions.reserve(localContext.size());
  for (const auto& entry : localContext) {
    const std::string& key = entry.key;
    if (key == "@base" || key == "@vocab" || key == "@language") continue;
    if (Error err = createTermDefinition(result, localContext, key, defined)) return err;
  }
  return {};
}

Result<Context> parseAt(const Context& activeContext, const Value& localContext,
                        std::vector<std::string> remoteContexts, std::size_t nesting) {
  Context result = activeContext.clone();

  auto apply = [&](const Value& item) -> Error {
    switch (item.kind()) {
      case Value::Kind::Null:
        // A null context starts over from the options.
        result = Context();
        result.init(activeContext.options);
        return {};
      case Value::Kind::String:
        return applyRemoteContext(result, activeContext, item.getString(), remoteContexts, nesting);
      case Value::Kind::Object: {
        static const ObjectMap kEmpty;
        const Object& object = item.getObject();
        return applyContextObject(result, object ? *object : kEmpty, remoteContexts);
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

}  // namespace

// ---------------------------------------------------------------------------
// Reuse of results

namespace {

// Documents often repeat one local context on many nodes, and streams of
// documents repeat the same inline context. Processing a local context that
// names no remote context depends only on the options' base, the active
// context and the local context itself, so the result is kept and handed
// out again. Each thread keeps its own few recent results.
//
// A context is known by a hash of its text-independent structure; a hit is
// confirmed by comparing with a private copy of what was stored. A context
// is stored only when its hash comes round a second time, so a stream of
// contexts that never repeat costs a hash each, not a copy.
class ParseCache {
 public:
  // The hash of `localContext` applied to `activeContext`, or nothing when
  // the result may not be reused (a remote context is named, or the
  // context is too large to be worth it).
  static std::optional<std::uint64_t> keyOf(const Context& activeContext,
                                            const Value& localContext) {
    if (!cacheable(localContext)) return std::nullopt;
    std::uint64_t hash = hashString(activeContext.options ? activeContext.options->Base : "");
    if (activeContext.table) hash = hashValue(Value(activeContext.table), hash);
    return hashValue(localContext, hash);
  }

  const Context* find(const Context& activeContext, const Value& localContext, std::uint64_t hash) {
    const auto identity = activeContext.termDefinitions.identity();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = entries_[i];
      if (entry.hash == hash && entry.identity == identity && matches(entry, activeContext) &&
          deepEqual(entry.localContext, localContext)) {
        // Most recently used first.
        std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                    entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return &entries_.front().result;
      }
    }
    return nullptr;
  }

  // Keeps `result` if `hash` was seen before; otherwise only notes it.
  void offer(const Context& activeContext, const Value& localContext, std::uint64_t hash,
             const Context& result) {
    if (std::find(seen_.begin(), seen_.end(), hash) == seen_.end()) {
      seen_[nextSeen_] = hash;
      nextSeen_ = (nextSeen_ + 1) % seen_.size();
      return;
    }
    if (entries_.size() == kCapacity) entries_.pop_back();
    Context kept = result.clone();
    kept.options = nullptr;  // each reuse takes the caller's own options
    entries_.insert(entries_.begin(),
                    Entry{hash, activeContext.termDefinitions.identity(),
                          activeContext.options ? activeContext.options->Base : "",
                          activeContext.table ? deepCopy(Value(activeContext.table)) : Value(),
                          deepCopy(localContext), std::move(kept)});
  }

 private:
  static constexpr std::size_t kCapacity = 32;
  static constexpr std::size_t kMaxEntries = 1000;

  struct Entry {
    std::uint64_t hash;
    // Keeps the active context's definitions as they were when stored.
    std::shared_ptr<const void> identity;
    std::string base;
    Value table;  // copies: the caller may change its values afterwards
    Value localContext;
    Context result;
  };

  static bool matches(const Entry& entry, const Context& activeContext) {
    const std::string& base = activeContext.options ? activeContext.options->Base : kNoBase;
    if (entry.base != base) return false;
    if (!activeContext.table) return entry.table.isNull();
    return !entry.table.isNull() && deepEqual(entry.table, Value(activeContext.table));
  }

  // Only null and context objects: a string names a remote context. Large
  // contexts are usually applied once.
  static bool cacheable(const Value& localContext) {
    std::size_t entries = 0;
    auto fits = [&](const Value& item) {
      if (item.isNull()) return true;
      const Object* object = item.asObject();
      if (object == nullptr) return false;
      entries += *object ? (*object)->size() : 0;
      return entries <= kMaxEntries;
    };
    if (const Array* items = localContext.asArray()) {
      if (!*items) return true;
      return std::all_of((*items)->begin(), (*items)->end(), fits);
    }
    return fits(localContext);
  }

  static std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
    hash ^= word + 0x9e3779b97f4a7c15 + (hash << 6) + (hash >> 2);
    return hash;
  }
  static std::uint64_t hashString(std::string_view s) { return std::hash<std::string_view>{}(s); }

  // Visits every value in storage order, so two equal contexts whose
  // entries were stored in different orders may hash apart: a missed reuse,
  // never a wrong one.
  static std::uint64_t hashValue(const Value& root, std::uint64_t hash) {
    thread_local std::vector<const Value*> pending;
    pending.clear();
    pending.push_back(&root);
    while (!pending.empty()) {
      const Value& value = *pending.back();
      pending.pop_back();
      hash = mix(hash, static_cast<std::uint64_t>(value.kind()));
      switch (value.kind()) {
        case Value::Kind::String:
          hash = mix(hash, hashString(value.getString()));
          break;
        case Value::Kind::Bool:
          hash = mix(hash, value.getBool() ? 1 : 0);
          break;
        case Value::Kind::Array:
          if (const Array& items = value.getArray()) {
            hash = mix(hash, items->size());
            for (const Value& item : *items) pending.push_back(&item);
          }
          break;
        case Value::Kind::Object:
          if (const Object& object = value.getObject()) {
            hash = mix(hash, object->size());
            for (const auto& entry : *object) {
              hash = mix(hash, hashString(entry.key));
              pending.push_back(&entry.value);
            }
          }
          break;
        case Value::Kind::Null:
          break;
        default: {
          const double number = value.numberAsDouble();
          std::uint64_t bits = 0;
          std::memcpy(&bits, &number, sizeof bits);
          hash = mix(hash, bits);
        }
      }
    }
    return hash;
  }

  static inline const std::string kNoBase;

  std::vector<Entry> entries_;
  std::array<std::uint64_t, 64> seen_{};
  std::size_t nextSeen_ = 0;
};

}  // namespace

Result<Context> parse(const Context& activeContext, const Value& localContext,
                      std::vector<std::string> remoteContexts) {
  std::optional<std::uint64_t> key;
  if (remoteContexts.empty()) key = ParseCache::keyOf(activeContext, localContext);
  thread_local ParseCache cache;
  if (key) {
    if (const Context* reused = cache.find(activeContext, localContext, *key)) {
      Context result = reused->clone();
      result.options = activeContext.options;
      return {std::move(result), {}};
    }
  }
  auto [result, err] = parseAt(activeContext, localContext, std::move(remoteContexts), 0);
  if (err) return {{}, err};
  if (key) cache.offer(activeContext, localContext, *key, result);
  return {std::move(result), {}};
}

}  // namespace orvid
