// The bounded worker pool: every job runs once, in the order it came, on at most the
// pool's number of threads, however many arrive at once and from however many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "worker_pool.h"
#include "zuvo/testing/process_threads.h"

namespace zuvo::app {
namespace {

constexpr auto kBound = std::chrono::seconds(60);

using zuvo::testing::thread_count;

bool settles_at_most(std::size_t threads) {
  const auto give_up = std::chrono::steady_clock::now() + kBound;
  while (thread_count() > threads) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A latch the test opens; waiting jobs give up after the bound so a failing test ends.
class Gate {
 public:
  void open() {
    std::lock_guard guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Longer than any wait of the test itself, so a job still holds its worker when the test
  // counts threads; the test always opens in the end.
  bool wait() {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, 3 * kBound, [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Counts finished jobs and lets the test wait for a number of them.
class Tally {
 public:
  void add() {
    std::lock_guard guard(lock_);
    ++done_;
    changed_.notify_all();
  }
  bool wait_for(std::size_t count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, kBound, [&] { return done_ >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t done_ = 0;
};

// Lets held jobs go however the test ends, before the pool joins them.
struct OpenAtEnd {
  Gate& gate;
  ~OpenAtEnd() { gate.open(); }
};

TEST(WorkerPool, ThousandsOfJobsFromManyThreadsAllRunOnceOnAtMostTheBound) {
  constexpr std::size_t kMost = 4;
  constexpr std::size_t kSenders = 8;
  constexpr std::size_t kPerSender = 500;
  Gate gate;
  Tally tally;
  std::vector<std::atomic<int>> runs(kSenders * kPerSender);
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};
  WorkerPool pool("zuvo-test", kMost);  // goes first, joining its jobs while what they use stays
  const OpenAtEnd open_at_end{gate};

  const std::size_t before = thread_count();
  std::vector<std::thread> senders;
  for (std::size_t sender = 0; sender < kSenders; ++sender) {
    senders.emplace_back([&, sender] {
      for (std::size_t i = 0; i < kPerSender; ++i) {
        const std::size_t job = sender * kPerSender + i;
        EXPECT_TRUE(pool.submit([&, job] {
          const int now = running.fetch_add(1) + 1;
          int seen = most_running.load();
          while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
          }
          gate.wait();
          runs[job].fetch_add(1);
          running.fetch_sub(1);
          tally.add();
        }));
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  // Every job is in and the first ones hold their workers: once the ended senders have left
  // the task list, the process has at most the bound more threads than before.
  EXPECT_TRUE(settles_at_most(before + kMost)) << thread_count() << " threads, " << before << " before";
  EXPECT_LE(pool.threads(), kMost);
  EXPECT_GE(pool.queued(), kSenders * kPerSender - kMost);

  gate.open();
  ASSERT_TRUE(tally.wait_for(runs.size()));
  EXPECT_LE(most_running.load(), static_cast<int>(kMost));
  for (std::size_t job = 0; job < runs.size(); ++job) EXPECT_EQ(runs[job].load(), 1) << job;
  EXPECT_LE(pool.threads(), kMost);
  EXPECT_EQ(pool.queued(), 0u);
}

// With all workers but one held by long jobs, the free one takes the queue strictly from
// the front: the order in which the quick jobs run is the order in which they were sent.
TEST(WorkerPool, TakesJobsInTheOrderTheyCameWhileLongJobsHoldTheOtherWorkers) {
  for (const std::size_t most : {std::size_t{1}, std::size_t{4}}) {
    Gate release_long;
    Tally long_started;
    Tally done;
    std::mutex order_lock;
    std::vector<std::size_t> order;
    WorkerPool pool("zuvo-test", most);
    const OpenAtEnd open_at_end{release_long};
    for (std::size_t i = 0; i + 1 < most; ++i) {
      pool.submit([&] {
        long_started.add();
        release_long.wait();
        done.add();
      });
    }
    ASSERT_TRUE(long_started.wait_for(most - 1));
    constexpr std::size_t kQuick = 2000;
    for (std::size_t i = 0; i < kQuick; ++i) {
      pool.submit([&, i] {
        {
          std::lock_guard guard(order_lock);
          order.push_back(i);
        }
        done.add();
      });
    }
    ASSERT_TRUE(done.wait_for(kQuick)) << most;
    {
      std::lock_guard guard(order_lock);
      ASSERT_EQ(order.size(), kQuick);
      for (std::size_t i = 0; i < kQuick; ++i) ASSERT_EQ(order[i], i) << "workers " << most;
    }
    release_long.open();
    ASSERT_TRUE(done.wait_for(kQuick + most - 1));
  }
}

// The exit waits for the pool with a bound: a running or queued job keeps it busy until the
// job ends, and a bound that runs out says so instead of waiting on.
TEST(WorkerPool, IsIdleOnlyWhenNothingIsQueuedOrRunning) {
  WorkerPool pool("zuvo-test", 1);
  EXPECT_TRUE(pool.wait_until_idle(std::chrono::milliseconds(0)));
  Gate gate;
  const OpenAtEnd open_at_end{gate};
  Tally done;
  pool.submit([&] { gate.wait(); });
  pool.submit([&] { done.add(); });
  EXPECT_FALSE(pool.wait_until_idle(std::chrono::milliseconds(50)));
  gate.open();
  EXPECT_TRUE(pool.wait_until_idle(kBound));
  EXPECT_TRUE(done.wait_for(1));
}

TEST(WorkerPool, AFailingJobEndsOnlyItselfAndClosingRunsWhatIsQueued) {
  Tally done;
  {
    WorkerPool pool("zuvo-test", 1);
    Gate gate;
    pool.submit([&] { gate.wait(); });
    pool.submit([] { throw std::runtime_error("boom"); });
    pool.submit([] { throw 7; });
    for (int i = 0; i < 10; ++i) pool.submit([&] { done.add(); });
    gate.open();
  }  // the destructor waits for the queue
  EXPECT_TRUE(done.wait_for(10));
}

}  // namespace
}  // namespace zuvo::app
