// The JSON reader's parser, kept per thread. Internal: not installed.
//
// simdjson's parser owns buffers sized for the largest document it has
// read; reusing one per thread saves allocating and faulting them in for
// every document of a stream. Only documents up to `kReusableParserLimit`
// are read with the kept parser (larger ones get a parser of their own,
// freed at once), so what a thread keeps is bounded by a few times that
// size. Freed when the thread exits, or by `releaseReaderCache`.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "orvid/utils.hpp"

namespace orvid::detail {

inline constexpr std::size_t kReusableParserLimit = std::size_t{16} << 20;

// The calling thread's parser, made on first use.
simdjson::dom::parser& threadParser();

// Keys and strings read on one thread, so that text met again (a key or an
// IRI repeated through a document, or through the documents of a stream)
// is read into the same shared buffer instead of a new one. A small table
// indexed by the text's hash: a string that lands on a taken slot takes it
// over. Only text longer than `SharedString::kInline` (shorter text is held
// in place anyway) and at most `kMaxLength` bytes is kept, so what the
// table holds on to stays below 1 MiB.
class TextShare {
 public:
  static constexpr std::size_t kSlots = 2048;
  static constexpr std::size_t kMaxLength = 256;

  SharedString operator()(std::string_view text) {
    if (text.size() <= SharedString::kInline || text.size() > kMaxLength) return SharedString(text);
    if (slots_.empty()) slots_.resize(kSlots);
    const std::size_t hash = quickHash(text);
    Slot& slot = slots_[hash & (kSlots - 1)];
    // The hash kept beside the string tells most other text apart without
    // reading the string's buffer.
    if (slot.hash != hash || slot.shared.view() != text) {
      slot.shared = SharedString(text);
      slot.hash = hash;
    }
    return slot.shared;
  }

 private:
  // A hash of the first and last eight bytes and the length: enough to
  // spread IRIs, which differ at their ends, over the table, at the cost of
  // two loads. Only asked of text longer than 8 bytes.
  static std::size_t quickHash(std::string_view text) noexcept {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, text.data(), sizeof head);
    std::memcpy(&tail, text.data() + text.size() - sizeof tail, sizeof tail);
    std::uint64_t h = (head * 0x9E3779B97F4A7C15u) ^ (tail + text.size());
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9u;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }

  struct Slot {
    SharedString shared;
    std::size_t hash = 0;
  };
  std::vector<Slot> slots_;
};

// The calling thread's table, made on first use.
TextShare& threadTextShare();

// Frees the calling thread's parser and its buffers, and its text table.
void releaseReaderCache() noexcept;

}  // namespace orvid::detail
