/*
 * Hosts the application's pages in WebKit web views inside GTK windows, each kept in windows_
 * under its label. The constructor picks the rendering mode and makes one ephemeral web context
 * that serves the "zuvo" pages and the preview scheme. make_window gives each window a content
 * manager carrying the bridge script and a message handler. WindowCallbacks then routes page
 * messages to commands, event subscriptions and window actions. Replies and events reach pages on
 * the main thread, most window methods wrap their work in dispatch_to_main_thread, and destroying
 * a GTK window erases its entry.
 */
#include "desktop/shell_gtk.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app_state.h"
#include "bridge_script.h"
#include "commands/bridge.h"
#include "desktop/gl_renderer_egl.h"
#include "desktop/main_thread_glib.h"
#include "desktop/main_window_fit.h"
#include "desktop/notification_gtk.h"
#include "desktop/preview_scheme_gtk.h"
#include "desktop/rendering_policy.h"
#include "desktop/scheme_response_gtk.h"
#include "desktop/tray_menu_gtk.h"
#include "desktop/window_actions.h"
#include "tray/tray_face.h"
#include "zuvo/app/page_table.h"
#include "zuvo/core/diagnostics.h"

namespace zuvo::app {

struct ShellGtk::Window {
  ShellGtk* shell = nullptr;
  std::string label;
  std::string page;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // The transparent comparator lets lookups take any string-like key without building a
  // std::string.
  std::set<std::string, std::less<>> listening;  // events the page listens to
  // Set by allow_foreign_load_once, and used up by the next navigation to a page that is not the
  // application's.
  bool foreign_load_allowed = false;             // test automation only
};

namespace {

// One reply to one bridge message; may be answered from any thread, exactly once.
struct PendingReply {
  ShellGtk* shell;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Flips once, so only the first answer reaches the page.
  std::atomic<bool> answered{false};

