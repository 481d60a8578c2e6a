/*
 * Runs submitted jobs in order on a growing set of threads. One mutex guards the queue, the thread
 * list, and the idle and running counts. submit queues a job, and starts a worker when queued jobs
 * outnumber idle workers. work takes jobs from the front of the queue. wait_until_idle and the
 * destructor wait on the counts and the closing flag.
 */
#include "worker_pool.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "zuvo/core/diagnostics.h"
#include "zuvo/runtime/detached_thread.h"

namespace zuvo::app {

WorkerPool::WorkerPool(std::string name, std::size_t most_workers)
    : name_(std::move(name)), most_workers_(std::max<std::size_t>(most_workers, 1)) {}

WorkerPool::~WorkerPool() {
  std::vector<std::thread> workers;
  {
    std::lock_guard guard(lock_);
    closing_ = true;
    // The thread list is swapped out under the lock so the joins run without it. A worker leaves
    // only once the queue is empty, so queued jobs still run first.
    workers.swap(workers_);
  }
  wake_.notify_all();
  for (std::thread& worker : workers) worker.join();
}

bool WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard guard(lock_);
    jobs_.push_back(std::move(job));
    // For example, with two idle workers, a third queued job starts another worker if the bound
    // allows.
    if (!closing_ && jobs_.size() > idle_ && workers_.size() < most_workers_) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error& error) {
        core::log_diagnostic(name_ + ": no further worker thread: " + error.what());
        // While other workers exist, the job stays queued and submit reports it as accepted.
        if (workers_.empty()) {
          jobs_.pop_back();
          return false;
        }
      }
    }
  }
  wake_.notify_one();
  return true;
}

std::size_t WorkerPool::threads() const {
  std::lock_guard guard(lock_);
  return workers_.size();
}

std::size_t WorkerPool::queued() const {
  std::lock_guard guard(lock_);
  return jobs_.size();
}

bool WorkerPool::wait_until_idle(std::chrono::milliseconds bound) {
  std::unique_lock guard(lock_);
  return idle_wake_.wait_for(guard, bound, [this] { return jobs_.empty() && running_ == 0; });
}

void WorkerPool::work() {
  runtime::name_this_thread(name_);
  std::unique_lock guard(lock_);
  for (;;) {
    // idle_ counts the workers inside this wait, which is the number submit compares the queue
    // length against.
    ++idle_;
    wake_.wait(guard, [this] { return closing_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // closing, and nothing left to run
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    guard.unlock();
    try {
      job();
    } catch (const std::exception& error) {
      core::log_diagnostic(name_ + ": a job failed: " + error.what());
    } catch (...) {
      core::log_diagnostic(name_ + ": a job failed");
    }
    // Resetting before relocking means the captures are destroyed without the lock held.
    job = nullptr;  // the job's captures go before the next wait, not after it
    guard.lock();
    --running_;
    if (jobs_.empty() && running_ == 0) idle_wake_.notify_all();
  }
}

}  // namespace zuvo::app
