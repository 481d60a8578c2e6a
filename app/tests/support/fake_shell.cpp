/*
 * Stands in for the desktop Shell in tests. Each request is appended, under one mutex, to a log
 * that the test reads back through copying getters. Each append then wakes the shared condition
 * variable, so wait_for_events, wait_for_call and run_on_main re-check their conditions.
 * Main-thread work either runs inline on the caller or, after queue_main_work(true), waits in a
 * queue until drain_main runs it on the draining thread. Posted and drained work runs outside the
 * mutex, so work that calls back into the fake does not block on it.
 */
#include "support/fake_shell.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

namespace zuvo::app::testing {

FakeShell::FakeShell() : main_thread_(std::this_thread::get_id()) {}

void FakeShell::record(std::string call) {
  {
    std::lock_guard lock(lock_);
    calls_.push_back(std::move(call));
  }
  // Notifying after the lock is released lets woken waiters take it at once; the other recording
  // methods end the same way.
  changed_.notify_all();
}

bool FakeShell::emit_event(std::string_view name, std::string payload_json) {
  {
    std::lock_guard lock(lock_);
    // When events are refused, nothing is stored and no waiter is woken.
    if (!accepting_events) return false;
    nlohmann::json payload = nlohmann::json::parse(payload_json);
    events_.push_back(EmittedEvent{std::string(name), std::move(payload), std::move(payload_json)});
  }
  changed_.notify_all();
  return true;
}

void FakeShell::present_main_window() { record("present_main"); }
void FakeShell::hide_main_window() { record("hide_main"); }
void FakeShell::open_coach_panel(bool focus) { record(focus ? "open_coach focus=1" : "open_coach focus=0"); }
void FakeShell::close_coach_panel() { record("close_coach"); }
void FakeShell::open_settings_window(std::string title) { record("open_settings " + title); }
void FakeShell::close_settings_window() { record("close_settings"); }
void FakeShell::set_settings_window_title(std::string title) { record("title_settings " + title); }

void FakeShell::set_tray_labels(const TrayLabels& labels) {
  {
    std::lock_guard lock(lock_);
    tray_labels_.push_back(labels);
  }
  changed_.notify_all();
}

void FakeShell::set_tray_toggle_enabled(bool enabled) { record(enabled ? "toggle_enabled 1" : "toggle_enabled 0"); }

void FakeShell::set_tray_icon(const std::filesystem::path& png_file) {
  {
    std::lock_guard lock(lock_);
    tray_icons_.push_back(png_file);
  }
  changed_.notify_all();
}

std::uint32_t FakeShell::tray_icon_size() { return icon_size; }

bool FakeShell::show_notification(const std::string& title, const std::string& body) {
  {
    std::lock_guard lock(lock_);
    notifications_.push_back(Notification{title, body});
  }
  changed_.notify_all();
  // The notification is logged whatever notifications_work says, so a test can simulate a failed
  // notification and still see that it was asked for.
  return notifications_work;
}

bool FakeShell::open_url(const std::string& address) {
  // Addresses that is_web_address rejects return false and are not logged, unlike a failure set
  // through url_opening_works, which is logged.
  if (!is_web_address(address)) return false;
  {
    std::lock_guard lock(lock_);
    opened_urls_.push_back(address);
  }
  changed_.notify_all();
  return url_opening_works;
}

void FakeShell::request_exit(int code) {
  {
    std::lock_guard lock(lock_);
    exit_code_ = code;
  }
  // The code is stored first and the call logged second, so a waiter on "exit N" also finds
  // exit_code set.
  record("exit " + std::to_string(code));
}

bool FakeShell::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

bool FakeShell::post_to_main(std::function<void()> work) {
  {
    std::lock_guard lock(lock_);
    if (queue_main_) {
      main_work_.push_back(std::move(work));
      return true;
    }
  }
  // Runs outside the lock, because work that calls back into the fake would otherwise block on the
  // non-recursive mutex.
  work();
  return true;
}

bool FakeShell::run_on_main(std::function<void()> work, std::chrono::milliseconds bound) {
  bool queue = false;
  {
    std::lock_guard lock(lock_);
    queue = queue_main_;
  }
  if (!queue || is_main_thread()) {
    work();
    return true;
  }
  // The flag is shared with the queued closure, so it stays valid if this call times out and the
  // work runs in a later drain.
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(lock_);
    main_work_.push_back([this, work = std::move(work), done] {
      work();
      std::lock_guard inner(lock_);
      *done = true;
    });
  }
  changed_.notify_all();
  std::unique_lock lock(lock_);
  // drain_main notifies only after its whole queue has run; on timeout this returns false while
  // the work stays queued.
  return changed_.wait_for(lock, bound, [&] { return *done; });
}

std::optional<std::filesystem::path> FakeShell::downloads_dir() const { return downloads; }
std::optional<std::filesystem::path> FakeShell::resources_dir() const { return resources; }

std::vector<std::string> FakeShell::calls() const {
  std::lock_guard lock(lock_);
  // Getters return copies taken under the lock, a snapshot that other threads can keep appending
  // past.
  return calls_;
}

std::vector<EmittedEvent> FakeShell::events() const {
  std::lock_guard lock(lock_);
  return events_;
}

std::vector<EmittedEvent> FakeShell::events_named(std::string_view name) const {
  std::lock_guard lock(lock_);
  std::vector<EmittedEvent> found;
  for (const EmittedEvent& event : events_) {
    if (event.name == name) found.push_back(event);
  }
  return found;
}

std::vector<TrayLabels> FakeShell::tray_labels() const {
  std::lock_guard lock(lock_);
  return tray_labels_;
}

std::vector<std::filesystem::path> FakeShell::tray_icons() const {
  std::lock_guard lock(lock_);
  return tray_icons_;
}

std::vector<Notification> FakeShell::notifications() const {
  std::lock_guard lock(lock_);
  return notifications_;
}

std::vector<std::string> FakeShell::opened_urls() const {
  std::lock_guard lock(lock_);
  return opened_urls_;
}

std::optional<int> FakeShell::exit_code() const {
  std::lock_guard lock(lock_);
  return exit_code_;
}

// Queued main-thread work, the queuing switch and the public answer fields are kept, and no waiter
// is woken.
void FakeShell::clear() {
  std::lock_guard lock(lock_);
  calls_.clear();
  events_.clear();
  tray_labels_.clear();
  tray_icons_.clear();
  notifications_.clear();
  opened_urls_.clear();
  exit_code_.reset();
}

bool FakeShell::wait_for_events(std::string_view name, std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(lock_);
  // The predicate is checked before any wait, so a count already reached returns true at once, and
  // a count of 0 always does.
  return changed_.wait_for(lock, bound, [&] {
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                  [&](const EmittedEvent& event) { return event.name == name; })) >= count;
  });
}

bool FakeShell::wait_for_call(std::string_view call, std::chrono::milliseconds bound) const {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, bound,
                           [&] { return std::find(calls_.begin(), calls_.end(), call) != calls_.end(); });
}

void FakeShell::queue_main_work(bool queue) {
  std::lock_guard lock(lock_);
  queue_main_ = queue;
}

std::size_t FakeShell::drain_main() {
  std::size_t ran = 0;
  // Items are popped one at a time and run unlocked, so work queued while the drain runs is also
  // run before this returns.
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(lock_);
      if (main_work_.empty()) break;
      work = std::move(main_work_.front());
      main_work_.pop_front();
    }
    work();
    ++ran;
  }
  changed_.notify_all();
  return ran;
}

}  // namespace zuvo::app::testing