  // Takes its own references on the reply and the JS context so both outlive the signal handler,
  // since a command may answer later from another thread. The destructor drops them.
  PendingReply(ShellGtk* shell_in, WebKitScriptMessageReply* reply_in, JSCContext* context_in)
      : shell(shell_in), reply(webkit_script_message_reply_ref(reply_in)),
        context(JSC_CONTEXT(g_object_ref(context_in))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Main thread.
  void send(const std::string& text) {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

void answer(const std::shared_ptr<PendingReply>& pending, std::string text) {
  // exchange returns the old value: the first caller sees false and sends, and any later caller
  // returns without sending.
  if (pending->answered.exchange(true)) return;
  // The lambda holds pending, which keeps the reply alive until send runs on the main thread.
  dispatch_to_main_thread([pending, text = std::move(text)] { pending->send(text); });
}

MonitorArea area_of(const GdkRectangle& rectangle) {
  return MonitorArea{static_cast<double>(rectangle.x), static_cast<double>(rectangle.y),
                     static_cast<double>(rectangle.width), static_cast<double>(rectangle.height)};
}

std::optional<MonitorArea> monitor_area(GdkMonitor* monitor) {
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  // Monitor geometry in integer pixels becomes doubles for the position code.
  return area_of(geometry);
}

GdkMonitor* monitor_under_pointer(GdkDisplay* display) {
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return nullptr;
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The pointer's position is in root coordinates; GDK returns the monitor at that point or a
  // nearby one.
  return gdk_display_get_monitor_at_point(display, x, y);
}

CoachPosition current_coach_position() {
  GdkDisplay* display = gdk_display_get_default();
  // With no display, coach_position gets neither area.
  if (display == nullptr) return coach_position(std::nullopt, std::nullopt);
  return coach_position(monitor_area(monitor_under_pointer(display)),
                        monitor_area(gdk_display_get_primary_monitor(display)));
}

// The work area (the screen less the desktop's panels) of the monitor under the pointer, else
// of the primary monitor, else of the first.
std::optional<MonitorArea> current_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = monitor_under_pointer(display);
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area;
  // The work area leaves out the desktop's panels, unlike the full geometry used for the coach
  // position.
  gdk_monitor_get_workarea(monitor, &area);
  return area_of(area);
}

void apply_main_window_fit(GtkWindow* window, const MainWindowFit& fit, bool shown) {
  if (shown) {
    // A default size counts only before a window is first shown, so a window already on screen is
    // resized instead; both cases also move the window.
    gtk_window_resize(window, fit.width, fit.height);
  } else {
    gtk_window_set_default_size(window, fit.width, fit.height);
  }
  gtk_window_move(window, fit.x, fit.y);
}

// Rounds to nearest with halves away from zero: 12.5 gives "13", -2.5 gives "-3".
std::string rounded(double value) { return std::to_string(static_cast<long long>(std::llround(value))); }

}  // namespace

// The C callbacks of a window; each catches everything, since no exception may cross GTK.
struct WindowCallbacks {
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* window = static_cast<ShellGtk::Window*>(data);
    ShellGtk* shell = window->shell;
    // Made before the try, so every path, exceptions included, can answer the page.
    auto pending = std::make_shared<PendingReply>(shell, reply, jsc_value_get_context(value));
    try {
      const gchar* uri = webkit_web_view_get_uri(window->view);
      // jsc_value_to_json returns null for a value with no JSON form; read_bridge_text then gets
      // no text.
      gchar* text = jsc_value_to_json(value, 0);
      const std::optional<std::string> json_text = text != nullptr ? std::optional<std::string>(text) : std::nullopt;
      g_free(text);
      // Besides the text, read_bridge_text gets the window's label and the page's URI, which is
      // empty when the view has none.
      auto message = read_bridge_text(window->label, uri != nullptr ? uri : "", json_text);
      if (!message) {
        answer(pending, bridge_reply_error(message.error()));
        return TRUE;
      }
      switch (message->kind) {
        case BridgeKind::invoke: {
          // The responder copies pending, so the reply stays open until a command answers, from
          // whichever thread it runs on; answer sends only the first reply.
          Responder respond = [pending](CommandReply reply_value) {
            answer(pending, reply_value.ok() ? bridge_reply_value(reply_value.text())
                                             : bridge_reply_error(reply_value.text()));
          };
          // A false return means no command of that name ran; the page then gets not_found_text.
          if (!invoke_command(*shell, shell->bodies_, message->command, message->args, respond)) {
            respond(CommandReply::failure(not_found_text(message->command)));
          }
          break;
        }
        case BridgeKind::listen:
          // Subscriptions belong to one window and one document: on_load_changed clears the set
          // when a new load starts.
          window->listening.insert(message->event);
          answer(pending, bridge_reply_value("null"));
          break;
        case BridgeKind::unlisten:
          window->listening.erase(message->event);
          answer(pending, bridge_reply_value("null"));
          break;
        case BridgeKind::drag: {
          GdkDisplay* display = gtk_widget_get_display(window->window);
          GdkSeat* seat = gdk_display_get_default_seat(display);
          gint x = 0;
          gint y = 0;
          // The drag starts with button 1 at the pointer's root position; without a seat it starts
          // from 0,0.
          if (seat != nullptr) gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
          gtk_window_begin_move_drag(GTK_WINDOW(window->window), 1, x, y, GDK_CURRENT_TIME);
          answer(pending, bridge_reply_value("null"));
          break;
        }
        case BridgeKind::maximise:
          // Toggles between maximised and normal.
          if (gtk_window_is_maximized(GTK_WINDOW(window->window))) {
            gtk_window_unmaximize(GTK_WINDOW(window->window));
          } else {
            gtk_window_maximize(GTK_WINDOW(window->window));
          }
          answer(pending, bridge_reply_value("null"));
          break;
      }
    } catch (const std::exception& error) {
      core::log_diagnostic(std::string("bridge: ") + error.what());
      answer(pending, bridge_reply_error(std::string("the bridge failed: ") + error.what()));
    } catch (...) {
      answer(pending, bridge_reply_error("the bridge failed"));
    }
    // TRUE tells WebKit the message is handled and a reply will follow.
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* window = static_cast<ShellGtk::Window*>(data);
    // Requests to open a new window are always refused.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Other decision types, such as responses, keep WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    // Navigations to the application's own pages pass.
    if (uri != nullptr && is_app_page(uri)) return FALSE;
    if (window->foreign_load_allowed) {
      // The allowance covers this one navigation only.
      window->foreign_load_allowed = false;
      return FALSE;
    }
    core::log_diagnostic("ページの移動を断った: " + std::string(uri != nullptr ? uri : ""));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer data) {
    // TRUE suppresses the menu, so a context menu appears only with the inspector on.
    return static_cast<ShellGtk::Window*>(data)->shell->inspector_ ? FALSE : TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document listens afresh.
    if (event == WEBKIT_LOAD_STARTED) static_cast<ShellGtk::Window*>(data)->listening.clear();
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* window = static_cast<ShellGtk::Window*>(data);
    core::log_diagnostic("ページのプロセスが止まったので読み直す: " + window->label);
    // The reloaded page must subscribe again, as after any new load.
    window->listening.clear();
    webkit_web_view_reload(view);
  }

