/*
 * Checks and reads the messages that pages post to the shell's script bridge, and builds the JSON
 * reply texts sent back. read_bridge_message first refuses any sender whose window label or page
 * address is not allowed. It then requires a JSON object with a text "kind" and fills a
 * BridgeMessage according to that kind. The two reply builders wrap either a ready JSON value text
 * or a failure text in the ok/value or ok/error envelope.
 */
#include "zuvo/app/bridge.h"

namespace zuvo::app {

bool is_bridge_window(std::string_view label) { return label == "main" || label == "coach" || label == "settings"; }

bool is_app_page(std::string_view uri) { return uri.starts_with("zuvo://localhost/"); }

std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view window_label, std::string_view view_uri,
                                                              const nlohmann::json& message) {
  // The sender is checked before the message content, so a refused window or page gets the same
  // refusal whatever it posted.
  if (!is_bridge_window(window_label)) {
    return std::unexpected("the window `" + std::string(window_label) + "` may not use the bridge");
  }
  if (!is_app_page(view_uri)) {
    return std::unexpected("the page `" + std::string(view_uri) + "` may not use the bridge");
  }
  if (!message.is_object()) return std::unexpected(std::string("the message is not a bridge call"));
  const auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) return std::unexpected(std::string("the message is not a bridge call"));
  const std::string& name = kind->get_ref<const std::string&>();

  auto text_field = [&](const char* field) -> std::expected<std::string, std::string> {
    const auto value = message.find(field);
    if (value == message.end() || !value->is_string()) {
      return std::unexpected("the bridge call `" + name + "` needs the text `" + field + "`");
    }
    return value->get<std::string>();
  };

  BridgeMessage read;
  if (name == "invoke") {
    read.kind = BridgeKind::invoke;
    auto command = text_field("command");
    if (!command) return std::unexpected(command.error());
    read.command = std::move(*command);
    const auto args = message.find("args");
    // A null args counts as absent, so the field keeps its default empty object.
    if (args != message.end() && !args->is_null()) read.args = *args;
    return read;
  }
  if (name == "listen" || name == "unlisten") {
    read.kind = name == "listen" ? BridgeKind::listen : BridgeKind::unlisten;
    auto event = text_field("event");
    if (!event) return std::unexpected(event.error());
    read.event = std::move(*event);
    return read;
  }
  if (name == "drag") {
    read.kind = BridgeKind::drag;
    return read;
  }
  if (name == "maximise") {
    read.kind = BridgeKind::maximise;
    return read;
  }
  return std::unexpected("`" + name + "` is not allowed");
}

std::string bridge_reply_value(std::string_view json_text) {
  return "{\"ok\":true,\"value\":" + std::string(json_text) + "}";
}

std::string bridge_reply_error(std::string_view failure_text) {
  // The replace handler turns bytes in the failure text that are not valid UTF-8 into replacement
  // characters instead of throwing while dumping.
  return nlohmann::json{{"ok", false}, {"error", failure_text}}.dump(-1, ' ', false,
                                                                     nlohmann::json::error_handler_t::replace);
}

}  // namespace zuvo::app
