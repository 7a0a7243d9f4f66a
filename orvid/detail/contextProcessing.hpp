// Context processing inside the library: the state of one processing run
// and the steps that call one another. Internal: not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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

// Reaches the json-ld-1.1 scope state of a context: the context a
// type-scoped context reverts to, and what its terms may hold.
struct ScopeAccess {
  // Some term is protected.
  static constexpr std::uint32_t kProtected = 1;
  // Some term carries a scoped context of its own.
  static constexpr std::uint32_t kScopedContexts = 2;
  // Some term is an alias of a keyword; of "@value", "@type", "@id" or
  // "@none" in particular (the keywords expansion asks after).
  static constexpr std::uint32_t kKeywordAliases = 4;
  static constexpr std::uint32_t kValueAlias = 16;
  static constexpr std::uint32_t kTypeAlias = 32;
  static constexpr std::uint32_t kIdAlias = 64;
  static constexpr std::uint32_t kNoneAlias = 128;

  // The bit of `keyword` among the aliases above; kKeywordAliases for any
  // other keyword.
  static std::uint32_t aliasBit(std::string_view keyword) noexcept {
    if (keyword == "@value") return kValueAlias;
    if (keyword == "@type") return kTypeAlias;
    if (keyword == "@id") return kIdAlias;
    if (keyword == "@none") return kNoneAlias;
    return kKeywordAliases;
  }
  // The context has (or had) a default base direction.
  static constexpr std::uint32_t kDefaultDirection = 8;

  static std::shared_ptr<const Context>& previous(Context& context) { return context.previous_; }
  static const std::shared_ptr<const Context>& previous(const Context& context) {
    return context.previous_;
  }
  static std::uint32_t& features(Context& context) { return context.features_; }
  static std::uint32_t features(const Context& context) { return context.features_; }
};

// Whether `key` is the keyword `literal`: a compare of known length, which
// the compiler turns into a few loads where a generic one would be a call.
template <std::size_t N>
bool isLiteral(std::string_view key, const char (&literal)[N]) noexcept {
  return key.size() == N - 1 && std::memcmp(key.data(), literal, N - 1) == 0;
}

// The containers a term may name, as bits (json-ld-1.1 combines them).
inline constexpr unsigned kGraphContainer = 1;
inline constexpr unsigned kIdContainer = 2;
inline constexpr unsigned kIndexContainer = 4;
inline constexpr unsigned kLanguageContainer = 8;
inline constexpr unsigned kListContainer = 16;
inline constexpr unsigned kSetContainer = 32;
inline constexpr unsigned kTypeContainer = 64;

// The bit of the container `name`; 0 for what names none.
inline unsigned containerBit(std::string_view name) noexcept {
  if (isLiteral(name, "@set")) return kSetContainer;
  if (isLiteral(name, "@list")) return kListContainer;
  if (isLiteral(name, "@index")) return kIndexContainer;
  if (isLiteral(name, "@language")) return kLanguageContainer;
  if (isLiteral(name, "@graph")) return kGraphContainer;
  if (isLiteral(name, "@id")) return kIdContainer;
  if (isLiteral(name, "@type")) return kTypeContainer;
  return 0;
}

// Whether a stored term definition is a prefix term: a simple term whose
// IRI ends with a character that separates an IRI's parts, or one that
// says "@prefix": true (definition creation stores both as "@prefix").
inline bool isPrefixTerm(const ObjectMap& definition) noexcept {
  const Value* prefix = definition.find("@prefix");
  return prefix != nullptr && prefix->isBool() && prefix->getBool();
}

}  // namespace detail

// One context processing run: its remote contexts and bounds, across
// every level of nesting (defined in contextApi.cpp).
struct RemoteRun;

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
  // json-ld-1.1: whether terms are protected unless they say otherwise
  // (the context's "@protected"), and whether protected terms of the
  // active context may be redefined (a property-scoped context may).
  bool protectedByDefault = false;
  bool overrideProtected = false;
  // The address of the remote context these terms come from (empty
  // outside remote contexts): the base of their scoped contexts.
  std::string_view baseUrl;
  // The run these definitions are part of, which checks their scoped
  // contexts.
  RemoteRun* run = nullptr;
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
// Applies the scoped context `localContext` of a term (its "@context") to
// `activeContext` during expansion: `baseUrl` is where the term was
// defined (empty for the document itself); a property-scoped context may
// redefine protected terms (`overrideProtected`), a type-scoped one does
// not reach nested nodes (`propagate` false). Results are kept per thread,
// known by the scoped context and the active context, so a type used by
// many nodes has its context processed once.
Result<Context> parseScoped(const Context& activeContext, const Value& localContext,
                            std::string_view baseUrl, bool overrideProtected, bool propagate);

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