  static gboolean on_main_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<ShellGtk::Window*>(data);
    try {
      if (auto state = window->shell->state()) {
        app::hide_main_window(*window->shell, *state);
      } else {
        // Without application state the shell hides the window directly; if anything throws, the
        // widget is hidden plainly.
        window->shell->hide_main_window();
      }
    } catch (...) {
      gtk_widget_hide(window->window);
    }
    return TRUE;  // the main window is only hidden
  }

  // The first time the main window is on screen its frame is known: fit it again with the
  // frame counted, so the frame too stays inside a small screen's work area.
  static gboolean on_main_first_map(GtkWidget* widget, GdkEvent*, gpointer) {
    try {
      // Disconnected first so the fit runs only on the first map.
      g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_main_first_map), nullptr);
      GdkWindow* surface = gtk_widget_get_window(widget);
      if (surface == nullptr) return FALSE;
      GdkRectangle frame;
      gdk_window_get_frame_extents(surface, &frame);
      gint x = 0;
      gint y = 0;
      gdk_window_get_origin(surface, &x, &y);
      // Each edge is the gap between the decorated frame and the client area. A frame at x 100 and
      // 820 wide, with the client at x 110 and 800 wide, gives left 10 and right 10; negative gaps
      // clamp to 0.
      const FrameExtents extents{.left = std::max(0, x - frame.x),
                                 .right = std::max(0, frame.x + frame.width - x - gdk_window_get_width(surface)),
                                 .top = std::max(0, y - frame.y),
                                 .bottom = std::max(0, frame.y + frame.height - y - gdk_window_get_height(surface))};
      if (const auto fit = fit_main_window(kMainWindow, current_work_area(), extents)) {
        apply_main_window_fit(GTK_WINDOW(widget), *fit, true);
        core::log_diagnostic("main window fitted to the screen: " + std::to_string(fit->width) + "x" +
                             std::to_string(fit->height) + " at " + std::to_string(fit->x) + "," +
                             std::to_string(fit->y));
      }
    } catch (...) {
      // The window stays as the window manager placed it.
    }
    // FALSE lets other map-event handlers run.
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<ShellGtk::Window*>(data);
    ShellGtk* shell = window->shell;
    // Handlers that carry window as data are removed before window is freed, so none can run with
    // it afterwards.
    g_signal_handlers_disconnect_by_data(window->content, window);
    g_signal_handlers_disconnect_by_data(window->view, window);
    // Drops the reference made in make_window.
    g_object_unref(window->content);
    // shell was read beforehand because this erase destroys the Window that window points to.
    shell->windows_.erase(window->label);  // frees `window`
  }
};

