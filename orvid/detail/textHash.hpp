// The hash of short text that the model's tables use. Internal: not
// installed.
//
// Keys and terms are short, so the hash is inlined where it is used and
// reads eight bytes at a time; its final mixing spreads every input bit
// over the low bits, which tables that mask a power of two rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "orvid/utils.hpp"

namespace orvid::detail {

inline std::size_t hashText(std::string_view text) noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15u ^ text.size();
  const char* at = text.data();
  std::size_t left = text.size();
  while (left >= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    h = (h ^ word) * 0xBF58476D1CE4E5B9u;
    h ^= h >> 31;
    at += 8;
    left -= 8;
  }
  if (left > 0) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < left; ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
    }
    h = (h ^ word) * 0x94D049BB133111EBu;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9u;
  return static_cast<std::size_t>(h ^ (h >> 32));
}

// `hashText` for hash tables keyed by text, looked up by any text.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return hashText(text); }
};

// A hash table keyed by `SharedString`, looked up by `std::string_view`
// without making a key.
template <class T>
using TextMap = std::unordered_map<SharedString, T, TextHash, std::equal_to<>>;

}  // namespace orvid::detail
