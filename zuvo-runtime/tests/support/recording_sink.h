// An event sink for tests: keeps every emitted event in order, as its name and the payload
// the pages would get, and lets a test wait for one.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "zuvo/core/json_text.h"
#include "zuvo/runtime/event_sink.h"
#include "zuvo/runtime/run_event_json.h"

namespace zuvo::runtime::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;
  std::string thread_name;  // of the thread that emitted it
};

class RecordingSink final : public EventSink {
 public:
  void emit(const RunEvent& event) override {
    nlohmann::json payload = run_event_value(event);
    // The text the shell sends must be this very payload, for every event a real run makes.
    const std::string text = run_event_text(event);
    const bool same_text = text == core::compact_json(payload);
    char thread_name[16] = {};
    pthread_getname_np(pthread_self(), thread_name, sizeof thread_name);
    {
      const std::lock_guard lock(lock_);
      if (!same_text) ++texts_unlike_payload_;
      events_.push_back(RecordedEvent{std::string(run_event_name(event)), std::move(payload), thread_name});
    }
    changed_.notify_all();
  }

  std::vector<RecordedEvent> events() const {
    const std::lock_guard lock(lock_);
    return events_;
  }

  // Events whose text (run_event_text) was not their payload's JSON text.
  std::size_t texts_unlike_payload() const {
    const std::lock_guard lock(lock_);
    return texts_unlike_payload_;
  }

  // Waits until `done` holds for the events so far; false after `timeout`.
  bool wait_until(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                  std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return done(events_); });
  }

  bool wait_for_count(std::string_view name, std::size_t count, std::chrono::milliseconds timeout) {
    return wait_until(
        [&](const std::vector<RecordedEvent>& events) {
          std::size_t seen = 0;
          for (const auto& event : events) seen += event.name == name ? 1 : 0;
          return seen >= count;
        },
        timeout);
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::size_t texts_unlike_payload_ = 0;
};

}  // namespace zuvo::runtime::testing