ShellGtk::ShellGtk(GtkApplication* application, const Configuration& configuration, CommandBodies bodies,
                   bool inspector)
    : application_(application), configuration_(configuration), bodies_(std::move(bodies)), inspector_(inspector) {
  const auto* script = embedded::find_embedded_file("bridge.js");
  // With no embedded bridge.js, bridge_script_ stays empty.
  if (script != nullptr) bridge_script_ = std::string(script->bytes);

  // This is decided before any view is made, because make_window reads hardware_acceleration_.
  const RenderingChoice rendering = choose_rendering(probe_gl_renderer());
  hardware_acceleration_ = rendering.hardware_acceleration;
  core::log_diagnostic(rendering.diagnostic);

  // Nothing of the pages is written to the user's folders: no cache, no storage.
  context_ = webkit_web_context_new_ephemeral();
  // The pages come from memory and never navigate, so WebKit's in-memory resource cache holds
  // nothing worth keeping; left on (the browser model) it filled with preview frames and the
  // web process grew by some 4 MB a minute while measuring.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // "zuvo" is registered as secure and CORS-enabled, like the preview scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, "zuvo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zuvo");
  webkit_web_context_register_uri_scheme(
      context_, "zuvo",
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<ShellGtk*>(data);
        try {
          const gchar* uri = webkit_uri_scheme_request_get_uri(request);
          const gchar* path = webkit_uri_scheme_request_get_path(request);
          // A URI that is not an application page gets a plain-text 404; a missing path is served
          // as "/".
          PageResponse page = is_app_page(uri != nullptr ? uri : "")
                                  ? serve_page(*self->configuration_.pages, path != nullptr ? path : "/")
                                  : PageResponse{.status = 404, .content_type = "text/plain; charset=utf-8",
                                                 .policy = std::nullopt, .body = "not found"};
          // Content-Type comes first, then the page's Content-Security-Policy when it has one.
          std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", page.content_type}};
          if (page.policy) headers.emplace_back("Content-Security-Policy", *page.policy);
          finish_scheme_request(request, static_cast<unsigned>(page.status), headers, page.body);
        } catch (...) {
          // Any failure still finishes the request, with a generic error, so WebKit is not left
          // waiting for an answer.
          GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the page could not be served");
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
        }
      },
      this, nullptr);
  // The preview scheme shares this context and gets this shell as its Shell.
  register_preview_scheme(context_, *this);
}

ShellGtk::~ShellGtk() = default;

ShellGtk::Window* ShellGtk::make_window(const WindowDefinition& definition, GtkWidget* gtk_window) {
  auto owned = std::make_unique<Window>();
  Window* window = owned.get();
  window->shell = this;
  window->label = std::string(definition.label);
  window->page = std::string(definition.page);
  window->window = gtk_window;

  window->content = webkit_user_content_manager_new();
  // The bridge script is injected at document start, only into top frames whose URI matches this
  // allow list.
  static const gchar* const kAllowList[] = {"zuvo://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(bridge_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAllowList, nullptr);
  webkit_user_content_manager_add_script(window->content, script);
  webkit_user_script_unref(script);
  // Connected with the "zuvo" detail, the name the handler is registered under below.
  g_signal_connect(window->content, "script-message-with-reply-received::zuvo", G_CALLBACK(WindowCallbacks::on_message),
                   window);
  webkit_user_content_manager_register_script_message_handler_with_reply(window->content, "zuvo", nullptr);

  // The web context and content manager are construct-only properties, so the view is made with
  // g_object_new.
  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                              window->content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(window->view);
  webkit_settings_set_enable_developer_extras(settings, inspector_ ? TRUE : FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Without hardware acceleration each view's policy becomes never; otherwise WebKit's default
  // stays.
  if (!hardware_acceleration_) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(WindowCallbacks::on_decide_policy), window);
  g_signal_connect(window->view, "context-menu", G_CALLBACK(WindowCallbacks::on_context_menu), window);
  g_signal_connect(window->view, "load-changed", G_CALLBACK(WindowCallbacks::on_load_changed), window);
  g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(WindowCallbacks::on_web_process_terminated),
                   window);
  // Files dropped on a page would navigate to them: the view takes no drops at all.
  gtk_drag_dest_unset(GTK_WIDGET(window->view));

  // The view's size request sets the smallest size the window can take.
  gtk_widget_set_size_request(GTK_WIDGET(window->view), definition.min_width, definition.min_height);
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(window->view));
  gtk_window_set_default_size(GTK_WINDOW(gtk_window), definition.width, definition.height);
  if (!definition.title.empty()) gtk_window_set_title(GTK_WINDOW(gtk_window), std::string(definition.title).c_str());
  // When the GTK window is destroyed, on_destroy erases its entry.
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(WindowCallbacks::on_destroy), window);
  // windows_ owns the Window; the returned pointer stays valid until its entry is erased.
  windows_.insert_or_assign(window->label, std::move(owned));
  return window;
}

