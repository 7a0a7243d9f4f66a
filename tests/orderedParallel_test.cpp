#include "orvid/detail/orderedParallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// An allocation hook: while `failAllocations` is set on a thread, every
// allocation made on that thread fails. Other threads are not affected.
namespace {
thread_local bool failAllocations = false;
}  // namespace

// The replacements pair malloc with free, which the compiler cannot see
// through operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (failAllocations) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;  // NOLINT
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }               // NOLINT
void operator delete(void* p, std::size_t) noexcept { std::free(p); }  // NOLINT
#pragma GCC diagnostic pop

namespace orvid::detail {
namespace {

using Settings = OrderedParallelSettings;

// Every outcome comes to the caller once, in input order, on its thread,
// whatever the threads, blocks and window.
TEST(OrderedParallel, DeliversEveryOutcomeInOrder) {
  struct Case {
    std::size_t count;
    Settings settings;
  };
  const Case cases[] = {
      {0, {4, 8, 0}},    {1, {4, 8, 0}},    {7, {1, 1, 0}},     {7, {8, 1, 0}},
      {1000, {2, 1, 0}}, {1000, {4, 3, 2}}, {1000, {8, 64, 0}}, {1000, {3, 1000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.settings.threads) +
                 " threads, blocks of " + std::to_string(c.settings.blockSize));
    const auto caller = std::this_thread::get_id();
    std::atomic<std::size_t> offThread{0};
    std::vector<std::size_t> got;
    bool deliveredElsewhere = false;
    runOrdered<std::string>(
        c.count, c.settings,
        [&](std::size_t i) {
          if (std::this_thread::get_id() != caller) ++offThread;
          return std::to_string(i * 7);
        },
        [&](std::size_t i, std::string&& outcome) {
          if (std::this_thread::get_id() != caller) deliveredElsewhere = true;
          EXPECT_EQ(outcome, std::to_string(i * 7));
          got.push_back(i);
          return true;
        });
    ASSERT_EQ(got.size(), c.count);
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i);
    EXPECT_FALSE(deliveredElsewhere);
    // With more than one block and thread, the work ran on the workers.
    const std::size_t blocks = (c.count + c.settings.blockSize - 1) / c.settings.blockSize;
    if (c.settings.threads > 1 && blocks > 1) {
      EXPECT_EQ(offThread.load(), c.count);
    }
  }
}

// The run stops at the first false from `deliver`: nothing after it is
// delivered, and the workers stop soon after.
TEST(OrderedParallel, StopsWhenDeliverSaysSo) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::atomic<std::size_t> worked{0};
    std::vector<std::size_t> got;
    runOrdered<std::size_t>(
        100000, {threads, 16, 4},
        [&](std::size_t i) {
          ++worked;
          return i;
        },
        [&](std::size_t i, std::size_t&&) {
          got.push_back(i);
          return i < 99;
        });
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got.back(), 99u);
    // The window bounds the work done past the stop.
    EXPECT_LE(worked.load(), 100u + 16u * (4u + 1u + threads));
  }
}

// A failure in `work` is rethrown when its turn comes, so of two failures
// the earlier in input order wins, after everything before it arrived.
TEST(OrderedParallel, FirstFailureInInputOrderWins) {
  for (unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    std::vector<std::size_t> got;
    try {
      runOrdered<std::size_t>(
          2000, {threads, 7, 0},
          [&](std::size_t i) -> std::size_t {
            // The later failure is reached first on the workers.
            if (i == 1500) throw std::runtime_error("late");
            if (i == 300) {
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
              throw std::runtime_error("early");
            }
            return i;
          },
          [&](std::size_t i, std::size_t&&) {
            got.push_back(i);
            return true;
          });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "early");
    }
    ASSERT_EQ(got.size(), 300u);
    EXPECT_EQ(got.back(), 299u);
  }
}

// Running out of memory on the calling thread while it delivers ends the
// run with that exception, and only once every worker has stopped.
TEST(OrderedParallel, OutOfMemoryWhileDeliveringStopsEveryThread) {
  std::atomic<int> inWork{0};
  std::atomic<std::size_t> worked{0};
  std::vector<std::string> kept;
  kept.reserve(16);
  bool threw = false;
  try {
    runOrdered<std::string>(
        1000000, {4, 8, 0},
        [&](std::size_t i) {
          ++inWork;
          ++worked;
          std::string text(100, static_cast<char>('a' + i % 26));
          --inWork;
          return text;
        },
        [&](std::size_t i, std::string&& outcome) {
          if (i == 10) failAllocations = true;
          kept.push_back(outcome);  // a copy: allocates, and fails from item 10 on
          return true;
        });
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  failAllocations = false;
  EXPECT_TRUE(threw);
  EXPECT_EQ(kept.size(), 10u);
  // Every worker was joined before the exception left the call: none is in
  // `work`, and none starts another item.
  EXPECT_EQ(inWork.load(), 0);
  const std::size_t after = worked.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(worked.load(), after);
  EXPECT_LT(after, 1000000u);
}

// Outcomes waiting for the caller are bounded by the window, however far
// the workers could run ahead of a slow caller.
TEST(OrderedParallel, WindowBoundsTheOutcomesHeld) {
  static std::atomic<long> alive{0};
  static std::atomic<long> peak{0};
  struct Counted {
    Counted() {
      const long now = ++alive;
      long seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
    }
    Counted(Counted&& other) noexcept : Counted() { (void)other; }
    Counted& operator=(Counted&&) noexcept = default;
    Counted(const Counted&) = delete;
    ~Counted() { --alive; }
  };
  alive = 0;
  peak = 0;
  const Settings settings{4, 5, 3};
  runOrdered<Counted>(
      400, settings, [](std::size_t) { return Counted(); },
      [](std::size_t, Counted&&) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return true;
      });
  EXPECT_EQ(alive.load(), 0);
  // The window's blocks, the block being handed over, and one outcome per
  // worker on its way into its block.
  EXPECT_LE(peak.load(),
            static_cast<long>((settings.window + 1) * settings.blockSize + settings.threads));
  EXPECT_GT(peak.load(), static_cast<long>(settings.blockSize));
}

}  // namespace
}  // namespace orvid::detail
