// A fixed bound on the threads that work from the pages may start: jobs queue in the order
// they are submitted and at most `most_workers` threads take them from the front, one job
// at a time each. No job is dropped: a job waits for a free worker however long the queue.
//
// Workers start when a job finds none idle (never more than the bound) and then stay,
// asleep on a condition variable while the queue is empty. The command dispatch keeps two
// pools (commands.cpp) and the preview scheme one (preview_scheme_gtk.cpp); they live as
// long as the process. A job's exception is caught and logged on its worker.
//
// Example: WorkerPool pool("zuvo-command", 4); pool.submit([] { ... });  // true: queued
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuvo::app {

class WorkerPool {
 public:
  // `name` names the threads (at most 15 bytes shows); `most_workers` is at least 1.
  WorkerPool(std::string name, std::size_t most_workers);
  // Waits until every queued job has run, then joins the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job. False, without queueing it, only when no worker exists and none can be
  // started (the system refuses threads); the caller then answers for the job itself.
  bool submit(std::function<void()> job);

  // The workers started so far (never above the bound) and the jobs waiting for one.
  std::size_t threads() const;
  std::size_t queued() const;

  // Waits at most `bound` until no job is queued or running; true when none is. The exit
  // uses it so that work a page asked for (a settings change) ends before the final save.
  bool wait_until_idle(std::chrono::milliseconds bound);

 private:
  void work();

  const std::string name_;
  const std::size_t most_workers_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool closing_ = false;
};

}  // namespace zuvo::app