void ShellGtk::load_page(Window& window) {
  // A page "index.html" loads kAppOrigin followed by "/index.html".
  const std::string uri = std::string(kAppOrigin) + "/" + window.page;
  webkit_web_view_load_uri(window.view, uri.c_str());
}

void ShellGtk::create_main_window() {
  // A second call returns at once.
  if (windows_.contains("main")) return;
  GtkWidget* gtk_window = gtk_application_window_new(application_);
  Window* window = make_window(kMainWindow, gtk_window);
  g_signal_connect(gtk_window, "delete-event", G_CALLBACK(WindowCallbacks::on_main_delete), window);
  // On a screen smaller than the default size: the largest size that fits, centred; the
  // frame is counted once it is known.
  if (const auto fit = fit_main_window(kMainWindow, current_work_area(), FrameExtents{})) {
    apply_main_window_fit(GTK_WINDOW(gtk_window), *fit, false);
    // This handler is connected only when a fit was applied, and it removes itself on its first
    // run.
    g_signal_connect(gtk_window, "map-event", G_CALLBACK(WindowCallbacks::on_main_first_map), nullptr);
  }
  // Only the view is shown here; the window itself stays hidden until it is shown elsewhere.
  gtk_widget_show(GTK_WIDGET(window->view));
}

void ShellGtk::load_main_page() {
  const auto found = windows_.find("main");
  // Does nothing before create_main_window has run.
  if (found != windows_.end()) load_page(*found->second);
}

WebKitWebView* ShellGtk::web_view(std::string_view label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second->view;
}

void ShellGtk::allow_foreign_load_once(std::string_view label) {
  const auto found = windows_.find(label);
  if (found != windows_.end()) found->second->foreign_load_allowed = true;
}

// --- the main thread -----------------------------------------------------------------------

bool ShellGtk::post_to_main(std::function<void()> work) { return post_to_main_thread(std::move(work)); }

bool ShellGtk::run_on_main(std::function<void()> work, std::chrono::milliseconds bound) {
  return dispatch_to_main_thread(std::move(work), bound);
}

bool ShellGtk::is_main_thread() const { return on_main_thread(); }

bool ShellGtk::emit_event(std::string_view name, std::string payload_json) {
  // The name and payload are copied into the task, because the caller's view may not outlive it;
  // delivery runs on the main thread.
  return post_to_main([this, name = std::string(name), payload = std::move(payload_json)] { deliver(name, payload); });
}

