// Expansion of elements and values: the recursive walk that turns one
// element of a document, and everything below it, into expanded form.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "orvid/context.hpp"
#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

// Documents nested deeper than this (arrays and objects together: every
// document the JSON reader accepts) fail to expand with an error instead of
// exhausting the stack.
inline constexpr std::size_t kMaxExpansionDepth = 10000;

// Documents up to this deep are expanded on the caller's own stack; a
// deeper one is expanded again on a thread whose stack holds
// kMaxExpansionDepth levels.
inline constexpr std::size_t kShallowExpansionDepth = 512;

// Expands `element` under `activeProperty`: the key it stands under, as
// written in the document, or std::nullopt at the top of the document. The
// result is null, an `Object` or an `Array` (never holding null), built
// fresh; the element is only read. An embedded "@context" applies to the
// element and what is below it. The first error anywhere ends the whole
// expansion and is returned unchanged.
Result<Value> expand(const Context& activeContext, std::optional<std::string_view> activeProperty,
                     const Value& element);

// Expands the frame `frame` as the top of a document, as `expand` does,
// keeping what framing matches with: "{}" and lists as patterns of "@id",
// "@type", "@value", "@language" and "@direction", default types
// ({"@default": TYPE}), the framing keys ("@default" expanded as data,
// the flags as they are), empty objects, free-floating values and nodes
// of only "@id". Errors: those of `expand`, and INVALID_FRAME for a
// pattern that is none of these.
Result<Value> expandFrame(const Context& activeContext, const Value& frame);

// Expands `element` as the top of a document, as `expand` with no active
// property does, and hands the items of the outcome to `each` in order as
// they are made, without collecting them. It does so for the two shapes
// whose outcome is a plain sequence of items: an `Array`, and an `Object`
// holding only "@graph" (an `Array`) and perhaps "@context"; for any other
// shape it returns false, having done nothing. Errors are those `expand`
// gives, or the first one `each` returns; either ends the walk, and items
// already handed over stay handed over. With `threads` above 1, the items
// are expanded on that many threads of its own, which read `activeContext`
// and the element side by side; `each` is still called on the calling
// thread, in order, and the outcome is the same as with one thread.
// `prepare`, when given, is applied to each item on the thread that
// expanded it, before the item is handed over (to render it, say); an error
// it returns counts as that item's failure.
using Preparer = std::function<Error(Value&)>;
Result<bool> expandEach(const Context& activeContext, const Value& element,
                        const std::function<Error(Value)>& each, unsigned threads = 1,
                        const Preparer& prepare = {});

// Expands the scalar `value` (string, number or boolean) standing under
// `activeProperty` into a node reference or a value object, following the
// property's type and language mappings and the default language. Errors
// come from IRI expansion. A string under a "@vocab"-typed property that
// names a term defined as null expands to null.
Result<Value> expandValue(const Context& activeContext, std::string_view activeProperty,
                          const Value& value);

}  // namespace orvid
