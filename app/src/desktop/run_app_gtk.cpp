/*
 * Starts the GTK application. run_app builds the configuration on its own thread, creates the
 * GtkApplication and connects startup, activate and shutdown, which all share one heap App record.
 * Startup makes the shell and its main window. The first activate sets up the application state,
 * and later ones only show the main window again; shutdown finishes the state. Any start-up
 * failure ends the process through fail_start, and a normal run ends with _exit and the shell's
 * exit code.
 */
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "commands/settings_application.h"
#include "desktop/main_thread_glib.h"
#include "desktop/notification_gtk.h"
#include "desktop/shell_gtk.h"
#include "desktop/test_control_gtk.h"
#include "desktop/tray_menu_gtk.h"
#include "desktop/window_actions.h"
#include "lifecycle/app_lifecycle.h"
#include "lifecycle/configuration.h"
#include "lifecycle/language_choice.h"
#include "lifecycle/launch_options.h"
#include "lifecycle/update_check.h"
#include "tray/tray_face.h"
#include "zuvo/app/run_app.h"
#include "zuvo/core/diagnostics.h"

namespace zuvo::app {
namespace {

constexpr std::string_view kCannotStart = "アプリを起動できません: ";

[[noreturn]] void fail_start(const std::string& line) {
  std::fprintf(stderr, "zuvo: %s\n", line.c_str());
  std::fflush(stderr);
  // _exit does not flush stdio buffers, hence the flush first; it also skips static destructors
  // and atexit handlers.
  _exit(101);
}

// The configuration is built on a thread with an 8 MiB stack, waited for at once.
struct ConfigurationJob {
  const PageTable* pages;
  // The result starts as an error, so a thread that never stores one still reads as a failure.
  std::expected<Configuration, std::string> result = std::unexpected(std::string("not built"));
};

void* build_configuration_thread(void* data) {
  auto* job = static_cast<ConfigurationJob*>(data);
  // Every exception becomes an error result here, because one escaping the thread's entry function
  // would call std::terminate.
  try {
    job->result = build_configuration(*job->pages);
  } catch (const std::exception& error) {
    job->result = std::unexpected(std::string(error.what()));
  } catch (...) {
    job->result = std::unexpected(std::string("unexpected failure"));
  }
  return nullptr;
}

Configuration configuration_or_exit(const PageTable& pages) {
  // The job lives on this stack, which holds because pthread_join below waits for the thread
  // before the job goes out of scope.
  ConfigurationJob job{&pages};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, &build_configuration_thread, &job);
  // Destroying the attributes after pthread_create does not affect the thread already made.
  pthread_attr_destroy(&attributes);
  if (created != 0) fail_start("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.result) fail_start("creating the generated configuration failed: " + job.result.error());
  return std::move(*job.result);
}

struct App {
  LaunchOptions launch;
  Configuration configuration;
  GtkApplication* application = nullptr;
  std::unique_ptr<ShellGtk> shell;
  // True once the first activation has run setup_app; later activations only show the main window.
  bool set_up = false;
};

std::expected<void, std::string> setup_app(App& app) {
  ShellGtk& shell = *app.shell;
  const gchar* user_data = g_get_user_data_dir();
  const auto data_dir = choose_data_dir(app.launch.data_dir,
                                        user_data != nullptr ? std::optional<std::filesystem::path>(user_data) : std::nullopt,
                                        app.configuration.identifier);
  // choose_data_dir gets the launch option, GLib's user data folder when there is one, and the
  // identifier; having no folder at all fails set-up.
  if (!data_dir) return std::unexpected(std::string("no data folder"));

  auto state = make_app_state({.version = std::string(app.configuration.version),
                               .data_dir = *data_dir,
                               .models_dir = resolve_models_dir(app.launch.models_dir, shell.resources_dir()),
                               .launch = app.launch,
                               .resolve_language = [locale = app.launch.locale](const runtime::AppSettings& settings) {
                                 return resolve_language(settings, locale);
                               }});

  TrayMenu* menu = make_tray_menu(shell, tray_labels(*state));
  // A null menu ends set-up with an error, which on_activate turns into fail_start.
  if (menu == nullptr) return std::unexpected(std::string("the tray menu could not be made"));
  shell.set_tray_menu(menu);

  const std::uint32_t icon_size = shell.tray_icon_size();
  // The logged height is half the icon size: 44 logs 22 points.
  core::log_diagnostic("メニューバーの顔の大きさ: 高さ " + std::to_string(icon_size / 2) + " ポイント");
  // The face thread hands each new image over on the main thread.
  std::shared_ptr<TrayFace> face =
      TrayFace::spawn(state->settings.liveIcon, icon_size, [&shell](const std::string& png) { shell.set_tray_icon(png); });
  // The face's first image, when it has one, is set at once rather than left for the face thread's
  // first hand-over.
  if (auto first = face->first_icon()) shell.set_tray_icon(*first);
  // The state holds the face from here on.
  state->tray_face = std::move(face);

  shell.register_state(state);
  shell.load_main_page();
  refresh_tray_labels(shell, *state);
  start_requirements_check(shell, state);
  // The start_hidden launch option decides whether set-up leaves the window hidden in the tray or
  // shows it.
  if (state->launch.start_hidden) {
    hide_main_window(shell, *state);
  } else {
    show_main_window(shell, *state);
  }
  // The hook's callback applies a language code by copying the current settings, changing only the
  // language and applying the copy.
  return start_startup_hooks(shell, state, [](Shell& shell, AppState& state, const std::string& code) {
    runtime::AppSettings settings = current_settings(state);
    settings.language = code;
    apply_settings(shell, state, std::move(settings));
  });
}

void on_startup(GApplication*, gpointer data) {
  auto* app = static_cast<App*>(data);
  // Exceptions are caught here because none may cross GLib's C signal emission.
  try {
    // The result is ignored: the application starts without notifications, and showing one then
    // returns false.
    init_desktop_notifications();
    app->shell = std::make_unique<ShellGtk>(app->application, app->configuration, all_command_bodies(),
                                            app->launch.inspector);
    app->shell->create_main_window();
    // A test control that fails to start aborts start-up.
    if (!start_test_control(*app->shell, app->launch.test_control)) {
      fail_start(std::string(kCannotStart) + "the test control socket failed");
    }
    // Keeps the application alive while every window is hidden: it lives in the tray.
    g_application_hold(G_APPLICATION(app->application));
    // These handlers run from the main loop, not in signal context. Each one asks the shell to
    // exit with code 0 and stays installed, so a repeated signal asks again.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(
          signal,
          [](gpointer shell) -> gboolean {
            static_cast<ShellGtk*>(shell)->request_exit(0);
            return G_SOURCE_CONTINUE;
          },
          app->shell.get());
    }
  } catch (const std::exception& error) {
    fail_start(std::string(kCannotStart) + error.what());
  }
}

