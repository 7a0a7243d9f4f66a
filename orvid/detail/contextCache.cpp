#include "orvid/detail/contextCache.hpp"

#include "orvid/detail/callState.hpp"
#include "orvid/detail/contextProcessing.hpp"
#include "orvid/detail/processingMode.hpp"
#include "orvid/detail/textHash.hpp"
#include "orvid/documentLoader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orvid::detail {
namespace {

const std::string kNoBase;

// What a processed context is known by besides its input: the base, and
// every option that changes what processing gives (the processing mode,
// safe mode, the bound on what definitions take), written after the base
// only where they differ from the defaults, so that the common case keys
// on the base alone.
bool defaultRules(const Options& options) {
  static const std::size_t kDefaultGrowth = Options().MaxContextGrowth;
  return !detail::isJsonLd11(&options) && !options.Safe &&
         options.MaxContextGrowth == kDefaultGrowth;
}

std::string cacheBase(const Options* options) {
  if (options == nullptr) return kNoBase;
  if (defaultRules(*options)) return options->Base;
  std::string key = options->Base;
  key += '\0';
  key += detail::isJsonLd11(options) ? "1.1" : "1.0";
  key += options->Safe ? " safe " : " ";
  key += std::to_string(options->MaxContextGrowth);
  return key;
}

// Whether `key` is what `cacheBase(options)` gives, without making a
// string in the common case: a lookup makes this comparison for every
// entry it tries.
bool sameCacheBase(const std::string& key, const Options* options) {
  if (options == nullptr) return key.empty();
  if (defaultRules(*options)) return key == options->Base;
  // The pieces `cacheBase` writes, compared where they stand.
  std::string_view rest = key;
  auto take = [&](std::string_view piece) {
    if (!rest.starts_with(piece)) return false;
    rest.remove_prefix(piece.size());
    return true;
  };
  return take(options->Base) && take(std::string_view("\0", 1)) &&
         take(detail::isJsonLd11(options) ? "1.1" : "1.0") &&
         take(options->Safe ? " safe " : " ") && rest == std::to_string(options->MaxContextGrowth);
}

// Whether `activeContext` has the base and settings a kept result was
// made from (`table` a copy of its settings, null for none).
bool startsFrom(const std::string& base, const Value& table, const Context& activeContext) {
  if (!sameCacheBase(base, activeContext.options.get())) return false;
  if (!activeContext.table) return table.isNull();
  return !table.isNull() && deepEqual(table, Value(activeContext.table));
}

std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
  hash ^= word + 0x9e3779b97f4a7c15 + (hash << 6) + (hash >> 2);
  return hash;
}
std::uint64_t hashString(std::string_view s) { return hashText(s); }

// The hash of `cacheBase(options)`, without making a string in the common
// case.
std::uint64_t hashCacheBase(const Options* options) {
  if (options != nullptr && defaultRules(*options)) return hashString(options->Base);
  return hashString(cacheBase(options));
}

// A copy of `result` to keep: its own settings, sharing the term
// definitions, and tied to no caller's options or call (each reuse takes
// the caller's own).
Context keptCopy(const Context& result) {
  Context kept = result.clone();
  kept.options = nullptr;
  CallAccess::of(kept) = nullptr;
  return kept;
}

