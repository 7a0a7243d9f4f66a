// Compaction support: the inverse context, and IRI compaction with term
// selection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvid/context.hpp"
#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

// Compacts `iri` (an absolute IRI or a keyword) to the shortest form the
// context allows for use with `value` (a value object, list object or node
// reference in expanded form; null when there is none): a term chosen for
// that value, a suffix of "@vocab", a compact IRI, or, with `vocab` false,
// an IRI relative to the base. Absent only for an absent `iri`. Errors come
// from making the IRI relative to the base: UNKNOWN_ERROR when its scheme
// or host differs from the base's, or a parse error. Builds and caches the
// context's inverse context on first use; changes nothing else.
Result<std::optional<std::string>> compactIri(Context& activeContext,
                                              std::optional<std::string_view> iri,
                                              const Value& value, bool vocab, bool reverse);

// The term filed for `iri` under the first of `containers` that has one
// for any of `preferredValues` in the `typeLanguage` map ("@language" or
// "@type"); containers are tried before preferred values. Absent when none
// fits.
std::optional<std::string> selectTerm(Context& activeContext, std::string_view iri,
                                      const std::vector<std::string_view>& containers,
                                      std::string_view typeLanguage,
                                      const std::vector<std::string_view>& preferredValues);

}  // namespace orvid
