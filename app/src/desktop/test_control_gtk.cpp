/*
 * Serves the test-control socket: each accepted client gets a Connection that reads one line at a
 * time, and handle turns that line into an action on the ShellGtk and sends back one JSON line.
 * Reads are chained, not looped: read_next starts an async line read, on_line passes the line to
 * handle, and handle (or on_eval_done for scripts) starts the next read only after answering. So
 * each connection has at most one request in flight, and replies come back in request order. A
 * connection is freed only when a read returns no line.
 */
#include "desktop/test_control_gtk.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>

#include <string>

#include <nlohmann/json.hpp>

#include "desktop/shell_gtk.h"
#include "lifecycle/update_check.h"
#include "zuvo/core/diagnostics.h"
#include "zuvo/core/json_text.h"

namespace zuvo::app {
namespace {

using nlohmann::json;

// Per-client state, heap-allocated in on_incoming and deleted in close_connection; it is passed by
// raw pointer as the user data of every async call on this client.
struct Connection {
  ShellGtk* shell;
  GSocketConnection* socket;
  GDataInputStream* input;
  // Borrowed from the socket's stream (transfer none), so close_connection does not unref it.
  GOutputStream* output;
};

void close_connection(Connection* connection) {
  g_object_unref(connection->input);
  g_object_unref(connection->socket);
  delete connection;
}

// Write errors are ignored; a broken client shows up later as a failed read in on_line, which
// closes the connection.
void send(Connection* connection, const json& reply) {
  const std::string line = core::compact_json(reply) + "\n";
  g_output_stream_write_all(connection->output, line.data(), line.size(), nullptr, nullptr, nullptr);
}

void read_next(Connection* connection);


// Finishes an "eval": a failure becomes {"ok":false,"error":message}, and a result becomes
// {"ok":true,"value":...}. It then resumes reading, because handle returned without doing so.
void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    send(connection, {{"ok", false}, {"error", error != nullptr ? error->message : "failed"}});
    if (error != nullptr) g_error_free(error);
  } else {
    json parsed = nullptr;
    // An undefined result, such as a script with no return, is sent as JSON null.
    if (!jsc_value_is_undefined(value)) {
      gchar* text = jsc_value_to_json(value, 0);
      // With exceptions off, text that does not parse gives a discarded value instead of throwing.
      if (text != nullptr) parsed = json::parse(text, nullptr, false);
      g_free(text);
    }
    send(connection, {{"ok", true}, {"value", parsed}});
    g_object_unref(value);
  }
  read_next(connection);
}

