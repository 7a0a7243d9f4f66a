// Recent results of context processing, kept per thread. Internal: not
// installed.
//
// Documents repeat one local context on many nodes and streams repeat the
// same inline context, so the result of applying a local context that names
// no remote context is kept and handed out again. Each thread keeps up to
// 32 results (of contexts of at most 1,000 entries), most recently used
// first, and stores a context only on its second sighting. Likewise, up to
// 32 results of applying remote contexts, known by the document the loader
// gave for them (so only a loader that caches, handing out the same
// document again, gets reuses). A result is
// kept with private copies of what it was made from, so a caller changing
// its own values afterwards cannot make it wrong.
//
// Compaction contexts are kept apart: up to 8 per thread (of at most
// 65,536 terms together), each processed against a fresh context and with
// its inverse context and prefix index built, so that a caller compacting
// many documents with one context processes it once. Each is kept on its
// first sighting: a compaction context is the caller's own, given again
// and again. Freed when the thread exits, or by `releaseContextCache`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvid/context.hpp"
#include "orvid/utils.hpp"

namespace orvid::detail {

// The key under which applying `localContext` to `activeContext` is kept,
// or nothing when it is not worth keeping (a remote context is named, or
// the context is large).
std::optional<std::uint64_t> contextCacheKey(const Context& activeContext,
                                             const Value& localContext);

// A copy of the kept result for `key`, with the options of
// `activeContext`, when this thread has one for exactly these inputs.
std::optional<Context> findCachedContext(const Context& activeContext, const Value& localContext,
                                         std::uint64_t key);

// Offers `result` for keeping under `key`.
void offerCachedContext(const Context& activeContext, const Value& localContext, std::uint64_t key,
                        const Context& result);

// A kept result of applying one remote context, and what it depended on.
struct RemoteContextUse {
  // The active context after the remote context was applied.
  Context result;
  // Remote context references processed, this one and every nested one.
  std::size_t references = 0;
  // How many levels of remote contexts were nested below this one.
  std::size_t depthBelow = 0;
  // The remote contexts loaded below this one, in order, each with the
  // document the loader gave: a reuse is exact only while the loader still
  // gives the same documents and none of them is among the contexts the
  // new use is nested in.
  std::vector<std::pair<std::string, Value>> nested;
};

// What a loaded document is known by: the address of its `Object`, the
// same for every answer of a loader that hands out one document again;
// nullptr for a document that is no `Object`.
inline const void* documentKey(const Value& document) {
  const Object* object = document.asObject();
  return object != nullptr ? object->get() : nullptr;
}

// A copy of the kept result of applying the remote context whose loaded
// document is `document` to `activeContext`, with its options, if this
// thread has one. The caller checks `nested` before using it.
std::optional<RemoteContextUse> findRemoteContext(const Context& activeContext,
                                                  const Value& document);

// Offers `use` for keeping; kept on the second offer for the same document.
void offerRemoteContext(const Context& activeContext, const Value& document,
                        const RemoteContextUse& use);

// What a scoped context is applied to, and how (see `parseScoped`).
struct ScopedKey {
  const Context* activeContext;
  // The "@context" of a term definition, which the definition keeps as it
  // is for as long as it lives.
  const Value* localContext;
  std::string_view baseUrl;
  bool overrideProtected;
  bool propagate;
};

// A copy of the kept result of applying the scoped context of `key`, with
// the options and call of its active context, when this thread has one.
std::optional<Context> findScopedContext(const ScopedKey& key);

// Keeps `result` for `key`, unless its scoped context names a remote one.
void keepScopedContext(const ScopedKey& key, const Context& result);

// What processing a local context loaded: every remote context, in
// order, with the document the loader gave for it, and how many remote
// context references it processed, nested ones included.
struct ContextLoads {
  std::vector<std::pair<std::string, Value>> documents;
  std::size_t references = 0;
};

// The key under which the compaction context `localContext`, processed
// against `fresh` (a context just made by `init`, for the call's options),
// is kept.
std::uint64_t compactionContextKey(const Context& fresh, const Value& localContext);

// The kept compaction context for `key`, its inverse context and prefix
// index built, with the options and call of `fresh`, when this thread has
// one for exactly this base and local context. One made from remote
// contexts serves only while the options' loader gives the same document
// for each of them again (each asked for once, as processing would), and
// only within the call's bounds on loads, remote contexts and time; the
// loads and references are then counted against the call. The context
// shares its term definitions, inverse context and prefix index with the
// kept one: it is only read, by any number of threads at once.
std::optional<Context> findCompactionContext(const Context& fresh, const Value& localContext,
                                             std::uint64_t key);

// Keeps `prepared`, the result of processing `localContext` against
// `fresh` with its inverse context and prefix index already built (it is
// never changed again), with what processing it loaded, in place of
// anything kept for the same base and local context.
void keepCompactionContext(const Context& fresh, const Value& localContext, std::uint64_t key,
                           const Context& prepared, ContextLoads loads);

// How the calling thread's compaction contexts have served.
struct CompactionContextStats {
  // Lookups answered with a kept context, and lookups that were not.
  std::size_t reused = 0;
  std::size_t missed = 0;
  // Contexts kept now.
  std::size_t kept = 0;
};
CompactionContextStats compactionContextStats() noexcept;

// Forgets every result the calling thread keeps (the counts of
// `compactionContextStats` stay).
void releaseContextCache() noexcept;

}  // namespace orvid::detail
