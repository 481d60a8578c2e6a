/*
 * Turns one typed runtime event into the desktop actions the sink applies. route translates the
 * payload in place, then dispatches by variant alternative: started and stopped share run_changed,
 * and session events go through a compile-time visit over their kinds. The last exercise step
 * index is borrowed from the sink together with its lock, so each per-event EventRouter sees the
 * routine's progress. The cue callback is called from inside the router while that lock is held,
 * for step changes and routine ends.
 */
#include "events/event_routing.h"

#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "zuvo/core/json_text.h"
#include "zuvo/core/translation.h"

namespace zuvo::app {
namespace {

using nlohmann::json;

const json& member_or_null(const json& object, std::string_view key) {
  // A static null is returned by reference, so a missing member never leaves a dangling reference.
  static const json kNull;
  if (!object.is_object()) return kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// The rule translate_json applies to each string of a payload.
std::string translated_text(const std::string& text, core::Language language) {
  json value = text;
  core::translate_json(language, value);
  return value.get<std::string>();
}

EventActions run_changed(bool started, const json& payload) {
  EventActions actions;
  actions.log_line = std::string(started ? "started " : "stopped ") + core::compact_json(payload);
  actions.tray_face = LiveFace{.mode = started ? TrayFaceMode::starting : TrayFaceMode::idle};
  actions.refresh_tray_labels = true;
  actions.close_coach = !started;
  return actions;
}

}  // namespace

void translate_event_payload(std::string_view name, json& payload, core::Language language) {
  // The mesh and the timing go out untouched: they carry no text, and they are the
  // events that come with every frame.
  if (name == "mesh" || name == "perf") return;
  // translate_json runs before the message rule, so a message that is itself a key is already
  // replaced when the prefix rule sees it.
  core::translate_json(language, payload);
  if (payload.is_object()) {
    const auto message = payload.find("message");
    if (message != payload.end() && message->is_string()) {
      *message = core::translate_message(language, message->get_ref<const std::string&>());
    }
  }
}

InviteNotification invite_notification(const core::Invite& invite, core::Language language) {
  return InviteNotification{translated_text(invite.title, language), translated_text(invite.body, language)};
}

EventRouter::EventRouter(std::mutex& last_step_lock, std::optional<std::uint64_t>& last_step_index,
                         std::function<void()> cue)
    : last_step_lock_(last_step_lock), last_step_index_(last_step_index), cue_(std::move(cue)) {}

void EventRouter::exercise_step(std::uint64_t index) {
  std::lock_guard lock(last_step_lock_);
  // The first step of a routine is announced by the invitation or the button that
  // started it; only a move to another step is a cue.
  if (last_step_index_.has_value() && index != *last_step_index_ && cue_) cue_();
  last_step_index_ = index;
}

void EventRouter::routine_ended(bool with_cue) {
  std::lock_guard lock(last_step_lock_);
  // Reset before the cue, so the next routine's first step never cues.
  last_step_index_.reset();
  if (with_cue && cue_) cue_();
}

EventActions EventRouter::route(const runtime::RunEvent& event, json& payload, core::Language language) {
  // Translated before dispatch, so every log line built below quotes the translated payload.
  translate_event_payload(runtime::run_event_name(event), payload, language);
  if (std::holds_alternative<runtime::StartedEvent>(event)) return run_changed(true, payload);
  if (std::holds_alternative<runtime::StoppedEvent>(event)) return run_changed(false, payload);
  if (const auto* session = std::get_if<core::SessionEvent>(&event)) return session_event(*session, payload, language);
  // Any other alternative, such as mesh or perf, gives no actions.
  return {};
}

EventActions EventRouter::session_event(const core::SessionEvent& event, const json& payload, core::Language language) {
  EventActions actions;
  std::visit(
      [&](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, core::Live>) {
          actions.tray_face = parse_live_face(kind);
        } else if constexpr (std::is_same_v<Kind, core::InviteEvent>) {
          actions.log_line = "お誘い " + core::compact_json(member_or_null(payload, "invite"));
          actions.open_coach = true;
          // The cue is reached before the notification texts are built, whether or not a
          // notification is shown later.
          if (cue_) cue_();
          actions.invitation = invite_notification(kind.invite, language);
        } else if constexpr (std::is_same_v<Kind, core::ExerciseState>) {
          exercise_step(kind.index);
        } else if constexpr (std::is_same_v<Kind, core::ExerciseDoneEvent>) {
          actions.log_line = "ケアが終わった " + core::compact_json(payload);
          routine_ended(true);
        } else if constexpr (std::is_same_v<Kind, core::InviteClosedEvent>) {
          actions.log_line = core::compact_json(payload);
          routine_ended(false);
          // Only an invitation closed as accepted ends the in-app exercise; a cancelled exercise
          // leaves the flag as it is.
          actions.clear_exercise_in_app = kind.reason == core::InviteEnd::accepted;
        } else if constexpr (std::is_same_v<Kind, core::ExerciseCancelledEvent>) {
          actions.log_line = core::compact_json(payload);
          routine_ended(false);
        }
        // The second's readout and the calibration events ask nothing of the desktop.
      },
      event);
  return actions;
}

}  // namespace zuvo::app
