// Running work on a thread with a stack sized for deep recursion.
// Internal: not installed.
//
// Expansion recurses once per level of the document. Most documents are
// shallow, and run where they are called, on whatever stack the caller
// has; the rare deep one is run again on a thread of its own whose stack
// holds every level the JSON reader accepts.
#pragma once

#include <cstddef>
#include <functional>

#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid::detail {

// The stack of such a thread: virtual memory, taken up only as deep as
// the work goes.
inline constexpr std::size_t kDeepStackBytes = std::size_t{1} << 30;

// Runs `work` on a new thread with a stack of `kDeepStackBytes` and waits
// for it; an exception `work` throws is rethrown here. False, with `work`
// not run, when the system refuses such a thread.
bool runOnDeepStack(const std::function<void()>& work);

// `tooDeep`, the error of the shallow bound, saying that the deep stack
// was refused: what a caller reports when `runOnDeepStack` gives false.
inline Error noDeepStack(const Error& tooDeep) {
  return tooDeep.withDetail("no thread with a stack deep enough for it could be started");
}

// How many levels of a walk may run on the calling thread's own stack:
// `usual`, or fewer on a thread with less stack left than `usual` levels
// of `bytesPerLevel` need (a thread started with a small stack), so that
// a walk moves to the deep stack before it runs out. At least one.
std::size_t shallowDepth(std::size_t usual, std::size_t bytesPerLevel = 2048) noexcept;

// The deepest level of `value` (an array or object counts one), looked
// at no further than `limit`: whether a walk of it fits the caller's stack.
std::size_t depthOf(const Value& value, std::size_t limit);

}  // namespace orvid::detail
