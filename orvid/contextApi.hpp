// Context processing as callers use it: applying a local context to an
// active context, and expanding an IRI against a context.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "orvid/context.hpp"
#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

// Term definitions may depend on one another (a prefix, a term named in
// "@id", "@type" or "@reverse") at most this deep, whatever the order of
// the keys; a deeper chain fails with an error instead of exhausting the
// stack. A chain longer than a few hundred is defined on a thread with a
// stack sized for it.
inline constexpr std::size_t kMaxTermDefinitionDepth = 50000;

// A local context may name remote contexts that name remote contexts, at
// most this many levels deep.
inline constexpr std::size_t kMaxRemoteContextDepth = 32;

// Applies `localContext` (null, a remote context IRI, a context `Object`,
// or an `Array` of those) to a copy of `activeContext` and returns the
// copy; `activeContext` is never changed. Remote contexts are loaded
// through the options' `DocumentLoader` every time they are named; the
// loader's errors pass unchanged. Recent results are kept per thread and
// handed out again (see `releaseThreadCaches`). Errors are those of
// context processing (INVALID_LOCAL_CONTEXT, INVALID_BASE_IRI, ...) and
// term definition creation. Safe to call from several threads at once on
// the same `activeContext`.
Result<Context> parse(const Context& activeContext, const Value& localContext);

// Expands `value` (a term, compact IRI, keyword, blank node identifier or
// relative or absolute IRI) against `activeContext` to an IRI, blank node
// identifier or keyword. `relative` resolves a plain value against the
// base IRI; `vocab` looks it up as a term and applies "@vocab". Absent
// (std::nullopt) for a term defined as null. Errors come from resolution
// against the base. Only reads the context.
Result<std::optional<std::string>> expandIri(const Context& activeContext, std::string_view value,
                                             bool relative, bool vocab);

}  // namespace orvid