void on_activate(GApplication*, gpointer data) {
  auto* app = static_cast<App*>(data);
  try {
    // The first activation sets up the application; a failed set-up ends the process.
    if (!app->set_up) {
      app->set_up = true;
      if (auto done = setup_app(*app); !done) fail_start(std::string(kCannotStart) + done.error());
      return;
    }
    // A second start of the program hands over to this one.
    core::log_diagnostic("もう一度開かれたので、ウィンドウを出す");
    // If there is no application state yet, a repeated activation does nothing.
    if (auto state = app->shell->state()) show_main_window(*app->shell, *state);
  } catch (const std::exception& error) {
    fail_start(std::string(kCannotStart) + error.what());
  }
}

void on_shutdown(GApplication*, gpointer data) {
  auto* app = static_cast<App*>(data);
  // Failures at exit are only logged, and the shutdown carries on.
  try {
    if (app->shell) {
      if (auto state = app->shell->state()) finish_app(*state);
    }
  } catch (const std::exception& error) {
    core::log_diagnostic(std::string("exit: ") + error.what());
  } catch (...) {
    core::log_diagnostic("exit: unexpected failure");
  }
}

}  // namespace

void run_app(int argc, char** argv, const PageTable& pages) {
  claim_main_thread();
  // Window placement needs X11, also under XWayland.
  gdk_set_allowed_backends("x11,*");
  // App stays on the heap and is never freed: its address is the signal handlers' data, and the
  // process ends with _exit.
  auto app = std::make_unique<App>();
  app->launch = read_launch_options();
  // The configuration is built before the application is made, because the application's
  // identifier comes from it.
  app->configuration = configuration_or_exit(pages);
  app->application = gtk_application_new(std::string(app->configuration.identifier).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  if (app->application == nullptr) fail_start(std::string(kCannotStart) + "the application could not be made");
  g_signal_connect(app->application, "startup", G_CALLBACK(on_startup), app.get());
  g_signal_connect(app->application, "activate", G_CALLBACK(on_activate), app.get());
  g_signal_connect(app->application, "shutdown", G_CALLBACK(on_shutdown), app.get());
  // The program takes no arguments; GApplication would refuse file names it cannot open.
  char* no_arguments[] = {argc > 0 ? argv[0] : const_cast<char*>("zuvo"), nullptr};
  g_application_run(G_APPLICATION(app->application), 1, no_arguments);
  // Without a shell the code is 0; otherwise it is the code request_exit stored.
  const int code = app->shell ? app->shell->exit_code() : 0;
  std::fflush(stdout);
  std::fflush(stderr);
  // stdout and stderr are flushed because _exit does not flush them; App and static objects are
  // never destroyed.
  _exit(code);
}

}  // namespace zuvo::app
