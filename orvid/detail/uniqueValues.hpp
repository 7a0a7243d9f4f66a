// Values kept once each: a hash of values that agrees with `deepEqual`,
// and the set of values gathered under one property of one node, for the
// node maps of flattening and framing. Internal: not installed.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "orvid/detail/textHash.hpp"
#include "orvid/utils.hpp"

namespace orvid::detail {

// A hash that agrees with `deepEqual`: equal values hash alike. Objects
// hash as sets of entries; what lies deeper than a few levels is left out
// (equality decides there).
inline std::size_t hashValue(const Value& value, int depth = 0) {
  std::uint64_t h = static_cast<std::uint64_t>(value.kind()) * 0x9E3779B97F4A7C15u;
  switch (value.kind()) {
    case Value::Kind::Bool:
      return h ^ static_cast<std::uint64_t>(value.getBool());
    case Value::Kind::Double: {
      const double d = value.getDouble() == 0 ? 0.0 : value.getDouble();  // -0 == 0
      return h ^ std::bit_cast<std::uint64_t>(d);
    }
    case Value::Kind::Float: {
      const float f = value.getFloat() == 0 ? 0.0f : value.getFloat();
      return h ^ std::bit_cast<std::uint32_t>(f);
    }
    case Value::Kind::Int64:
      return h ^ static_cast<std::uint64_t>(value.getInt64());
    case Value::Kind::Int32:
      return h ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(value.getInt32()));
    case Value::Kind::String:
      return h ^ detail::hashText(value.getString());
    case Value::Kind::Array: {
      if (depth > 3 || !value.getArray()) return h;
      for (const Value& item : *value.getArray()) {
        h = (h ^ hashValue(item, depth + 1)) * 0xBF58476D1CE4E5B9u;
      }
      return h;
    }
    case Value::Kind::Object: {
      if (depth > 3 || !value.getObject()) return h;
      std::uint64_t sum = 0;  // entries in any order
      for (const auto& entry : *value.getObject()) {
        sum +=
            (detail::hashText(entry.key) * 0x94D049BB133111EBu) ^ hashValue(entry.value, depth + 1);
      }
      return h ^ sum;
    }
    default:
      return h;
  }
}

// Values gathered under one property of one node, each kept once. Arrays
// of a few values are searched; past that, an index by hash keeps adding a
// value at constant cost however many there are.
class UniqueValues {
 public:
  void add(const Array& items, Value value) {
    ArrayItems& list = *items;
    if (list.size() < kIndexFrom) {
      for (const Value& existing : list) {
        if (deepEqual(existing, value)) return;
      }
      list.push_back(std::move(value));
      return;
    }
    Index& index = indexes_[&list];
    if (index.empty()) {
      for (std::uint32_t i = 0; i < list.size(); ++i) index.emplace(hashValue(list[i]), i);
    }
    const std::size_t hash = hashValue(value);
    auto [first, last] = index.equal_range(hash);
    for (auto at = first; at != last; ++at) {
      if (deepEqual(list[at->second], value)) return;
    }
    index.emplace(hash, static_cast<std::uint32_t>(list.size()));
    list.push_back(std::move(value));
  }

 private:
  static constexpr std::size_t kIndexFrom = 16;
  using Index = std::unordered_multimap<std::size_t, std::uint32_t>;
  std::unordered_map<const ArrayItems*, Index> indexes_;
};

}  // namespace orvid::detail
