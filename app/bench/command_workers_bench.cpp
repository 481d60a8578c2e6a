// The commands that run on worker threads, under a flood and beside a slow camera. Prints
// figures; asserts nothing.
//
//   1. N concurrent set_settings (the real body: settings.json saved, the snapshot built and
//      sent) from 8 sender threads: wall time until the last answer, answers per second,
//      the most threads the process had at once (sampled from /proc/self/task) and the
//      processor time the process used.
//   2. snapshot while listing the cameras takes M ms (a USB camera waking up): how long the
//      calling thread (the main thread in the app) is held, and how long the page waits.
//
//   command_workers_bench [--calls N] [--open-ms M]     (defaults 2000 and 500)
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

#include "app_state.h"
#include "commands/commands.h"
#include "support/fake_shell.h"
#include "support/test_state.h"
#include "zuvo/runtime/settings.h"
#include "zuvo/testing/process_threads.h"

namespace {

using namespace zuvo::app;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

using zuvo::testing::thread_count;

// Adds the whole process's user and system time, summing seconds and microseconds separately.
// Example: user 1 s + 500000 us and system 0 s + 250000 us give 1 + 750000 / 1e6 = 1.75 s. A
// microsecond sum above one million still comes out right, because it is divided rather than
// carried.
double processor_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

using zuvo::testing::load_average;

// Uses fractional milliseconds on the steady clock, so a change of the wall clock during a run
// does not shift the figures.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A one-shot latch: the waiter wakes once done() has been called as many times as the count given.
// The left_ > 0 guard ignores calls past zero, and a count of zero makes wait return true at once.
class Countdown {
 public:
  explicit Countdown(std::size_t count) : left_(count) {}
  void done() {
    std::lock_guard guard(lock_);
    if (left_ > 0 && --left_ == 0) zero_.notify_all();
  }
  bool wait(std::chrono::seconds bound) {
    std::unique_lock guard(lock_);
    // The predicate covers a done() that came before the wait, as well as spurious wakeups. False
    // means the bound ran out with answers still missing.
    return zero_.wait_for(guard, bound, [this] { return left_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable zero_;
  std::size_t left_;
};

void flood(std::size_t calls) {
  zuvo::app::testing::TempFolder data;
  zuvo::app::testing::FakeShell shell;
  std::shared_ptr<AppState> state = zuvo::app::testing::make_test_state(data.path());
  // Listing the cameras answers at once with an empty list, so the flood measures the command body
  // and not a device.
  state->list_cameras = [] { return std::expected<std::vector<zuvo::runtime::CameraInfo>, std::string>{}; };
  shell.register_state(state);
  const CommandBodies bodies = all_command_bodies();
  const json args = {{"settings", json::parse(zuvo::runtime::settings_to_json(zuvo::runtime::default_settings()).dump())}};

  const std::size_t threads_before = thread_count();
  std::atomic<bool> sampling{true};
  std::atomic<std::size_t> most_threads{threads_before};
  // Polls the task count about every millisecond, so a peak shorter than that can be missed. After
  // start only this thread writes most_threads, so the load-then-store cannot lose a larger value.
  std::thread sampler([&] {
    while (sampling.load()) {
      const std::size_t now = thread_count();
      if (now > most_threads.load()) most_threads = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  Countdown answers(calls);
  std::atomic<std::size_t> refused{0};
  const double processor_before = processor_seconds();
  const auto start = Clock::now();
  constexpr std::size_t kSenders = 8;
  std::vector<std::thread> senders;
  for (std::size_t sender = 0; sender < kSenders; ++sender) {
    senders.emplace_back([&, sender] {
      // Calls are dealt round-robin: sender s takes s, s + 8, s + 16 and so on. With 2000 calls
      // each sender sends 250; with 10, senders 0 and 1 send two and the other six send one.
      for (std::size_t call = sender; call < calls; call += kSenders) {
        invoke_command(shell, bodies, "set_settings", args, [&](CommandReply reply) {
          // A refused reply still counts down, so failures cannot keep the wait below from ending.
          if (!reply.ok()) refused.fetch_add(1);
          answers.done();
        });
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  // Taken after the senders have joined, this is the time to hand every call over, which can be
  // far shorter than the time until the last answer.
  const double sent_ms = ms_since(start);
  const bool all = answers.wait(std::chrono::seconds(600));
  const double wall_ms = ms_since(start);
  sampling = false;
  sampler.join();

  std::printf("%zu concurrent set_settings (8 senders, real body):\n", calls);
  std::printf("  all sent after           %8.1f ms\n", sent_ms);
  std::printf("  last answer after        %8.1f ms%s\n", wall_ms, all ? "" : "  (NOT ALL ANSWERED within 600 s)");
  // Divides all calls by the wall time even when some were never answered: 2000 calls in 4000 ms
  // give 500.
  std::printf("  answers per second       %8.0f\n", static_cast<double>(calls) / (wall_ms / 1000.0));
  std::printf("  refused                  %8zu\n", refused.load());
  std::printf("  threads before / most    %4zu / %zu (sender threads: 8, sampler: 1)\n", threads_before,
              most_threads.load());
  std::printf("  processor time           %8.2f s\n", processor_seconds() - processor_before);
}

void slow_camera_snapshot(int open_ms) {
  zuvo::app::testing::TempFolder data;
  zuvo::app::testing::FakeShell shell;
  std::shared_ptr<AppState> state = zuvo::app::testing::make_test_state(data.path());
  state->list_cameras = [open_ms]() -> std::expected<std::vector<zuvo::runtime::CameraInfo>, std::string> {
    std::this_thread::sleep_for(std::chrono::milliseconds(open_ms));
    return std::vector<zuvo::runtime::CameraInfo>{{"usb-Slow-video-index0", "Slow Camera"}};
  };
  shell.register_state(state);
  const CommandBodies bodies = all_command_bodies();
  Countdown reply(1);
  const auto start = Clock::now();
  invoke_command(shell, bodies, "snapshot", json::object(), [&](CommandReply) { reply.done(); });
  // This is the time until invoke_command returned. If the snapshot body runs elsewhere, it stays
  // small while the answer below comes after open_ms or more.
  const double held_ms = ms_since(start);
  reply.wait(std::chrono::seconds(600));
  const double answered_ms = ms_since(start);
  std::printf("snapshot while listing the cameras takes %d ms:\n", open_ms);
  std::printf("  calling thread held      %8.3f ms\n", held_ms);
  std::printf("  page answered after      %8.1f ms\n", answered_ms);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t calls = 2000;
  int open_ms = 500;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "usage: command_workers_bench [--calls N] [--open-ms M]\n"
          "  --calls N    concurrent set_settings calls (default 2000)\n"
          "  --open-ms M  how long the slow camera list takes (default 500)\n"
          "Prints wall time, threads and processor time of the flood, and how long a snapshot\n"
          "holds its calling thread while the camera list is slow. Asserts nothing.\n");
      return 0;
    }
    // A flag with no following value falls through to the unknown-argument branch and exit code 2.
    // A value that is not a number parses as 0 through strtoul or atoi.
    if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
      calls = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--open-ms") == 0 && i + 1 < argc) {
      open_ms = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "unknown argument %s (try --help)\n", argv[i]);
      return 2;
    }
  }
  // Printing the load average before and after lets a reader see whether other work on the machine
  // skewed the figures.
  std::printf("load average at start: %s (%u cores)\n", load_average().c_str(), std::thread::hardware_concurrency());
  flood(calls);
  slow_camera_snapshot(open_ms);
  std::printf("load average at end: %s\n", load_average().c_str());
  return 0;
}
