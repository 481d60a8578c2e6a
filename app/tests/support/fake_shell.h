// A Shell that records what the application asks of the desktop, for unit tests without a
// display. Thread-safe: workers and the analysis thread may call it while a test waits.
//
// Main-thread work: by default posted work and run_on_main run at once on the calling thread,
// and is_main_thread() is true on the thread that made the fake. With queue_main_work(true)
// posted work waits until the test calls drain_main() (run_on_main still runs inline when
// called on the main thread, and otherwise waits for a drain up to its bound).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell.h"

namespace zuvo::app::testing {

struct EmittedEvent {
  std::string name;
  nlohmann::json payload;  // parsed back from the JSON text the pages would get
  std::string text;        // that text itself
};

struct Notification {
  std::string title;
  std::string body;
};

class FakeShell final : public Shell {
 public:
  FakeShell();

  bool emit_event(std::string_view name, std::string payload_json) override;
  void present_main_window() override;
  void hide_main_window() override;
  void open_coach_panel(bool focus) override;
  void close_coach_panel() override;
  void open_settings_window(std::string title) override;
  void close_settings_window() override;
  void set_settings_window_title(std::string title) override;
  void set_tray_labels(const TrayLabels& labels) override;
  void set_tray_toggle_enabled(bool enabled) override;
  void set_tray_icon(const std::filesystem::path& png_file) override;
  std::uint32_t tray_icon_size() override;
  bool show_notification(const std::string& title, const std::string& body) override;
  bool open_url(const std::string& address) override;
  void request_exit(int code) override;
  bool is_main_thread() const override;
  bool post_to_main(std::function<void()> work) override;
  bool run_on_main(std::function<void()> work, std::chrono::milliseconds bound) override;
  std::optional<std::filesystem::path> downloads_dir() const override;
  std::optional<std::filesystem::path> resources_dir() const override;

  // --- what was asked, in order ------------------------------------------------------------
  // Window and tray calls as short texts: "present_main", "hide_main", "open_coach focus=0",
  // "close_coach", "open_settings <title>", "close_settings", "title_settings <title>",
  // "toggle_enabled 0", "exit 0".
  std::vector<std::string> calls() const;
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view name) const;
  std::vector<TrayLabels> tray_labels() const;
  std::vector<std::filesystem::path> tray_icons() const;
  std::vector<Notification> notifications() const;
  std::vector<std::string> opened_urls() const;
  std::optional<int> exit_code() const;
  void clear();

  // Waits until `count` events of that name were emitted, at most `bound`. True when they were.
  bool wait_for_events(std::string_view name, std::size_t count,
                       std::chrono::milliseconds bound = std::chrono::seconds(60)) const;
  // Waits until a call equal to `call` was recorded, at most `bound`.
  bool wait_for_call(std::string_view call, std::chrono::milliseconds bound = std::chrono::seconds(60)) const;

  // --- how the fake answers ----------------------------------------------------------------
  void queue_main_work(bool queue);
  // Runs the queued main-thread work (on the calling thread); returns how many ran.
  std::size_t drain_main();
  bool notifications_work = true;
  bool url_opening_works = true;
  std::uint32_t icon_size = 22;
  std::optional<std::filesystem::path> downloads;
  std::optional<std::filesystem::path> resources;
  bool accepting_events = true;

 private:
  void record(std::string call);

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::thread::id main_thread_;
  bool queue_main_ = false;
  std::deque<std::function<void()>> main_work_;
  std::vector<std::string> calls_;
  std::vector<EmittedEvent> events_;
  std::vector<TrayLabels> tray_labels_;
  std::vector<std::filesystem::path> tray_icons_;
  std::vector<Notification> notifications_;
  std::vector<std::string> opened_urls_;
  std::optional<int> exit_code_;
};

}  // namespace zuvo::app::testing
