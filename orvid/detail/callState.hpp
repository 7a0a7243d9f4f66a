// What one top-level call (an `Expand`) shares among every context it
// makes. Internal: not installed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "orvid/context.hpp"
#include "orvid/error.hpp"

namespace orvid::detail {

struct CallState {
  // Remote context references processed so far, on every thread of the
  // call, against the options' MaxRemoteContexts.
  std::atomic<std::size_t> remoteContexts{0};
  // Documents loaded so far, against MaxDocumentLoads.
  std::atomic<std::size_t> loads{0};
  // When the call began, for TimeLimitMs.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// Counts one load of `iri` for `call`; the error when the call may not
// load another document or has run out of time.
inline Error admitLoad(CallState& call, const Options* options, const std::string& iri) {
  const std::size_t loads = call.loads.fetch_add(1, std::memory_order_relaxed) + 1;
  if (options == nullptr) return {};
  if (options->MaxDocumentLoads != 0 && loads > options->MaxDocumentLoads) {
    return NewError("more than " + std::to_string(options->MaxDocumentLoads) +
                    " documents to load, at " + iri);
  }
  if (options->TimeLimitMs > 0 && std::chrono::steady_clock::now() - call.started >
                                      std::chrono::milliseconds(options->TimeLimitMs)) {
    return NewError("time limit of " + std::to_string(options->TimeLimitMs) +
                    " ms passed before loading " + iri);
  }
  return {};
}

// Reaches the call state of a context; copies made with `clone` share it.
struct CallAccess {
  static std::shared_ptr<CallState>& of(Context& context) { return context.callState_; }
  static const std::shared_ptr<CallState>& of(const Context& context) { return context.callState_; }
};

}  // namespace orvid::detail
