// Running independent pieces of work on several threads and handing the
// outcomes over in input order. Internal: not installed.
//
// Used wherever many items are processed side by side but must come out as
// if processed one after another: the items of a large document, the lines
// of a newline-delimited stream.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace orvid::detail {

struct OrderedParallelSettings {
  // Worker threads; 1 or fewer runs everything on the calling thread.
  unsigned threads = 1;
  // Consecutive items a worker takes at once. Larger blocks mean fewer
  // hand-offs between threads; smaller ones, less waiting for a slow item.
  std::size_t blockSize = 1;
  // Blocks done or in progress ahead of the one being handed over; bounds
  // the outcomes held at once. 0: four per thread.
  std::size_t window = 0;
  // Called on the calling thread about every 100 ms while it waits for the
  // workers (to notice an interrupt, say); false stops the run as a
  // `deliver` returning false does.
  std::function<bool()> waiting{};
};

// Calls `work(i)` for every i in [0, count) and hands each outcome to
// `deliver(i, outcome)` on the calling thread, in order of i, exactly as
//
//   for (i = 0; i < count; ++i) if (!deliver(i, work(i))) break;
//
// would, but with `work` running on `settings.threads` threads of its own,
// which call it side by side (it must be safe for that). `work` returns a
// `T`; `deliver` returns false to stop the run, after which no further
// outcome is delivered and the workers stop at their next item.
//
// The first failure in input order wins: an exception thrown by `work(i)`
// is rethrown from this call when item i's turn to be delivered comes,
// after every earlier item was delivered, and an exception thrown by
// `deliver` stops the run and is rethrown. Every worker has been joined
// when this call returns or throws. When the system refuses threads, the
// run goes on with those it gave, on the calling thread when it gave none.
template <class T, class Work, class Deliver>
void runOrdered(std::size_t count, const OrderedParallelSettings& settings, Work&& work,
                Deliver&& deliver) {
  const std::size_t blockSize = std::max<std::size_t>(settings.blockSize, 1);
  const std::size_t blocks = count / blockSize + (count % blockSize != 0 ? 1 : 0);
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(settings.threads, blocks));
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!deliver(i, work(i))) return;
    }
    return;
  }

  // The outcomes of one block, up to its first failure.
  struct Slot {
    std::vector<T> outcomes;
    std::exception_ptr failure;  // thrown by the item after the last outcome
    bool done = false;
  };
  std::vector<Slot> slots(
      std::min(blocks, settings.window != 0 ? settings.window : std::size_t{4} * threads));

  // Each side is woken only when the other has something for it: the
  // caller when the block it waits for is done, one worker when a slot of
  // the window comes free.
  std::mutex mutex;
  std::condition_variable blockDone;
  std::condition_variable windowOpen;
  std::size_t next = 0;     // the next block a worker takes
  std::size_t handed = 0;   // blocks the caller has taken out of their slots
  std::size_t awaited = 0;  // the block the caller waits for
  bool callerWaiting = false;
  std::size_t workersWaiting = 0;
  bool stopped = false;
  std::atomic<bool> stopping{false};  // read between items, without the lock

  auto runWorker = [&] {
    for (;;) {
      std::size_t b;
      {
        std::unique_lock lock(mutex);
        auto ready = [&] { return stopped || next >= blocks || next < handed + slots.size(); };
        if (!ready()) {
          ++workersWaiting;
          windowOpen.wait(lock, ready);
          --workersWaiting;
        }
        if (stopped || next >= blocks) return;
        b = next++;
      }
      Slot slot;
      const std::size_t begin = b * blockSize;
      const std::size_t end = std::min(count, begin + blockSize);
      try {
        slot.outcomes.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
          if (stopping.load(std::memory_order_relaxed)) break;
          slot.outcomes.push_back(work(i));
        }
      } catch (...) {
        slot.failure = std::current_exception();
      }
      slot.done = true;
      bool wake;
      {
        std::lock_guard lock(mutex);
        slots[b % slots.size()] = std::move(slot);
        wake = callerWaiting && awaited == b;
      }
      if (wake) blockDone.notify_one();
    }
  };

  // Stops the workers and joins them however this function is left.
  struct Workers {
    std::vector<std::thread> threads;
    std::mutex& mutex;
    std::condition_variable& windowOpen;
    bool& stopped;
    std::atomic<bool>& stopping;
    ~Workers() {
      stopping.store(true, std::memory_order_relaxed);
      {
        std::lock_guard lock(mutex);
        stopped = true;
      }
      windowOpen.notify_all();
      for (std::thread& thread : threads) thread.join();
    }
  } workers{{}, mutex, windowOpen, stopped, stopping};
  workers.threads.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    try {
      workers.threads.emplace_back(runWorker);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (workers.threads.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!deliver(i, work(i))) return;
    }
    return;
  }

  for (std::size_t b = 0; b < blocks; ++b) {
    Slot slot;
    bool wake;
    {
      std::unique_lock lock(mutex);
      Slot& waiting = slots[b % slots.size()];
      if (!waiting.done) {
        awaited = b;
        callerWaiting = true;
        if (settings.waiting) {
          while (!blockDone.wait_for(lock, std::chrono::milliseconds(100),
                                     [&] { return waiting.done; })) {
            lock.unlock();
            const bool goOn = settings.waiting();
            lock.lock();
            if (!goOn) {
              callerWaiting = false;
              return;
            }
          }
        } else {
          blockDone.wait(lock, [&] { return waiting.done; });
        }
        callerWaiting = false;
      }
      slot.outcomes = std::move(waiting.outcomes);
      slot.failure = std::exchange(waiting.failure, nullptr);
      waiting.done = false;
      ++handed;
      wake = workersWaiting > 0;
    }
    if (wake) windowOpen.notify_one();
    const std::size_t begin = b * blockSize;
    for (std::size_t k = 0; k < slot.outcomes.size(); ++k) {
      if (!deliver(begin + k, std::move(slot.outcomes[k]))) return;
    }
    if (slot.failure) std::rethrow_exception(slot.failure);
  }
}

}  // namespace orvid::detail
