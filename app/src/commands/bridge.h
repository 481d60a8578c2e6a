// The script bridge between the pages and the shell: what a page may post, who may post it,
// and the reply envelope.
//
// The shell's user script (bridge.js) defines `window.zuvo` in the views of the three windows
// and posts one message per call to the message handler "zuvo": {"kind": "invoke",
// "command": name, "args": {...}}, {"kind": "listen" | "unlisten", "event": name},
// {"kind": "drag"} or {"kind": "maximise"}. Every reply is JSON text:
// {"ok": true, "value": <JSON>} or {"ok": false, "error": "<failure text>"}; the script
// resolves or rejects the page's promise with it (a rejection with the plain text).
//
// A message counts only when it comes from the view of "main", "coach" or "settings" and that
// view shows a page of the app scheme at that moment: a foreign page never sees the user
// script, but it could post to the handler directly. Any other kind is refused by name.
// Pure functions: callable from any thread (the handler runs on the main thread).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvo::app {

inline constexpr std::string_view kAppOrigin = "zuvo://localhost";
inline constexpr std::string_view kBridgeHandlerName = "zuvo";

enum class BridgeKind { invoke, listen, unlisten, drag, maximise };

struct BridgeMessage {
  BridgeKind kind = BridgeKind::invoke;
  std::string command;  // invoke
  nlohmann::json args = nlohmann::json::object();  // invoke; {} when not given
  std::string event;    // listen, unlisten
};

// True for "main", "coach" and "settings".
bool is_bridge_window(std::string_view label);

// True when the address is a page of the app scheme ("zuvo://localhost/..." exactly).
bool is_app_page(std::string_view uri);

// Reads one posted message. Fails with the refusal text:
//   "the window `x` may not use the bridge"
//   "the page `https://example.com/` may not use the bridge"
//   "`close` is not allowed"
//   "the message is not a bridge call" (no object or no text "kind"), or a missing field.
std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view window_label, std::string_view view_uri,
                                                              const nlohmann::json& message);

// The same from the message's JSON text, as the view's script value converts to it (none:
// the value has no JSON form, like undefined). A text that does not parse (a number beyond a
// double's range, like 1e999, included) refuses with
//   "the message holds text that is not valid Unicode (a lone surrogate)" when a string in
//   it holds half of a surrogate pair or bytes that are no UTF-8 (JavaScript strings may),
//   "the message is not a bridge call" otherwise.
std::expected<BridgeMessage, std::string> read_bridge_text(std::string_view window_label, std::string_view view_uri,
                                                           std::optional<std::string_view> json_text);

std::string bridge_reply_value(std::string_view json_text);
std::string bridge_reply_error(std::string_view failure_text);

}  // namespace zuvo::app
