#include "orvid/detail/deepStack.hpp"

#include <pthread.h>

#include <exception>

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

}  // namespace orvid::detail
