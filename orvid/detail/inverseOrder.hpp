// The order in which the inverse context visits terms. Internal: not
// installed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace orvid
