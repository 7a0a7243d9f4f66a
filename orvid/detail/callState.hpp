// What one top-level call (an `Expand`) shares among every context it
// makes. Internal: not installed.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "orvid/context.hpp"

namespace orvid::detail {

struct CallState {
  // Remote context references processed so far, on every thread of the
  // call, against the options' MaxRemoteContexts.
  std::atomic<std::size_t> remoteContexts{0};
};

// Reaches the call state of a context; copies made with `clone` share it.
struct CallAccess {
  static std::shared_ptr<CallState>& of(Context& context) { return context.callState_; }
  static const std::shared_ptr<CallState>& of(const Context& context) { return context.callState_; }
};

}  // namespace orvid::detail
