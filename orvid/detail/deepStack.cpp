#include "orvid/detail/deepStack.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace orvid::detail {
namespace {

struct Task {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* runTask(void* argument) {
  auto* task = static_cast<Task*>(argument);
  try {
    (*task->work)();
  } catch (...) {
    // An exception escaping a thread's start routine would end the process, so it is stored for
    // the caller.
    task->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

bool runOnDeepStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  Task task{&work, nullptr};
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, kDeepStackBytes) == 0 &&
                       pthread_create(&thread, &attributes, &runTask, &task) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  pthread_join(thread, nullptr);
  if (task.failure) std::rethrow_exception(task.failure);
  return true;
}

namespace {

// The lowest address of the calling thread's stack, looked up once per
// thread (for the main thread the lookup reads the process's memory map);
// null when the system does not say.
const char* stackLimit() noexcept {
  thread_local const char* limit = [] {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
      return static_cast<const char*>(nullptr);
    void* low = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    return known ? static_cast<const char*>(low) : nullptr;
  }();
  return limit;
}

// What is kept back on any stack for the frames below a walk and the
// calls its levels make (the loader, the allocator, the JSON writer).
constexpr std::size_t kStackReserve = std::size_t{24} << 10;

}  // namespace

// Frames built with AddressSanitizer are several times larger: their
// locals sit between guard zones.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kFrameGrowth = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kFrameGrowth = 4;
#else
constexpr std::size_t kFrameGrowth = 1;
#endif
#else
constexpr std::size_t kFrameGrowth = 1;
#endif

std::size_t shallowDepth(std::size_t usual, std::size_t bytesPerLevel) noexcept {
  const char* limit = stackLimit();
  if (limit == nullptr || bytesPerLevel == 0) return usual;
  bytesPerLevel *= kFrameGrowth;
  const std::size_t reserve = kStackReserve * kFrameGrowth;
  const char here = 0;
  const char* at = &here;
  const std::size_t room = at > limit ? static_cast<std::size_t>(at - limit) : 0;
  if (room <= reserve + bytesPerLevel) return 1;
  return std::max<std::size_t>(1, std::min(usual, (room - reserve) / bytesPerLevel));
}

// The deepest level of `value` (an array or object counts one), looked
// at no further than `limit`.
std::size_t depthOf(const Value& value, std::size_t limit) {
  std::vector<std::pair<const Value*, std::size_t>> pending{{&value, 0}};
  std::size_t deepest = 0;
  while (!pending.empty()) {
    auto [at, depth] = pending.back();
    pending.pop_back();
    // `depth` counts the containers around `at`. With limit 1, [[1]] stops at the inner array and
    // gives 1, as [1] does, so a result equal to `limit` means that deep or deeper.
    if (depth >= limit) return depth;
    if (const Array* items = at->asArray(); items && *items) {
      deepest = std::max(deepest, depth + 1);
      for (const Value& item : **items) {
        if (item.isArray() || item.isObject()) pending.emplace_back(&item, depth + 1);
      }
    } else if (const Object* object = at->asObject(); object && *object) {
      deepest = std::max(deepest, depth + 1);
      for (const auto& entry : **object) {
        if (entry.value.isArray() || entry.value.isObject()) {
          pending.emplace_back(&entry.value, depth + 1);
        }
      }
    }
  }
  return deepest;
}

}  // namespace orvid::detail
