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
  if (isKeyword(value)) return {value, {}};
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
  if (!detail::isJsonLd11(activeContext.options.get())) {
    for (std::string_view entry : kDefinitionEntriesOf11) {
      if (local->contains(entry)) {
        return INVALID_TERM_DEFINITION.withDetail(describeDefinition(localContext, key) + ": \"" +
                                                  std::string(entry) + "\" is " +
                                                  std::string(detail::kHowToSwitch));
      }
    }
  }

  const Value* id = local->find("@id");
  if (id != nullptr && id->isNull()) {
    activeContext.termDefinitions.set(key, nullptr);
    done = true;
    return {};
  }

  Object definition = NewObject(local->size() + 1);

  if (const Value* type = local->find("@type")) {
    const SharedString* s = type->asString();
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
    const SharedString* s = reverse->asString();
    if (s == nullptr) return INVALID_IRI_MAPPING;
    auto [expanded, err] = expandIri(activeContext, *s, false, true, &localContext, &defined);
    if (err) return err;
    if (!expanded || !isAbsoluteIri(*expanded)) return INVALID_IRI_MAPPING;
    definition->append("@id", Value(std::move(*expanded)));
    if (const Value* container = local->find("@container")) {
      if (!container->isNull()) {
        const SharedString* c = container->asString();
        if (c == nullptr || (*c != "@set" && *c != "@index")) return INVALID_REVERSE_PROPERTY;
        definition->append("@container", Value(*c));
      }
    }
    definition->append("@reverse", Value(true));
    if (Error err = charge(defined, *definition)) return err;
    activeContext.termDefinitions.set(key, std::move(definition));
    done = true;
    return {};
  }

  definition->append("@reverse", Value(false));

  const SharedString* idString = id ? id->asString() : nullptr;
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
    const SharedString* c = container->asString();
    if (c == nullptr || (*c != "@list" && *c != "@set" && *c != "@index" && *c != "@language")) {
      return INVALID_CONTAINER_MAPPING;
    }
    definition->append("@container", Value(*c));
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

  if (Error err = charge(defined, *definition)) return err;
  activeContext.termDefinitions.set(key, std::move(definition));
  done = true;
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// Context processing

