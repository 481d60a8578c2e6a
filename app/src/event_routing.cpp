/*
 * Classifies one named runtime event with a JSON payload. The payload is translated in place; then
 * started and stopped give log, tray and coach actions, and session events are told apart by their
 * string type member. An EventRouter borrows the step index and its lock from its owner, so the
 * index persists across events while each router lives for one event only. The cue callback is
 * reached on invitations, step changes and completed routines.
 */
#include "zuvo/app/event_routing.h"

#include <utility>
#include <nlohmann/json.hpp>

#include "zuvo/core/translation.h"

namespace zuvo::app {
namespace {

using nlohmann::json;

// Null when the value is not an object or lacks the key, so callers need no type check before the
// lookup.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool member_is(const json& object, std::string_view key, std::string_view text) {
  const json* value = member(object, key);
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

}  // namespace

std::string compact_json(const json& value) {
  // Uses no indentation and no ASCII escaping; invalid UTF-8 is replaced instead of throwing, so a
  // bad string cannot abort the log line.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void translate_event_payload(std::string_view name, json& payload, core::Language language) {
  // The mesh and the timing go out untouched: they carry no text, and they are the
  // events that come with every frame.
  if (name == "mesh" || name == "perf") return;
  core::translate_json(language, payload);
  if (payload.is_object()) {
    const auto message = payload.find("message");
    if (message != payload.end() && message->is_string()) {
      *message = core::translate_message(language, message->get_ref<const std::string&>());
    }
  }
}

// Gives nothing unless notify is on and both title and body are present and are strings.
std::optional<InviteNotification> invite_notification(const json& invitation, bool notify) {
  if (!notify) return std::nullopt;
  const json* title = member(invitation, "title");
  const json* body = member(invitation, "body");
  if (title == nullptr || body == nullptr || !title->is_string() || !body->is_string()) return std::nullopt;
  return InviteNotification{title->get<std::string>(), body->get<std::string>()};
}

std::optional<std::uint64_t> exercise_step_index(const json& payload) {
  const json* index = member(payload, "index");
  if (index == nullptr) return std::nullopt;
  // Unsigned values are taken directly, and a signed value only when it is non-negative, so -1,
  // 2.5 or a string give none.
  if (index->is_number_unsigned()) return index->get<std::uint64_t>();
  if (index->is_number_integer() && index->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(index->get<std::int64_t>());
  }
  return std::nullopt;
}

EventRouter::EventRouter(std::mutex& last_step_lock, std::optional<std::uint64_t>& last_step_index,
                         std::function<void()> cue)
    : last_step_lock_(last_step_lock), last_step_index_(last_step_index), cue_(std::move(cue)) {}

void EventRouter::exercise_step(const json& payload) {
  const std::optional<std::uint64_t> index = exercise_step_index(payload);
  std::lock_guard lock(last_step_lock_);
  // The first step of a routine is announced by the invitation or the button that
  // started it; only a move to another step is a cue.
  if (last_step_index_.has_value() && index != last_step_index_ && cue_) cue_();
  last_step_index_ = index;
}

void EventRouter::routine_ended(bool with_cue) {
  std::lock_guard lock(last_step_lock_);
  last_step_index_.reset();
  if (with_cue && cue_) cue_();
}

EventActions EventRouter::route(std::string_view name, json& payload, core::Language language) {
  // Translation comes first, so the log lines below quote the translated payload.
  translate_event_payload(name, payload, language);
  EventActions actions;
  if (name == "started" || name == "stopped") {
    const bool started = name == "started";
    actions.log_line = std::string(name) + " " + compact_json(payload);
    actions.tray_face = started ? TrayFaceChange::starting : TrayFaceChange::idle;
    actions.refresh_tray_labels = true;
    actions.close_coach = !started;
    return actions;
  }
  if (name != "session") return actions;

  const json* type = member(payload, "type");
  if (type == nullptr || !type->is_string()) return actions;
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "live") {
    actions.tray_face = TrayFaceChange::from_live;
  } else if (kind == "invite") {
    const json* invite = member(payload, "invite");
    // A missing invite member becomes JSON null, so the log line always has a value to quote.
    actions.invitation = invite != nullptr ? *invite : json(nullptr);
    actions.log_line = "お誘い " + compact_json(*actions.invitation);
    actions.open_coach = true;
    if (cue_) cue_();
  } else if (kind == "exercise") {
    exercise_step(payload);
  } else if (kind == "exerciseDone") {
    actions.log_line = "ケアが終わった " + compact_json(payload);
    routine_ended(true);
  } else if (kind == "inviteClosed" || kind == "exerciseCancelled") {
    actions.log_line = compact_json(payload);
    routine_ended(false);
    // Only an explicit reason of accepted clears the in-app exercise; any other or missing reason
    // leaves it as it is.
    actions.clear_exercise_in_app = member_is(payload, "reason", "accepted");
  }
  return actions;
}

}  // namespace zuvo::app
