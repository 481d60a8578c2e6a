// The shell's seam: everything the application's logic (command bodies, the runtime event
// sink, the tray face, the update check, setup) needs of the desktop, with no GTK in sight.
//
// ShellGtk (shell_gtk.cpp) is the real one: windows with web views, the tray icon and menu,
// libnotify, xdg-open and the GLib main loop. FakeShell (app/tests/support/fake_shell.h)
// records every call for unit tests without a display.
//
// Threads. Every operation may be called from any thread. Desktop work happens on the main
// thread: called there, an operation runs inline; called elsewhere, it is posted to the main
// thread in order and the caller does not wait, except where a comment says it waits (and
// then the wait is bounded, never forever). So nothing here may be called while holding a
// lock that the main thread could want.
//
// The shell is also the "application handle": it holds the registered AppState.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::app {

struct AppState;

// The four text items of the tray menu, already translated.
struct TrayLabels {
  std::string open;
  std::string toggle;
  std::string settings;
  std::string quit;
  friend bool operator==(const TrayLabels&, const TrayLabels&) = default;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // --- the application state -------------------------------------------------------------
  // The state registered by setup; empty before. Never changes once set.
  std::shared_ptr<AppState> state() const;
  // Setup's last step; a second registration is ignored (returns false).
  bool register_state(std::shared_ptr<AppState> state);

  // --- events to the pages ----------------------------------------------------------------
  // Queues one event for every open page: `payload_json` is the payload as JSON text. Events
  // reach each page in the order they were queued, from whichever threads. False when it
  // could not be queued (the application is ending).
  virtual bool emit_event(std::string_view name, std::string payload_json) = 0;

  // --- windows (posted; no waiting) ---------------------------------------------------------
  // Shows, unminimises and focuses the main window (each step even if one before failed).
  virtual void present_main_window() = 0;
  virtual void hide_main_window() = 0;
  // The coach panel: made at the top right of the monitor under the pointer when absent
  // (logged either way); when present only shown, focused only when `focus` is true, never
  // moved.
  virtual void open_coach_panel(bool focus) = 0;
  // Ends the panel and its page at once, whatever holds the input (an open drop-down list
  // of another window included); the next open makes it anew.
  virtual void close_coach_panel() = 0;
  // The settings window: made with `title` when absent; else shown, unminimised, focused.
  virtual void open_settings_window(std::string title) = 0;
  virtual void close_settings_window() = 0;
  // Retitles the settings window if it exists.
  virtual void set_settings_window_title(std::string title) = 0;

  // --- tray --------------------------------------------------------------------------------
  // Sets the four item texts. Off the main thread this waits (bounded) until they are set.
  virtual void set_tray_labels(const TrayLabels& labels) = 0;
  // Enables or disables the start/stop item.
  virtual void set_tray_toggle_enabled(bool enabled) = 0;
  // Shows this PNG file as the tray icon (the file must stay until the next icon is set).
  virtual void set_tray_icon(const std::filesystem::path& png_file) = 0;
  // Edge of the square tray image in pixels.
  virtual std::uint32_t tray_icon_size() = 0;

  // --- desktop services --------------------------------------------------------------------
  // A desktop notification; false when none could be shown (no daemon). Never call it on
  // the analysis thread: it is a synchronous D-Bus call.
  virtual bool show_notification(const std::string& title, const std::string& body) = 0;
  // Opens an http:// or https:// address in the user's browser (xdg-open, no shell). False
  // for any other address or when the program could not be started.
  virtual bool open_url(const std::string& address) = 0;
  // Ends the event loop; the process then exits with `code` after the exit handling.
  virtual void request_exit(int code) = 0;

  // --- main thread -------------------------------------------------------------------------
  virtual bool is_main_thread() const = 0;
  // Queues `work` for the main thread without waiting. False when it could not be queued.
  virtual bool post_to_main(std::function<void()> work) = 0;
  // Runs `work` on the main thread and waits for it at most `bound` (inline when already on
  // the main thread). True when it ran within the bound; after a timeout it may still run
  // later, so `work` must not refer to the caller's stack.
  virtual bool run_on_main(std::function<void()> work, std::chrono::milliseconds bound) = 0;

  // --- paths -------------------------------------------------------------------------------
  // The user's Downloads folder, none when the desktop names none.
  virtual std::optional<std::filesystem::path> downloads_dir() const = 0;
  // The application's resource folder (beside the executable), none when unknown.
  virtual std::optional<std::filesystem::path> resources_dir() const = 0;

 private:
  mutable std::mutex state_lock_;
  std::shared_ptr<AppState> state_;
};

// The addresses open_url accepts: "http://" or "https://" (lower case) and at least one more
// character, with no control character or white space anywhere.
bool is_web_address(std::string_view address);

}  // namespace zuvo::app
