// ShellGtk: the Shell over GTK 3 and WebKitGTK 4.1. Owns the three windows with their web
// views (one content manager each, so every bridge message knows its window), the web
// context with the app scheme, and the tray menu that setup makes. Events and posted work go
// through the one ordered main-thread queue (main_thread_glib.h).
//
// Made on the main thread by run_app; lives until the process ends. Apart from the Shell
// operations (any thread), everything here runs on the main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "commands/commands.h"
#include "lifecycle/configuration.h"
#include "shell.h"

namespace zuvo::app {

struct TrayMenu;

class ShellGtk final : public Shell {
 public:
  // `inspector` (ZUVO_INSPECT): the web views offer the inspector and their context menu.
  ShellGtk(GtkApplication* application, const Configuration& configuration, CommandBodies bodies, bool inspector);
  ~ShellGtk() override;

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

  // --- main thread only --------------------------------------------------------------------
  // Makes the main window, hidden, its page not loaded yet.
  void create_main_window();
  // Loads the main window's page (after setup has registered the state).
  void load_main_page();
  // The one web context; other schemes ("zozodived") are registered on it.
  WebKitWebContext* web_context() const { return context_; }
  // The tray menu made by setup; tray operations do nothing before.
  void set_tray_menu(TrayMenu* menu) { tray_menu_ = menu; }
  int exit_code() const { return exit_code_.load(); }
  // The web view of a window, null when the window does not exist (tests drive pages through
  // it when automation is switched on).
  WebKitWebView* web_view(std::string_view label) const;
  // Lets the next page load of that window leave the app scheme once (test automation only).
  void allow_foreign_load_once(std::string_view label);

  struct Window;

 private:
  Window* make_window(const WindowDefinition& definition, GtkWidget* gtk_window);
  void load_page(Window& window);
  void place_settings_window(GtkWindow* settings);
  void deliver(const std::string& name, const std::string& payload_json);

  GtkApplication* application_;
  const Configuration& configuration_;
  const CommandBodies bodies_;
  const bool inspector_;
  WebKitWebContext* context_ = nullptr;
  bool hardware_acceleration_ = true;  // false: a software OpenGL renderer, or none
  std::string bridge_script_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  TrayMenu* tray_menu_ = nullptr;
  std::atomic<int> exit_code_{0};

  friend struct WindowCallbacks;
};

}  // namespace zuvo::app
