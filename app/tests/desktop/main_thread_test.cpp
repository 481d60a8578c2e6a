// The main-thread queue over a plain GLib loop: no display needed.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "desktop/main_thread_glib.h"

namespace zuvo::app {
namespace {

constexpr auto kBound = std::chrono::seconds(60);

// Turns the default main context, as the GTK loop would, until `done` or the bound.
template <typename Done>
bool turn_loop_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class MainThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { claim_main_thread(); }
};

TEST_F(MainThreadTest, WorkFromManyThreadsRunsOnTheMainThreadOncePerItemInPostingOrder) {
  constexpr int kThreads = 3;
  constexpr int kItems = 200;
  std::mutex lock;
  std::map<int, std::vector<int>> ran;  // poster -> items, as they ran
  std::atomic<int> off_main{0};
  std::vector<std::thread> posters;
  for (int poster = 0; poster < kThreads; ++poster) {
    posters.emplace_back([&, poster] {
      EXPECT_FALSE(on_main_thread());
      for (int item = 0; item < kItems; ++item) {
        // Both forms queue from here; a throwing item stops nothing after it.
        auto work = [&, poster, item] {
          if (!on_main_thread()) ++off_main;
          {
            std::lock_guard guard(lock);
            ran[poster].push_back(item);
          }
          if (item % 50 == 0) throw std::runtime_error("one item fails");
        };
        EXPECT_TRUE(item % 2 == 0 ? post_to_main_thread(work) : dispatch_to_main_thread(work));
      }
    });
  }
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(turn_loop_until([&] {
    std::lock_guard guard(lock);
    std::size_t total = 0;
    for (const auto& [poster, items] : ran) total += items.size();
    return total == kThreads * kItems;
  }));
  EXPECT_EQ(off_main.load(), 0);
  for (int poster = 0; poster < kThreads; ++poster) {
    std::vector<int> expected(kItems);
    for (int item = 0; item < kItems; ++item) expected[item] = item;
    EXPECT_EQ(ran[poster], expected) << "poster " << poster;
  }
}

TEST_F(MainThreadTest, DispatchRunsAtOnceOnTheMainThreadAndWaitsOnlyWhereAsked) {
  bool ran_inline = false;
  EXPECT_TRUE(dispatch_to_main_thread([&] { ran_inline = true; }));
  EXPECT_TRUE(ran_inline) << "on the main thread the work runs before dispatch returns";
  EXPECT_TRUE(dispatch_to_main_thread([] { throw std::runtime_error("caught"); }, std::chrono::milliseconds(1)));

  // Elsewhere, with a wait: done once the loop has turned.
  std::atomic<bool> waited{false};
  std::atomic<bool> ran_on_main{false};
  std::thread caller([&] {
    waited = dispatch_to_main_thread([&] { ran_on_main = on_main_thread(); }, kBound);
  });
  EXPECT_TRUE(turn_loop_until([&] { return ran_on_main.load(); }));
  caller.join();
  EXPECT_TRUE(waited.load());

  // A loop that does not turn: the caller gives up after its bound, and the work still runs
  // later, once.
  auto late = std::make_shared<std::atomic<int>>(0);
  std::atomic<bool> gave_up{false};
  std::thread impatient([&] {
    gave_up = !dispatch_to_main_thread([late] { ++*late; }, std::chrono::milliseconds(20));
  });
  impatient.join();
  EXPECT_TRUE(gave_up.load());
  EXPECT_EQ(late->load(), 0);
  EXPECT_TRUE(turn_loop_until([&] { return late->load() == 1; }));

  // A throwing work item still ends the caller's wait.
  std::atomic<bool> answered{false};
  std::thread thrower([&] {
    (void)dispatch_to_main_thread([] { throw 1; }, kBound);
    answered = true;
  });
  EXPECT_TRUE(turn_loop_until([&] { return answered.load(); }));
  thrower.join();
}

}  // namespace
}  // namespace zuvo::app