void ShellGtk::deliver(const std::string& name, const std::string& payload_json) {
  std::string script;
  for (const auto& [label, window] : windows_) {
    // Only windows whose current document subscribed to this event receive it.
    if (!window->listening.contains(name)) continue;
    const gchar* uri = webkit_web_view_get_uri(window->view);
    // A window showing a page other than the application's gets no events.
    if (uri == nullptr || !is_app_page(uri)) continue;
    // The script is built once, for the first receiving window. Name "tick" with payload {"n":1}
    // gives window.__zuvoDeliver&&window.__zuvoDeliver("tick",{"n":1}), and the guard skips pages
    // without that function.
    if (script.empty()) {
      // JSON text is a JavaScript expression, so the payload goes in as it is.
      script = "window.__zuvoDeliver&&window.__zuvoDeliver(" + nlohmann::json(name).dump() + "," + payload_json + ")";
    }
    // No callback is passed, so the script's result and any error are ignored.
    webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

// --- windows -------------------------------------------------------------------------------

void ShellGtk::present_main_window() {
  dispatch_to_main_thread([this] {
    const auto found = windows_.find("main");
    if (found == windows_.end()) return;
    GtkWindow* window = GTK_WINDOW(found->second->window);
    // Shown, deiconified and presented, so a hidden or minimised main window comes back in front.
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_deiconify(window);
    gtk_window_present(window);
  });
}

void ShellGtk::hide_main_window() {
  dispatch_to_main_thread([this] {
    const auto found = windows_.find("main");
    if (found != windows_.end()) gtk_widget_hide(found->second->window);
  });
}

void ShellGtk::open_coach_panel(bool focus) {
  dispatch_to_main_thread([this, focus] {
    const auto found = windows_.find("coach");
    // An existing panel is shown again, and presented only when focus is asked for.
    if (found != windows_.end()) {
      GtkWindow* window = GTK_WINDOW(found->second->window);
      gtk_widget_show(GTK_WIDGET(window));
      if (focus) gtk_window_present(window);
      return;
    }
    const CoachPosition position = current_coach_position();
    GtkWidget* gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_application(GTK_WINDOW(gtk_window), application_);
    Window* window = make_window(kCoachWindow, gtk_window);
    GtkWindow* coach = GTK_WINDOW(gtk_window);
    // The panel cannot be resized, has no frame, stays above other windows, shows on every
    // workspace and stays out of the taskbar and pager.
    gtk_window_set_resizable(coach, FALSE);
    gtk_window_set_decorated(coach, FALSE);
    gtk_window_set_keep_above(coach, TRUE);
    gtk_window_stick(coach);
    gtk_window_set_skip_taskbar_hint(coach, TRUE);
    gtk_window_set_skip_pager_hint(coach, TRUE);
    // With focus false the panel appears without taking the keyboard focus.
    gtk_window_set_focus_on_map(coach, focus ? TRUE : FALSE);
    // The position is rounded to whole pixels.
    gtk_window_move(coach, static_cast<gint>(std::lround(position.x)), static_cast<gint>(std::lround(position.y)));
    // The page starts loading before the window is shown.
    load_page(*window);
    gtk_widget_show_all(gtk_window);
    core::log_diagnostic("パネルを出した（" + rounded(position.x) + ", " + rounded(position.y) + "）");
  });
}

void ShellGtk::close_coach_panel() {
  dispatch_to_main_thread([this] {
    // Destroyed, not asked to close: GTK drops a close request while a drop-down list of any
    // window holds the input grab, which would leave the panel on screen, blank, for ever. The
    // panel holds nothing that a close could save; the next invitation makes it anew, with a
    // fresh page.
    const auto found = windows_.find("coach");
    if (found != windows_.end()) gtk_widget_destroy(found->second->window);
  });
}

void ShellGtk::open_settings_window(std::string title) {
  dispatch_to_main_thread([this, title = std::move(title)] {
    const auto found = windows_.find("settings");
    // An existing settings window keeps its old title; set_settings_window_title changes it.
    if (found != windows_.end()) {
      GtkWindow* window = GTK_WINDOW(found->second->window);
      gtk_widget_show(GTK_WIDGET(window));
      gtk_window_deiconify(window);
      gtk_window_present(window);
      return;
    }
    GtkWidget* gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_application(GTK_WINDOW(gtk_window), application_);
    Window* window = make_window(kSettingsWindow, gtk_window);
    gtk_window_set_title(GTK_WINDOW(gtk_window), title.c_str());
    // Placed before it is shown, since GTK applies a window position when the window is mapped.
    place_settings_window(GTK_WINDOW(gtk_window));
    load_page(*window);
    gtk_widget_show_all(gtk_window);
    gtk_window_present(GTK_WINDOW(gtk_window));
  });
}

void ShellGtk::place_settings_window(GtkWindow* settings) {
  // Left to itself the window manager puts a new window at the first free spot, which on
  // a screen holding the main window is over its corner. Over the main window while that
  // is on show (and then above it), else in the middle of the screen.
  const auto main = windows_.find("main");
  GtkWindow* parent = main != windows_.end() ? GTK_WINDOW(main->second->window) : nullptr;
  GdkWindow* parent_surface = parent != nullptr ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
  // The main window counts as on show only if it has a realised surface, is visible and is not
  // minimised; hidden in the tray, it does not count.
  const bool parent_shown = parent_surface != nullptr && gtk_widget_get_visible(GTK_WIDGET(parent)) &&
                            !(gdk_window_get_state(parent_surface) & GDK_WINDOW_STATE_ICONIFIED);
  if (parent_shown) {
    // Being transient for the main window keeps the settings window above it.
    gtk_window_set_transient_for(settings, parent);
    gtk_window_set_position(settings, GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(settings, GTK_WIN_POS_CENTER);
  }
}

void ShellGtk::close_settings_window() {
  dispatch_to_main_thread([this] {
    // Destroyed for the same reason as the coach panel: a close request is dropped while a
    // drop-down list holds the input grab. The page stores every change as it is made.
    const auto found = windows_.find("settings");
    if (found != windows_.end()) gtk_widget_destroy(found->second->window);
  });
}

void ShellGtk::set_settings_window_title(std::string title) {
  dispatch_to_main_thread([this, title = std::move(title)] {
    const auto found = windows_.find("settings");
    if (found != windows_.end()) gtk_window_set_title(GTK_WINDOW(found->second->window), title.c_str());
  });
}

// --- tray and desktop services -------------------------------------------------------------

void ShellGtk::set_tray_labels(const TrayLabels& labels) {
  // Relabelling waits for the main thread; a second is plenty for four texts.
  run_on_main(
      [this, labels] {
        // The labels were copied into the task, so the caller's object need not outlive the wait.
        if (tray_menu_ != nullptr) set_tray_menu_labels(tray_menu_, labels);
      },
      std::chrono::seconds(1));
}

void ShellGtk::set_tray_toggle_enabled(bool enabled) {
  dispatch_to_main_thread([this, enabled] {
    if (tray_menu_ != nullptr) set_tray_menu_toggle_enabled(tray_menu_, enabled);
  });
}

void ShellGtk::set_tray_icon(const std::filesystem::path& png_file) {
  dispatch_to_main_thread([this, png_file] {
    if (tray_menu_ != nullptr) set_tray_menu_icon(tray_menu_, png_file);
  });
}

std::uint32_t ShellGtk::tray_icon_size() {
  // Shared, not on this stack: after the wait's bound the work may still run.
  auto size = std::make_shared<std::atomic<std::uint32_t>>(16);
  run_on_main([size] { size->store(::zuvo::app::tray_icon_size()); }, std::chrono::seconds(1));
  return size->load();
}

bool ShellGtk::show_notification(const std::string& title, const std::string& body) {
  // Passes the result on: false when nothing was shown.
  return show_desktop_notification(title, body);
}

bool ShellGtk::open_url(const std::string& address) {
  // Only addresses accepted by is_web_address are opened.
  if (!is_web_address(address)) return false;
  // argv, no shell: the address reaches xdg-open as one argument and nothing else.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(address.c_str()), nullptr};
  GError* error = nullptr;
  // Returns once xdg-open has started, without waiting for it, so the result says only whether it
  // could start. G_SPAWN_DO_NOT_REAP_CHILD is not set, so GLib reaps the child.
  const gboolean started = g_spawn_async(nullptr, argv, nullptr,
                                         static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                                  G_SPAWN_STDERR_TO_DEV_NULL),
                                         nullptr, nullptr, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return started != FALSE;
}

void ShellGtk::request_exit(int code) {
  // Stored before the quit is posted, so run_app reads this code after g_application_run returns.
  exit_code_.store(code);
  post_to_main([this] { g_application_quit(G_APPLICATION(application_)); });
}

std::optional<std::filesystem::path> ShellGtk::downloads_dir() const {
  const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // No downloads folder, or an empty name, gives none.
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  return std::filesystem::path(folder);
}

std::optional<std::filesystem::path> ShellGtk::resources_dir() const {
  std::error_code error;
  // /proc/self/exe names the running executable, and its folder serves as the resources folder; a
  // failed read gives none.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return std::nullopt;
  return executable.parent_path();
}

}  // namespace zuvo::app