namespace {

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

Result<Context> parseAt(const Context& activeContext, const Value& localContext,
                        std::size_t nesting, std::string_view containingUrl, RemoteRun& run);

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

// Fetches the remote context `reference` names and applies it to `result`.
// `nesting` counts the remote contexts this one is nested in (the list of
// remote contexts also holds earlier items of the same array).
// `containingUrl` is the address of the remote context whose "@context"
// holds the reference, empty outside remote contexts.
Error applyRemoteContext(Context& result, const Context& activeContext,
                         const std::string& reference, std::size_t nesting,
                         std::string_view containingUrl, RemoteRun& run) {
  // A reference inside a remote context is relative to that context's own
  // address; elsewhere to the base IRI. With no base IRI (after a null
  // "@base") it is resolved as against the empty base: an absolute
  // reference works, a relative one fails to load.
  const SharedString* base = result.setting("@base");
  const std::string_view against = !containingUrl.empty() ? containingUrl
                                   : base                 ? std::string_view(*base)
                                                          : std::string_view();
  auto [iri, resolveErr] = resolve(against, reference);
  if (resolveErr) return resolveErr;

  if (run.isNamed(iri)) return RECURSIVE_CONTEXT_INCLUSION;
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

  const DocumentLoader* loader =
      activeContext.options ? activeContext.options->DocumentLoader.get() : nullptr;
  // Without a loader no remote context can be had.
  if (loader == nullptr) return LOADING_REMOTE_CONTEXT_FAILED;
  ++run.loadsCounted;
  if (Error admitErr = detail::admitLoad(*run.call, activeContext.options.get(), iri)) {
    return admitErr;
  }
  Result<std::shared_ptr<RemoteDocument>> load;
  {
    const detail::LoadCancelScope cancellable(activeContext.options.get());
    load = loader->loadDocument(iri, detail::contextRequest(activeContext.options.get()));
  }
  auto& [remote, loadErr] = load;
  if (loadErr) return loadErr;

  const Object* document = remote->document.asObject();
  if (document == nullptr) return LOADING_REMOTE_CONTEXT_FAILED;
  const Value* context = *document ? (*document)->find("@context") : nullptr;
  if (context == nullptr) return INVALID_REMOTE_CONTEXT;

  const std::size_t firstNested = run.loaded.size() + 1;
  run.loaded.emplace_back(iri, remote->document);

  // The same document applied to the same context again: the kept result,
  // when it is exactly what processing would give.
  if (std::optional<detail::RemoteContextUse> kept =
          detail::findRemoteContext(result, remote->document);
      kept && reusable(*kept, nesting, *loader, run)) {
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
  auto [next, err] = parseAt(result, *context, nesting + 1, remote->documentUrl, run);
  run.unnameFrom(mark);
  if (err) return err;
  detail::RemoteContextUse use;
  use.result = next;
  use.references = run.references - referencesBefore + 1;
  use.depthBelow = run.deepest - nesting;
  use.nested.assign(run.loaded.begin() + static_cast<std::ptrdiff_t>(firstNested),
                    run.loaded.end());
  run.deepest = std::max(deepestBefore, run.deepest);
  detail::offerRemoteContext(result, remote->document, use);
  result = std::move(next);
  return {};
}

// The entries only a JSON-LD 1.1 context holds.
constexpr std::string_view kContextEntriesOf11[] = {"@direction", "@import", "@propagate",
                                                    "@protected"};

// A context that says "@version", or holds an entry of JSON-LD 1.1, read in
// json-ld-1.0 mode: refused, so that nothing it means is lost unread.
Error checkVersionEntries(const ObjectMap& localContext, const Options* options) {
  if (detail::isJsonLd11(options)) return {};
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

// Applies the settings of a context `Object` ("@base", "@vocab",
// "@language"), then defines its terms.
Error applyContextObject(Context& result, const ObjectMap& localContext, RemoteRun& run) {
  if (Error err = checkVersionEntries(localContext, result.options.get())) return err;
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
    } else if (const SharedString* s = vocab->asString();
               s && (isAbsoluteIri(*s) || isBlankNodeIdentifier(*s))) {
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

  DefinedSet defined;
  defined.maxDepth = run.termDepth;
  // The allowance grows with every local context: what its definitions
  // may take is bounded by a multiple of what it holds.
  if (const std::size_t growth =
          result.options ? result.options->MaxContextGrowth : Options().MaxContextGrowth;
      growth != 0) {
    run.budget.growth = growth;
    run.budget.allowed += growth * approximateSize(localContext);
    defined.budget = &run.budget;
  }
  defined.terms.reserve(localContext.size());
  result.termDefinitions.reserve(localContext.size());
  for (const auto& entry : localContext) {
    const SharedString& key = entry.key;
    if (key == "@base" || key == "@vocab" || key == "@language") continue;
    if (detail::cancelRequested(result.options.get())) return CANCELLED;
    if (Error err = createTermDefinition(result, localContext, key, defined)) return err;
  }
  return {};
}

Result<Context> parseAt(const Context& activeContext, const Value& localContext,
                        std::size_t nesting, std::string_view containingUrl, RemoteRun& run) {
  Context result = activeContext.clone();

  auto apply = [&](const Value& item) -> Error {
    switch (item.kind()) {
      case Value::Kind::Null:
        // A null context starts over from the options.
        result = Context();
        result.init(activeContext.options);
        detail::CallAccess::of(result) = detail::CallAccess::of(activeContext);
        return {};
      case Value::Kind::String:
        return applyRemoteContext(result, activeContext, item.getString().str(), nesting,
                                  containingUrl, run);
      case Value::Kind::Object: {
        static const ObjectMap kEmpty;
        const Object& object = item.getObject();
        return applyContextObject(result, object ? *object : kEmpty, run);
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
  RemoteRun run;
  run.limit = activeContext.options ? activeContext.options->MaxRemoteContexts
                                    : Options().MaxRemoteContexts;
  // Outside an `Expand`, this application is the whole call.
  detail::CallState own;
  const std::shared_ptr<detail::CallState>& call = detail::CallAccess::of(activeContext);
  run.call = call ? call.get() : &own;
  run.counted = &run.call->remoteContexts;
  run.termDepth = detail::shallowDepth(kShallowTermDefinitionDepth);
  auto [result, err] = parseAt(activeContext, localContext, 0, {}, run);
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
            [&] { again = parseAt(activeContext, localContext, 0, {}, deep); })) {
      return {{}, detail::noDeepStack(depthError(kShallowTermDefinitionDepth))};
    }
    if (again.error) return {{}, again.error};
    result = std::move(again.value);
    if (loads != nullptr) *loads = {std::move(deep.loaded), deep.references};
  } else if (err) {
    return {{}, err};
  } else if (loads != nullptr) {
    *loads = {std::move(run.loaded), run.references};
  }
  if (key) detail::offerCachedContext(activeContext, localContext, *key, result);
  return {std::move(result), {}};
}

}  // namespace orvid
