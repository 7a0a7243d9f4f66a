// Recent results of context processing, kept per thread. Internal: not
// installed.
//
// Documents repeat one local context on many nodes and streams repeat the
// same inline context, so the result of applying a local context that names
// no remote context is kept and handed out again. Each thread keeps up to
// 32 results (of contexts of at most 1,000 entries), most recently used
// first, and stores a context only on its second sighting. A result is
// kept with private copies of what it was made from, so a caller changing
// its own values afterwards cannot make it wrong. Freed when the thread
// exits, or by `releaseContextCache`.
#pragma once

#include <cstdint>
#include <optional>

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

// Forgets every result the calling thread keeps.
void releaseContextCache() noexcept;

}  // namespace orvid::detail
