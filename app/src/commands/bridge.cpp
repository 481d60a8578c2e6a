/*
 * Validates bridge posts and builds the reply envelopes. read_bridge_text parses raw JSON text and
 * maps parse failures to one of two refusal texts. It then hands the parsed value to
 * read_bridge_message, which checks the sender, requires an object with a text "kind" and fills a
 * BridgeMessage according to that kind. Both readers check the sender before the content, so a
 * refused window or page gets the same refusal whatever it posted.
 */
#include "commands/bridge.h"

#include <nlohmann/json.hpp>

#include "zuvo/core/json_text.h"

namespace zuvo::app {

bool is_bridge_window(std::string_view label) { return label == "main" || label == "coach" || label == "settings"; }

bool is_app_page(std::string_view uri) { return uri.starts_with("zuvo://localhost/"); }

namespace {

const char* const kNotACall = "the message is not a bridge call";

std::expected<void, std::string> check_sender(std::string_view window_label, std::string_view view_uri) {
  if (!is_bridge_window(window_label)) {
    return std::unexpected("the window `" + std::string(window_label) + "` may not use the bridge");
  }
  if (!is_app_page(view_uri)) {
    return std::unexpected("the page `" + std::string(view_uri) + "` may not use the bridge");
  }
  return {};
}

// nlohmann's parser names these two faults of a string in its message; both come from a
// JavaScript string that is not well-formed UTF-16, which a page can make but JSON cannot carry.
bool is_unicode_fault(std::string_view parse_error) {
  // This is a plain substring search on the library's message text; every other parse or range
  // error falls through to the generic refusal.
  return parse_error.find("surrogate") != std::string_view::npos ||
         parse_error.find("ill-formed UTF-8") != std::string_view::npos;
}

}  // namespace

std::expected<BridgeMessage, std::string> read_bridge_text(std::string_view window_label, std::string_view view_uri,
                                                           std::optional<std::string_view> json_text) {
  // The sender is checked before parsing, so text from a refused view is never parsed.
  if (auto sender = check_sender(window_label, view_uri); !sender) return std::unexpected(std::move(sender.error()));
  // An empty optional means the script value had no JSON form, for example undefined.
  if (!json_text) return std::unexpected(std::string(kNotACall));
  nlohmann::json message;
  try {
    message = nlohmann::json::parse(*json_text);
  } catch (const nlohmann::json::exception& error) {
    // Not only syntax: a number beyond a double's range ("1e999") throws out_of_range.
    if (is_unicode_fault(error.what())) {
      return std::unexpected(std::string("the message holds text that is not valid Unicode (a lone surrogate)"));
    }
    return std::unexpected(std::string(kNotACall));
  }
  return read_bridge_message(window_label, view_uri, message);
}

std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view window_label, std::string_view view_uri,
                                                              const nlohmann::json& message) {
  if (auto sender = check_sender(window_label, view_uri); !sender) return std::unexpected(std::move(sender.error()));
  if (!message.is_object()) return std::unexpected(std::string(kNotACall));
  const auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) return std::unexpected(std::string(kNotACall));
  // Kind names compare exactly, case included, so "Invoke" ends in the "not allowed" refusal.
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
    // A null args is treated as absent and leaves the default empty object; any other JSON value,
    // an array included, is stored as given and checked later by decode_command.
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
  // Both fields go through compact_json, unlike the value reply, which splices the given text in
  // directly.
  return core::compact_json(nlohmann::json{{"ok", false}, {"error", failure_text}});
}

}  // namespace zuvo::app
