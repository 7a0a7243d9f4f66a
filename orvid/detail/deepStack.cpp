/*
 * Runs a callable on a pthread, whose attributes can set the stack size, and measures nesting with
 * a heap-held list instead of recursion. The caller blocks in the join, so the Task on its stack
 * outlives the thread. An exception crosses back through that Task.
 */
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