// Visits every value in storage order, so two equal contexts whose
// entries were stored in different orders may hash apart: a missed reuse,
// never a wrong one.
std::uint64_t hashValue(const Value& root, std::uint64_t hash) {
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
    std::uint64_t hash = hashCacheBase(activeContext.options.get());
    if (activeContext.table) hash = hashValue(Value(activeContext.table), hash);
    return hashValue(localContext, hash);
  }

  const Context* find(const Context& activeContext, const Value& localContext, std::uint64_t hash) {
    const auto identity = activeContext.termDefinitions.identity();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = entries_[i];
      if (entry.hash == hash && entry.identity == identity &&
          entry.previous == ScopeAccess::previous(activeContext) && matches(entry, activeContext) &&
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
    Context kept = keptCopy(result);
    entries_.insert(
        entries_.begin(),
        Entry{hash, activeContext.termDefinitions.identity(), ScopeAccess::previous(activeContext),
              cacheBase(activeContext.options.get()),
              activeContext.table ? deepCopy(Value(activeContext.table)) : Value(),
              deepCopy(localContext), std::move(kept)});
  }

  void clear() noexcept {
    std::vector<Entry>().swap(entries_);
    seen_.fill(0);
    nextSeen_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 32;
  static constexpr std::size_t kMaxEntries = 1000;

  struct Entry {
    std::uint64_t hash;
    // Keeps the active context's definitions as they were when stored.
    std::shared_ptr<const void> identity;
    // The context the active context reverts to for nested nodes.
    std::shared_ptr<const Context> previous;
    std::string base;
    Value table;  // copies: the caller may change its values afterwards
    Value localContext;
    Context result;
  };

  static bool matches(const Entry& entry, const Context& activeContext) {
    return startsFrom(entry.base, entry.table, activeContext);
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

  std::vector<Entry> entries_;
  std::array<std::uint64_t, 64> seen_{};
  std::size_t nextSeen_ = 0;
};

// Results of applying remote contexts, known by the document the loader
// gave (a loader that caches hands out the same document each time; one
// that does not never gets a reuse) and by the active context they were
// applied to. An entry holds its documents, so their addresses cannot be
// taken by others while it lives. A document is kept on its second
// sighting only, so a loader that never repeats costs no copies.
class RemoteCache {
 public:
  std::optional<RemoteContextUse> find(const Context& activeContext, const Value& document) {
    const void* key = documentKey(document);
    const auto identity = activeContext.termDefinitions.identity();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = entries_[i];
      if (documentKey(entry.document) != key || entry.identity != identity ||
          entry.previous != ScopeAccess::previous(activeContext) ||
          !startsFrom(entry.base, entry.table, activeContext)) {
        continue;
      }
      std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                  entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      RemoteContextUse use = entries_.front().use;
      use.result = use.result.clone();
      use.result.options = activeContext.options;
      CallAccess::of(use.result) = CallAccess::of(activeContext);
      return use;
    }
    return std::nullopt;
  }

  void offer(const Context& activeContext, const Value& document, const RemoteContextUse& use) {
    const void* key = documentKey(document);
    if (key == nullptr) return;
    if (std::find(seen_.begin(), seen_.end(), key) == seen_.end()) {
      seen_[nextSeen_] = key;
      nextSeen_ = (nextSeen_ + 1) % seen_.size();
      return;
    }
    if (entries_.size() == kCapacity) entries_.pop_back();
    RemoteContextUse kept = use;
    kept.result = keptCopy(use.result);
    entries_.insert(
        entries_.begin(),
        Entry{document, activeContext.termDefinitions.identity(),
              ScopeAccess::previous(activeContext), cacheBase(activeContext.options.get()),
              activeContext.table ? deepCopy(Value(activeContext.table)) : Value(),
              std::move(kept)});
  }

  void clear() noexcept {
    std::vector<Entry>().swap(entries_);
    seen_.fill(nullptr);
    nextSeen_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 32;

  struct Entry {
    Value document;  // shared with the loader; keeps its address taken
    std::shared_ptr<const void> identity;
    std::shared_ptr<const Context> previous;
    std::string base;
    Value table;
    RemoteContextUse use;
  };

  std::vector<Entry> entries_;
  std::array<const void*, 64> seen_{};
  std::size_t nextSeen_ = 0;
};

// Compaction contexts, processed and with the caches compaction reads
// built, known by the base and the local context; one made from remote
// contexts also by the documents the loader gave for them. A caller that
// compacts many documents with one context (a stream, a loop over
// records) would otherwise process it, and build its inverse context, on
// every call. Unlike the caches above, a context is kept on its first
// sighting: it is the caller's own, given for the call, and a context that
// never comes again costs one copy of it beside its processing.
class CompactionCache {
 public:
  static std::uint64_t keyOf(const Context& fresh, const Value& localContext) {
    return hashValue(localContext, hashCacheBase(fresh.options.get()));
  }

  std::optional<Context> find(const Context& fresh, const Value& localContext, std::uint64_t hash) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = entries_[i];
      if (entry.hash != hash || !sameCacheBase(entry.base, fresh.options.get()) ||
          !deepEqual(entry.localContext, localContext)) {
        continue;
      }
      if (!stillServes(entry, fresh)) break;
      std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                  entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      // A copy shares what never changes again: the term definitions, the
      // inverse context and the prefix index; the settings are its own.
      Context context = entries_.front().context;
      context.table = deepCopy(Value(context.table)).getObject();
      context.options = fresh.options;
      CallAccess::of(context) = CallAccess::of(fresh);
      ++stats_.reused;
      return context;
    }
    ++stats_.missed;
    return std::nullopt;
  }

  void keep(const Context& fresh, const Value& localContext, std::uint64_t hash,
            const Context& prepared, ContextLoads loads) {
    const std::string base = baseOf(fresh);
    const std::size_t terms = prepared.termDefinitions.size();
    // One that does not serve any more makes way for its successor.
    std::erase_if(entries_, [&](const Entry& entry) {
      return entry.hash == hash && entry.base == base &&
             deepEqual(entry.localContext, localContext);
    });
    if (terms > kMaxTerms) return;
    while (!entries_.empty() && (entries_.size() == kCapacity || termsKept() + terms > kMaxTerms)) {
      entries_.pop_back();
    }
    Context kept = prepared;
    kept.options = nullptr;  // each reuse takes the caller's own options
    CallAccess::of(kept) = nullptr;
    // Its own settings table, so that nothing the caller keeps is shared
    // with it but what never changes.
    kept.table = deepCopy(Value(prepared.table)).getObject();
    entries_.insert(entries_.begin(), Entry{hash, base, deepCopy(localContext), std::move(kept),
                                            std::move(loads), terms});
  }

  CompactionContextStats stats() const noexcept {
    CompactionContextStats stats = stats_;
    stats.kept = entries_.size();
    return stats;
  }

  void clear() noexcept { std::vector<Entry>().swap(entries_); }

 private:
  static constexpr std::size_t kCapacity = 8;
  static constexpr std::size_t kMaxTerms = 65536;

  struct Entry {
    std::uint64_t hash;
    std::string base;
    Value localContext;  // a copy: the caller may change its own afterwards
    Context context;
    // Held, so that their addresses cannot be taken by other documents
    // while the entry lives.
    ContextLoads loads;
    std::size_t terms;
  };

  static std::string baseOf(const Context& fresh) { return cacheBase(fresh.options.get()); }

  std::size_t termsKept() const {
    std::size_t terms = 0;
    for (const Entry& entry : entries_) terms += entry.terms;
    return terms;
  }

  // Whether processing the entry's local context again, for the call of
  // `fresh`, would give the kept context: the loader gives the same
  // document for every remote context it loaded, and the call may still
  // load them and process their references. What is counted against the
  // call stays counted when it does, as processing would have counted it,
  // and is taken back when it does not, for processing to count afresh.
  static bool stillServes(const Entry& entry, const Context& fresh) {
    if (entry.loads.documents.empty()) return true;
    const Options* options = fresh.options.get();
    const DocumentLoader* loader = options ? options->DocumentLoader.get() : nullptr;
    if (loader == nullptr) return false;
    CallState own;
    CallState& call = CallAccess::of(fresh) ? *CallAccess::of(fresh) : own;
    const std::size_t references = entry.loads.references;
    if (call.remoteContexts.fetch_add(references, std::memory_order_relaxed) + references >
        options->MaxRemoteContexts) {
      call.remoteContexts.fetch_sub(references, std::memory_order_relaxed);
      return false;
    }
    std::size_t loads = 0;
    for (const auto& [iri, document] : entry.loads.documents) {
      ++loads;
      bool same = !admitLoad(call, options, iri);
      if (same) {
        auto [again, err] = loader->loadDocument(iri, contextRequest(options));
        same = !err && again && documentKey(again->document) == documentKey(document);
      }
      if (!same) {
        call.loads.fetch_sub(loads, std::memory_order_relaxed);
        call.remoteContexts.fetch_sub(references, std::memory_order_relaxed);
        return false;
      }
    }
    return true;
  }

  std::vector<Entry> entries_;
  CompactionContextStats stats_;
};

