// The threads behind the commands that do not run on the main thread: a page that sends
// thousands of them at once gets every answer, in the order it asked, and the app starts no
// more than the workers' bound of threads for them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

#include "app_state.h"
#include "commands/commands.h"
#include "support/fake_shell.h"
#include "support/test_state.h"
#include "zuvo/testing/process_threads.h"

namespace zuvo::app {
namespace {

using nlohmann::json;
using testing::FakeShell;

constexpr auto kBound = std::chrono::seconds(60);

using zuvo::testing::thread_count;

// What the test waits on: a count that bodies raise, and a latch the test opens.
class Board {
 public:
  void open() {
    std::lock_guard guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Longer than any wait of the test itself, so that a body still holds its thread when the
  // test counts threads, whatever the machine's speed; the test always opens in the end.
  void wait_open() {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, 3 * kBound, [this] { return open_; });
  }
  void count(std::size_t what = 1) {
    std::lock_guard guard(lock_);
    counted_ += what;
    changed_.notify_all();
  }
  bool wait_count(std::size_t count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, kBound, [&] { return counted_ >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  std::size_t counted_ = 0;
};

bool threads_settle_at_most(std::size_t threads) {
  const auto give_up = std::chrono::steady_clock::now() + kBound;
  while (thread_count() > threads) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Lets held bodies go however the test ends.
struct OpenAtEnd {
  Board& board;
  ~OpenAtEnd() { board.open(); }
};

class CommandWorkers : public ::testing::Test {
 protected:
  void SetUp() override { shell_.register_state(testing::make_test_state(data_.path())); }

  testing::TempFolder data_;
  FakeShell shell_;
};

TEST_F(CommandWorkers, FiveThousandConcurrentCallsAllGetTheirAnswerOnABoundedNumberOfThreads) {
  constexpr std::size_t kSenders = 5;
  constexpr std::size_t kPerSender = 1000;
  // Shared with the workers, which outlive the test.
  struct Flood {
    Board board;
    Board replies;
    std::vector<std::atomic<int>> answers = std::vector<std::atomic<int>>(kSenders * kPerSender);
    std::vector<std::atomic<bool>> answered_right = std::vector<std::atomic<bool>>(kSenders * kPerSender);
  };
  const auto flood = std::make_shared<Flood>();
  const OpenAtEnd open_at_end{flood->board};
  CommandBodies bodies;
  // Each body holds its worker until every call is in, so an unbounded dispatch would have
  // one thread per call alive at the check.
  for (const char* name : {"set_settings", "stop_measuring", "open_settings_window"}) {
    bodies.add(name, [flood, name](CommandCall&) {
      flood->board.wait_open();
      return CommandReply::value(json(name));
    });
  }
  const json settings_args = {{"settings", json::object()}};

  const std::size_t before = thread_count();
  std::vector<std::thread> senders;
  for (std::size_t sender = 0; sender < kSenders; ++sender) {
    senders.emplace_back([&, sender] {
      for (std::size_t i = 0; i < kPerSender; ++i) {
        const std::size_t call = sender * kPerSender + i;
        const char* name = call % 3 == 0 ? "set_settings" : call % 3 == 1 ? "stop_measuring" : "open_settings_window";
        invoke_command(shell_, bodies, name, call % 3 == 0 ? settings_args : json::object(),
                       [flood, call, name](CommandReply reply) {
                         flood->answered_right[call] = reply.ok() && reply.text() == json(name).dump();
                         flood->answers[call].fetch_add(1);
                         flood->replies.count();
                       });
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_TRUE(threads_settle_at_most(before + kMostCommandWorkers + kMostMeasuringWorkers))
      << thread_count() << " threads, " << before << " before the calls";

  flood->board.open();
  ASSERT_TRUE(flood->replies.wait_count(flood->answers.size()));
  for (std::size_t call = 0; call < flood->answers.size(); ++call) {
    EXPECT_EQ(flood->answers[call].load(), 1) << call;
    EXPECT_TRUE(flood->answered_right[call].load()) << call;
  }
}

// One worker of each kind stays free while long calls hold the others: the free one
// answers the queued calls strictly in the order they were made.
TEST_F(CommandWorkers, QueuedCallsAreAnsweredInTheOrderTheyCame) {
  struct Lane {
    const char* command;
    json args;
    std::size_t workers;
  };
  for (const Lane& lane : {Lane{"set_settings", {{"settings", json::object()}}, kMostMeasuringWorkers},
                           Lane{"open_settings_window", json::object(), kMostCommandWorkers}}) {
    const std::size_t long_calls = lane.workers - 1;
    // Shared with the workers, which outlive the test.
    struct Queue {
      Board long_bodies;
      Board answered;
      std::atomic<std::size_t> started{0};
      std::mutex order_lock;
      std::vector<std::size_t> order;
    };
    const auto queue = std::make_shared<Queue>();
    const OpenAtEnd open_at_end{queue->long_bodies};
    CommandBodies bodies;
    bodies.add(lane.command, [queue, long_calls](CommandCall&) {
      if (queue->started.fetch_add(1) < long_calls) {
        queue->long_bodies.count();
        queue->long_bodies.wait_open();
      }
      return CommandReply::null();
    });
    for (std::size_t i = 0; i < long_calls; ++i) {
      invoke_command(shell_, bodies, lane.command, lane.args, [queue](CommandReply) { queue->answered.count(); });
    }
    ASSERT_TRUE(queue->long_bodies.wait_count(long_calls)) << lane.command;

    constexpr std::size_t kQuick = 1000;
    for (std::size_t i = 0; i < kQuick; ++i) {
      invoke_command(shell_, bodies, lane.command, lane.args, [queue, i](CommandReply) {
        {
          std::lock_guard guard(queue->order_lock);
          queue->order.push_back(i);
        }
        queue->answered.count();
      });
    }
    ASSERT_TRUE(queue->answered.wait_count(kQuick)) << lane.command;
    {
      std::lock_guard guard(queue->order_lock);
      ASSERT_EQ(queue->order.size(), kQuick);
      for (std::size_t i = 0; i < kQuick; ++i) ASSERT_EQ(queue->order[i], i) << lane.command;
    }
    queue->long_bodies.open();
    ASSERT_TRUE(queue->answered.wait_count(kQuick + long_calls));
  }
}

// Listing the cameras opens every device, which a USB camera can make slow: the snapshot
// must not do it on the thread that delivers the call (the main thread, which draws every
// window). The fake list blocks until the test lets it go, so a listing on the calling
// thread would keep invoke_command from returning.
TEST_F(CommandWorkers, TheSnapshotListsTheCamerasOffTheCallingThread) {
  const std::shared_ptr<AppState> state = shell_.state();
  // Shared with the worker, which outlives the test.
  struct Seen {
    Board listing;
    Board replied;
    std::mutex lock;
    std::optional<std::thread::id> listed_on;
    std::optional<CommandReply> reply;
  };
  const auto seen = std::make_shared<Seen>();
  const OpenAtEnd open_at_end{seen->listing};
  state->list_cameras = [seen]() -> std::expected<std::vector<runtime::CameraInfo>, std::string> {
    {
      std::lock_guard guard(seen->lock);
      seen->listed_on = std::this_thread::get_id();
    }
    seen->listing.count();
    seen->listing.wait_open();
    return std::vector<runtime::CameraInfo>{{"usb-Slow_Camera-video-index0", "Slow Camera"}};
  };
  const CommandBodies bodies = all_command_bodies();
  ASSERT_TRUE(invoke_command(shell_, bodies, "snapshot", json::object(), [seen](CommandReply answer) {
    {
      std::lock_guard guard(seen->lock);
      seen->reply = std::move(answer);
    }
    seen->replied.count();
  }));
  ASSERT_TRUE(seen->listing.wait_count(1));
  {
    std::lock_guard guard(seen->lock);
    EXPECT_NE(seen->listed_on, std::this_thread::get_id());
  }
  seen->listing.open();
  ASSERT_TRUE(seen->replied.wait_count(1));
  std::lock_guard guard(seen->lock);
  ASSERT_TRUE(seen->reply->ok()) << seen->reply->text();
  EXPECT_EQ(json::parse(seen->reply->text())["cameras"],
            json::parse(R"([{"id": "usb-Slow_Camera-video-index0", "label": "Slow Camera"}])"));
}

}  // namespace
}  // namespace zuvo::app
