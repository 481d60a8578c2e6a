// What the shell does with one runtime event before it forwards it to the pages.
//
// A measuring run reports "started", "session", "mesh", "perf" and "stopped" to the shell's
// event sink on the analysis thread. The sink asks route_runtime_event what the event means
// for the desktop and then carries that out through the shell: every event but "mesh" and
// "perf" has its texts translated into the current language first (every string that is a
// dictionary key, then the "message" member by the failure-text prefix rule); "started" and
// "stopped" are logged, move the tray face and relabel the tray; "stopped" closes the coach
// panel; a session "invite" is logged, opens the coach panel without focus, reaches the cue
// point and may become a desktop notification; a change of exercise step and the end of a
// routine reach the cue point; an invitation closed as "accepted" ends the in-app exercise.
//
// Example (English): "stopped" {"message": "カメラとの接続が切れました。…: cause"} becomes
// {"message": "The camera was disconnected. …: cause"}, with the log line "stopped {…}",
// tray face idle, tray relabelled, coach panel closed.
//
// The sink keeps the last exercise step index of the current routine (one per run); an
// EventRouter works on it for one event. route is called on the analysis thread only; the
// rest are pure and callable anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zuvo/core/language.h"

namespace zuvo::app {

// How an event moves the live tray face.
enum class TrayFaceChange : std::uint8_t {
  none,
  idle,       // mode 0: not measuring
  starting,   // mode 1: measuring, no face yet
  from_live,  // a "live" session event: mode 1 or 2 as its payload says (parse_live_face)
};

// A desktop notification's texts, already translated.
struct InviteNotification {
  std::string title;
  std::string body;
  friend bool operator==(const InviteNotification&, const InviteNotification&) = default;
};

// What the sink must do for one event, in this order: log, tray face, tray labels (waits
// for the main thread), coach panel (posted, no wait), notification (the invitation member
// whose texts it shows), exercise flag. Then the event goes to every page.
struct EventActions {
  std::optional<std::string> log_line;
  TrayFaceChange tray_face = TrayFaceChange::none;
  bool refresh_tray_labels = false;
  bool open_coach = false;   // without taking the focus
  bool close_coach = false;
  // The "invite" member of an invitation (null when missing): the candidate for a
  // notification, decided by invite_notification with the notify setting.
  std::optional<nlohmann::json> invitation;
  bool clear_exercise_in_app = false;
};

// Translates the payload in place as the pages must receive it: nothing for "mesh" and
// "perf"; for every other event each string that is a key, then a string "message" member
// by the prefix rule (so a known prefix and a cause both get their translations).
void translate_event_payload(std::string_view name, nlohmann::json& payload, core::Language language);

// The notification an invitation gives: none when notifications are off, or when its
// "title" or "body" is missing or not a string.
std::optional<InviteNotification> invite_notification(const nlohmann::json& invitation, bool notify);

// The step index of an "exercise" session payload: its "index" member when that is a JSON
// whole number from 0 up, else none.
std::optional<std::uint64_t> exercise_step_index(const nlohmann::json& payload);

class EventRouter {
 public:
  // `last_step_index` (guarded by `last_step_lock`) belongs to the run's sink; `cue` is the
  // sink's cue point, called with that lock held where a step changes.
  EventRouter(std::mutex& last_step_lock, std::optional<std::uint64_t>& last_step_index, std::function<void()> cue);

  // Translates the payload in place (translate_event_payload) and tells what the event
  // means; reaches the cue point itself where the event calls for one. Never throws for
  // any payload: a payload that is no object has no members and so triggers nothing.
  EventActions route(std::string_view name, nlohmann::json& payload, core::Language language);

 private:
  void exercise_step(const nlohmann::json& payload);
  void routine_ended(bool with_cue);

  std::mutex& last_step_lock_;
  std::optional<std::uint64_t>& last_step_index_;  // of the current routine; none between routines
  std::function<void()> cue_;
};

// One-line JSON text for diagnostics (invalid UTF-8 replaced, never throws).
std::string compact_json(const nlohmann::json& value);

}  // namespace zuvo::app
