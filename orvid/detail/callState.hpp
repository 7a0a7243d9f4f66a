// What one top-level call (an `Expand`) shares among every context it
// makes. Internal: not installed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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
  // Warnings given once per call, one bit each (see their users).
  std::atomic<std::uint32_t> warnedOnce{0};
};

// Gives `warning` to the options' warning handler, once per call for each
// `bit` (a bit of `CallState::warnedOnce`), and not at all without a
// handler.
inline void warnOnce(CallState* call, const Options* options, std::uint32_t bit, Warning warning) {
  if (options == nullptr || !options->OnWarning) return;
  if (call != nullptr && (call->warnedOnce.fetch_or(bit, std::memory_order_relaxed) & bit) != 0) {
    return;
  }
  options->OnWarning(warning);
}

// Whether the options' `Cancelled` hook asks the call to stop. Asked of the
// hook once in every 1024 polls made on this thread, so that a poll per
// node costs next to nothing.
inline bool cancelRequested(const Options* options) {
  if (options == nullptr || !options->Cancelled) return false;
  thread_local std::uint32_t polls = 0;
  if ((++polls & 1023) != 0) return false;
  return options->Cancelled();
}

// While one lives, loads made on this thread by the library's HTTP loader
// ask the options' `Cancelled` hook between reads, and stop when it says
// so. Scopes nest; the innermost counts.
class LoadCancelScope {
 public:
  explicit LoadCancelScope(const Options* options)
      : saved_(current()), hook_(options && options->Cancelled ? &options->Cancelled : nullptr) {
    current() = hook_ ? hook_ : saved_;
  }
  LoadCancelScope(const LoadCancelScope&) = delete;
  LoadCancelScope& operator=(const LoadCancelScope&) = delete;
  ~LoadCancelScope() { current() = saved_; }

  // The hook loads on this thread answer to; null for none.
  static const std::function<bool()>*& current() noexcept {
    thread_local const std::function<bool()>* hook = nullptr;
    return hook;
  }

 private:
  const std::function<bool()>* saved_;
  const std::function<bool()>* hook_;
};

// Counts one load of `iri` for `call`; the error when the call may not
// load another document, has run out of time or was cancelled.
inline Error admitLoad(CallState& call, const Options* options, const std::string& iri) {
  const std::size_t loads = call.loads.fetch_add(1, std::memory_order_relaxed) + 1;
  if (options == nullptr) return {};
  if (options->Cancelled && options->Cancelled()) return CANCELLED;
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
