// Context processing inside the library: the state of one processing run
// and the steps that call one another. Internal: not installed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "orvid/context.hpp"
#include "orvid/contextApi.hpp"
#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

namespace detail {
struct ContextLoads;
}  // namespace detail

// Chains of definitions up to this long are defined on the caller's stack;
// a longer one is defined again on a thread with a deep stack.
inline constexpr std::size_t kShallowTermDefinitionDepth = 256;

// The terms of one local context `Object` whose definitions have been
// started in one processing run: false while in progress (or stopped by an
// error), true once stored. Made fresh for each local context `Object`.
// What the term definitions of one context processing may take: the bytes
// of their IRI and type mappings, against an allowance that grows with the
// contexts processed.
struct ContextBudget {
  std::size_t allowed = std::size_t{1} << 20;
  std::size_t used = 0;
  std::size_t growth = 0;  // bytes allowed per byte of context; 0: no bound
};

struct DefinedSet {
  // Views of the keys of the local context being processed.
  std::unordered_map<std::string_view, bool> terms;
  // How many definitions are in progress, one inside another, and how
  // many the stack this runs on is trusted with.
  std::size_t depth = 0;
  std::size_t maxDepth = kShallowTermDefinitionDepth;
  // Charged for every definition made; none when unbounded.
  ContextBudget* budget = nullptr;
};

// Expands `value` as the public overload does. With a local context and its `defined` set (both or
// neither), the terms of that local context that `value` depends on are
// defined first, into `activeContext`. Errors come from those definitions
// and from resolution against the base.
Result<std::optional<std::string>> expandIri(Context& activeContext, std::string_view value,
                                             bool relative, bool vocab,
                                             const ObjectMap* localContext, DefinedSet* defined);

// Expands `value` against a context that is only read, as the public
// overload does, handing on the text it already has instead of a copy: the
// term definition's own IRI mapping for a term, `value` itself where it
// stays as it is. Absent for a term defined as null.
Result<std::optional<SharedString>> expandIriShared(const Context& activeContext,
                                                    const SharedString& value, bool relative,
                                                    bool vocab);

// Applies `localContext` to `activeContext` as `parse` does and, when
// `loads` is given, fills it with every remote context that loaded (a kept
// result of one included) and the references it processed.
Result<Context> parseNotingLoads(const Context& activeContext, const Value& localContext,
                                 detail::ContextLoads* loads);

// Defines `term`, a key of `localContext`, in `activeContext`, defining the
// terms it depends on first. Returns CYCLIC_IRI_MAPPING for a term met
// again while its own definition is in progress, KEYWORD_REDEFINITION,
// INVALID_TERM_DEFINITION, INVALID_TYPE_MAPPING, INVALID_REVERSE_PROPERTY,
// INVALID_IRI_MAPPING, INVALID_KEYWORD_ALIAS, INVALID_CONTAINER_MAPPING or
// INVALID_LANGUAGE_MAPPING for a definition that is wrong.
Error createTermDefinition(Context& activeContext, const ObjectMap& localContext,
                           std::string_view term, DefinedSet& defined);

}  // namespace orvid