// The results of applying the scoped contexts of terms, known by the
// scoped context itself (the `Array` or `Object` its term definition
// holds, which never changes), by the active context and by how it is
// applied. A type shared by many nodes, or a property used on each of
// them, has its context processed once per thread rather than once per
// node. Kept on first sighting: scoped contexts are the context's own and
// come again. One that names a remote context is not kept, so that every
// use asks the loader and counts against the call as processing does.
class ScopedCache {
 public:
  std::optional<Context> find(const ScopedKey& key) {
    const Context& active = *key.activeContext;
    const void* identity = valueIdentity(*key.localContext);
    if (identity == nullptr) return std::nullopt;
    const auto definitions = active.termDefinitions.identity();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& entry = *entries_[i];
      if (valueIdentity(entry.localContext) != identity || entry.identity != definitions ||
          entry.previous != ScopeAccess::previous(active) ||
          entry.overrideProtected != key.overrideProtected || entry.propagate != key.propagate ||
          entry.baseUrl != key.baseUrl || !startsFrom(entry.base, entry.table, active)) {
        continue;
      }
      // Most recently used first; only pointers move.
      std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                  entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      Context result = entries_.front()->result.clone();
      result.options = active.options;
      CallAccess::of(result) = CallAccess::of(active);
      return result;
    }
    return std::nullopt;
  }

  void keep(const ScopedKey& key, const Context& result) {
    if (valueIdentity(*key.localContext) == nullptr || namesRemote(*key.localContext)) return;
    const Context& active = *key.activeContext;
    if (entries_.size() == kCapacity) entries_.pop_back();
    Context kept = keptCopy(result);
    // Every node that uses it looks its terms up: in one layer, not in one
    // per context applied.
    kept.termDefinitions.fold();
    entries_.insert(
        entries_.begin(),
        std::make_unique<Entry>(Entry{
            *key.localContext, active.termDefinitions.identity(), ScopeAccess::previous(active),
            cacheBase(active.options.get()), active.table ? deepCopy(Value(active.table)) : Value(),
            std::string(key.baseUrl), key.overrideProtected, key.propagate, std::move(kept)}));
  }

  void clear() noexcept { std::vector<std::unique_ptr<Entry>>().swap(entries_); }

 private:
  static constexpr std::size_t kCapacity = 64;

  struct Entry {
    Value localContext;  // shared with the term definition; keeps its address taken
    std::shared_ptr<const void> identity;
    std::shared_ptr<const Context> previous;
    std::string base;
    Value table;
    std::string baseUrl;
    bool overrideProtected;
    bool propagate;
    Context result;
  };

  // The `Object` or `Array` a scoped context is, or nullptr for one that
  // is neither (a string, null), which is not kept.
  static const void* valueIdentity(const Value& value) {
    if (const Object* object = value.asObject()) return object->get();
    if (const Array* items = value.asArray()) return items->get();
    return nullptr;
  }

  static bool namesRemote(const Value& localContext) {
    const Array* items = localContext.asArray();
    if (items == nullptr || !*items) return localContext.isString();
    return std::any_of((*items)->begin(), (*items)->end(),
                       [](const Value& item) { return item.isString(); });
  }

  std::vector<std::unique_ptr<Entry>> entries_;
};