void handle(Connection* connection, const std::string& line) {
  ShellGtk& shell = *connection->shell;
  // A line that is not JSON, or not an object, leaves op empty and falls through to "unknown
  // request". A non-string "op", such as {"op":3}, makes value() throw, and on_line answers "the
  // request failed".
  const json request = json::parse(line, nullptr, false);
  const std::string op = request.is_object() ? request.value("op", "") : "";
  const std::string label = request.is_object() ? request.value("window", "") : "";
  if (op == "eval") {
    WebKitWebView* view = shell.web_view(label);
    if (view == nullptr) {
      send(connection, {{"ok", false}, {"error", "no window " + label}});
    } else {
      const std::string script = request.value("script", "");
      webkit_web_view_call_async_javascript_function(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                     nullptr, nullptr, nullptr, on_eval_done, connection);
      // Returning here skips read_next below, so the client cannot send a second request before
      // this one is answered.
      return;  // on_eval_done answers and reads on
    }
  } else if (op == "uri") {
    WebKitWebView* view = shell.web_view(label);
    const gchar* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    send(connection, {{"ok", true}, {"value", uri != nullptr ? json(uri) : json(nullptr)}});
  } else if (op == "windows") {
    json labels = json::array();
    // Only these three labels are probed; web_view returns null for a window that does not exist.
    for (const char* name : {"main", "coach", "settings"}) {
      if (shell.web_view(name) != nullptr) labels.push_back(name);
    }
    send(connection, {{"ok", true}, {"value", labels}});
  } else if (op == "load_foreign") {
    WebKitWebView* view = shell.web_view(label);
    if (view == nullptr) {
      send(connection, {{"ok", false}, {"error", "no window " + label}});
    } else {
      // Must precede the load so that this single navigation away from the app scheme is allowed.
      shell.allow_foreign_load_once(label);
      webkit_web_view_load_html(view, request.value("html", "").c_str(), request.value("base", "").c_str());
      send(connection, {{"ok", true}, {"value", nullptr}});
    }
  } else if (op == "check_requirements") {
    // The requirements check runs at start and every six hours; a journey asks for it now.
    if (auto state = shell.state()) recheck_requirements_now(*state);
    send(connection, {{"ok", true}, {"value", nullptr}});
  } else if (op == "open_coach") {
    shell.open_coach_panel(request.value("focus", false));
    send(connection, {{"ok", true}, {"value", nullptr}});
  } else if (op == "close_window") {
    // As the window's close button would.
    WebKitWebView* view = shell.web_view(label);
    GtkWidget* window = view != nullptr ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    if (window != nullptr && GTK_IS_WINDOW(window)) gtk_window_close(GTK_WINDOW(window));
    // "ok" says only whether a toplevel was found, not whether the window actually closed.
    send(connection, {{"ok", window != nullptr}, {"value", nullptr}});
  } else if (op == "emit") {
    const json payload = request.value("payload", json());
    shell.emit_event(request.value("event", ""), core::compact_json(payload));
    send(connection, {{"ok", true}, {"value", nullptr}});
  } else {
    send(connection, {{"ok", false}, {"error", "unknown request"}});
  }
  read_next(connection);
}

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  gsize length = 0;
  gchar* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
  // Null on end of stream or on a read error; both end the connection.
  if (line == nullptr) {
    close_connection(connection);
    return;
  }
  try {
    handle(connection, std::string(line, length));
  } catch (...) {
    send(connection, {{"ok", false}, {"error", "the request failed"}});
    // handle threw before it could start the next read, so it is started here.
    read_next(connection);
  }
  g_free(line);
}

void read_next(Connection* connection) {
  g_data_input_stream_read_line_async(connection->input, G_PRIORITY_DEFAULT, nullptr, on_line, connection);
}

// Returning TRUE claims the connection; the extra ref keeps the socket alive after this handler
// returns.
gboolean on_incoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer data) {
  auto* connection = new Connection{static_cast<ShellGtk*>(data), G_SOCKET_CONNECTION(g_object_ref(socket)), nullptr,
                                    nullptr};
  connection->input = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(socket)));
  connection->output = g_io_stream_get_output_stream(G_IO_STREAM(socket));
  read_next(connection);
  return TRUE;
}

}  // namespace

// No path means the feature is off, which is not a failure, so this returns true.
bool start_test_control(ShellGtk& shell, const std::optional<std::filesystem::path>& socket_path) {
  if (!socket_path) return true;
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(socket_path->c_str());
  // A Unix socket is connected to with write permission; execute means nothing on it. The
  // mask is set around the bind so the socket never exists with wider rights: 0600.
  const mode_t previous = umask(0177);
  GError* error = nullptr;
  const gboolean listening = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                           G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  // The mask is process-wide, so it is restored right after the bind, before anything else creates
  // files.
  umask(previous);
  g_object_unref(address);
  if (!listening) {
    core::log_diagnostic(std::string("test control: ") + (error != nullptr ? error->message : "cannot listen"));
    if (error != nullptr) g_error_free(error);
    g_object_unref(service);
    return false;
  }
  // The shell pointer is stored as signal user data; the shell lives until the process ends.
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &shell);
  g_socket_service_start(service);
  return true;  // the service lives as long as the process
}

}  // namespace zuvo::app
