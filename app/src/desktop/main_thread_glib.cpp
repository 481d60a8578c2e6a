#include "desktop/main_thread_glib.h"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zuvo/core/diagnostics.h"

namespace zuvo::app {
namespace {

// One idle callback drains everything queued so far, so a burst of events costs one wake-up
// of the loop, and the order of posting is the order of running.
struct MainQueue {
  std::atomic<std::thread::id> main_thread;
  std::mutex lock;
  std::deque<std::function<void()>> work;
  bool drain_scheduled = false;
};

MainQueue& main_queue() {
  // Never destroyed: detached threads may post while the process ends.
  static MainQueue* const queue = new MainQueue();
  return *queue;
}

void run_guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& error) {
    core::log_diagnostic(std::string("main thread: ") + error.what());
  } catch (...) {
    core::log_diagnostic("main thread: unexpected failure");
  }
}

gboolean drain(gpointer) {
  MainQueue& queue = main_queue();
  std::deque<std::function<void()>> work;
  {
    std::lock_guard guard(queue.lock);
    work.swap(queue.work);
    queue.drain_scheduled = false;
  }
  for (const auto& item : work) run_guarded(item);
  return G_SOURCE_REMOVE;
}

}  // namespace

void claim_main_thread() { main_queue().main_thread.store(std::this_thread::get_id()); }

bool on_main_thread() { return main_queue().main_thread.load() == std::this_thread::get_id(); }

bool post_to_main_thread(std::function<void()> work) {
  MainQueue& queue = main_queue();
  bool schedule = false;
  {
    std::lock_guard guard(queue.lock);
    queue.work.push_back(std::move(work));
    schedule = !queue.drain_scheduled;
    queue.drain_scheduled = true;
  }
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  return true;
}

bool dispatch_to_main_thread(std::function<void()> work, std::optional<std::chrono::milliseconds> wait) {
  if (on_main_thread()) {
    run_guarded(work);
    return true;
  }
  if (!wait) return post_to_main_thread(std::move(work));
  struct Done {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  post_to_main_thread([work = std::move(work), done] {
    // Marked done even when the work throws, so the caller stops waiting at once.
    struct Mark {
      Done& done;
      ~Mark() {
        {
          std::lock_guard guard(done.lock);
          done.done = true;
        }
        done.changed.notify_all();
      }
    } mark{*done};
    work();
  });
  std::unique_lock guard(done->lock);
  return done->changed.wait_for(guard, *wait, [&] { return done->done; });
}

}  // namespace zuvo::app
