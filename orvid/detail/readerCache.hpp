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

namespace orvid::detail {

inline constexpr std::size_t kReusableParserLimit = std::size_t{16} << 20;

// The calling thread's parser, made on first use.
simdjson::dom::parser& threadParser();

// Frees the calling thread's parser and its buffers.
void releaseReaderCache() noexcept;

}  // namespace orvid::detail
