// Compaction support: the inverse context, and IRI compaction with term
// selection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvid/context.hpp"
#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

// The order in which the inverse context visits terms: the shorter string
// first; of two strings of the same length, the byte-wise lesser (bytes
// taken as unsigned, so "B" comes before "a").
bool inverseLess(std::string_view a, std::string_view b) noexcept;

// A list of strings in that order, with the three operations a generic
// in-place sort needs.
struct InverseSlice {
  std::vector<std::string>& keys;

  std::size_t Len() const noexcept { return keys.size(); }
  bool Less(std::size_t i, std::size_t j) const noexcept { return inverseLess(keys[i], keys[j]); }
  void Swap(std::size_t i, std::size_t j) noexcept { keys[i].swap(keys[j]); }
};

// Sorts `keys` in place into the inverse context's order.
void specialSortInverse(std::vector<std::string>& keys);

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