ScopedCache& threadScopedCache() {
  thread_local ScopedCache cache;
  return cache;
}

CompactionCache& threadCompactionCache() {
  thread_local CompactionCache cache;
  return cache;
}

RemoteCache& threadRemoteCache() {
  thread_local RemoteCache cache;
  return cache;
}

// One per thread, made on first use.
ParseCache& threadCache() {
  thread_local ParseCache cache;
  return cache;
}

}  // namespace

std::optional<std::uint64_t> contextCacheKey(const Context& activeContext,
                                             const Value& localContext) {
  return ParseCache::keyOf(activeContext, localContext);
}

std::optional<Context> findCachedContext(const Context& activeContext, const Value& localContext,
                                         std::uint64_t key) {
  const Context* reused = threadCache().find(activeContext, localContext, key);
  if (reused == nullptr) return std::nullopt;
  Context result = reused->clone();
  result.options = activeContext.options;
  CallAccess::of(result) = CallAccess::of(activeContext);
  return result;
}

void offerCachedContext(const Context& activeContext, const Value& localContext, std::uint64_t key,
                        const Context& result) {
  threadCache().offer(activeContext, localContext, key, result);
}

std::optional<RemoteContextUse> findRemoteContext(const Context& activeContext,
                                                  const Value& document) {
  return threadRemoteCache().find(activeContext, document);
}

void offerRemoteContext(const Context& activeContext, const Value& document,
                        const RemoteContextUse& use) {
  threadRemoteCache().offer(activeContext, document, use);
}

std::optional<Context> findScopedContext(const ScopedKey& key) {
  return threadScopedCache().find(key);
}

void keepScopedContext(const ScopedKey& key, const Context& result) {
  threadScopedCache().keep(key, result);
}

std::uint64_t compactionContextKey(const Context& fresh, const Value& localContext) {
  return CompactionCache::keyOf(fresh, localContext);
}

std::optional<Context> findCompactionContext(const Context& fresh, const Value& localContext,
                                             std::uint64_t key) {
  return threadCompactionCache().find(fresh, localContext, key);
}

void keepCompactionContext(const Context& fresh, const Value& localContext, std::uint64_t key,
                           const Context& prepared, ContextLoads loads) {
  threadCompactionCache().keep(fresh, localContext, key, prepared, std::move(loads));
}

CompactionContextStats compactionContextStats() noexcept { return threadCompactionCache().stats(); }

void releaseContextCache() noexcept {
  threadCache().clear();
  threadRemoteCache().clear();
  threadScopedCache().clear();
  threadCompactionCache().clear();
}

}  // namespace orvid::detail
