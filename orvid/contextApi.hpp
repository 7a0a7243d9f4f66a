// Context processing: applying local and remote contexts to an active
// context, creating term definitions, and expanding IRIs against a context.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvid/context.hpp"
#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

// The terms of one local context `Object` whose definitions have been
// started in one processing run: false while in progress (or stopped by an
// error), true once stored. Made fresh for each local context `Object`.
struct DefinedSet {
  // Views of the keys of the local context being processed.
  std::unordered_map<std::string_view, bool> terms;
  // How many definitions are in progress, one inside another.
  std::size_t depth = 0;
};

// Term definitions may depend on one another (a prefix, a term named in
// "@id", "@type" or "@reverse") at most this deep; a deeper chain fails
// with an error instead of exhausting the stack.
inline constexpr std::size_t kMaxTermDefinitionDepth = 256;

// A local context may name remote contexts that name remote contexts, at
// most this many levels deep.
inline constexpr std::size_t kMaxRemoteContextDepth = 32;

// Expands `value` (a term, compact IRI, keyword, blank node identifier or
// relative or absolute IRI) to an IRI, blank node identifier or keyword.
// `relative` resolves a plain value against the base IRI; `vocab` looks it
// up as a term and applies "@vocab". Absent (std::nullopt) for a term
// defined as null. With a local context and its `defined` set (both or
// neither), the terms of that local context that `value` depends on are
// defined first, into `activeContext`. Errors come from those definitions
// and from resolution against the base.
Result<std::optional<std::string>> expandIri(Context& activeContext, std::string_view value,
                                             bool relative, bool vocab,
                                             const ObjectMap* localContext, DefinedSet* defined);

// The same without a local context: the active context is only read.
Result<std::optional<std::string>> expandIri(const Context& activeContext, std::string_view value,
                                             bool relative, bool vocab);

// Defines `term`, a key of `localContext`, in `activeContext`, defining the
// terms it depends on first. Returns CYCLIC_IRI_MAPPING for a term met
// again while its own definition is in progress, KEYWORD_REDEFINITION,
// INVALID_TERM_DEFINITION, INVALID_TYPE_MAPPING, INVALID_REVERSE_PROPERTY,
// INVALID_IRI_MAPPING, INVALID_KEYWORD_ALIAS, INVALID_CONTAINER_MAPPING or
// INVALID_LANGUAGE_MAPPING for a definition that is wrong.
Error createTermDefinition(Context& activeContext, const ObjectMap& localContext,
                           std::string_view term, DefinedSet& defined);

// Applies `localContext` (null, a remote context IRI, a context `Object`,
// or an `Array` of those) to a copy of `activeContext` and returns the
// copy; `activeContext` is never changed. `remoteContexts` lists the remote
// contexts whose processing led here (empty for a caller outside context
// processing). Remote contexts are fetched through the options'
// `DocumentLoader` every time they are named; the loader's errors pass
// unchanged.
Result<Context> parse(const Context& activeContext, const Value& localContext,
                      std::vector<std::string> remoteContexts = {});

}  // namespace orvid
