// What the shell does with one runtime event before it forwards it to the pages.
//
// A measuring run reports its typed events (zuvo/runtime/run_event.h) to the shell's event
// sink on the analysis thread. For "started", "session" and "stopped" the sink makes the
// payload the pages get (run_event_json.h) and asks route what the event means for the
// desktop; "mesh" and "perf" carry no text and cause nothing, so they never come here.
// route first translates the payload's texts into the current language (every string that
// is a dictionary key, then the "message" member by the failure-text prefix rule); then
// "started" and "stopped" are logged, move the tray face and relabel the tray; "stopped"
// closes the coach panel; a live readout moves the tray face; an invitation is logged, opens
// the coach panel without focus, reaches the cue point and may become a desktop
// notification; a change of exercise step and the end of a routine reach the cue point; an
// invitation closed as accepted ends the in-app exercise.
//
// Example (English): StoppedEvent{"カメラとの接続が切れました。…: cause"} gives the payload
// {"message": "The camera was disconnected. …: cause"}, the log line "stopped {…}", tray face
// idle, tray relabelled, coach panel closed.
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

#include <nlohmann/json_fwd.hpp>

#include "events/live_face.h"
#include "zuvo/core/invitations.h"
#include "zuvo/core/language.h"
#include "zuvo/runtime/run_event.h"

namespace zuvo::app {

// A desktop notification's texts, already translated.
struct InviteNotification {
  std::string title;
  std::string body;
  friend bool operator==(const InviteNotification&, const InviteNotification&) = default;
};

// What the sink must do for one event, in this order: log, tray face, tray labels (waits
// for the main thread), coach panel (posted, no wait), notification (shown only with the
// notify setting on), exercise flag. Then the event goes to every page.
struct EventActions {
  std::optional<std::string> log_line;
  std::optional<LiveFace> tray_face;  // the face to show; none leaves it as it is
  bool refresh_tray_labels = false;
  bool open_coach = false;  // without taking the focus
  bool close_coach = false;
  std::optional<InviteNotification> invitation;
  bool clear_exercise_in_app = false;
};

// Translates the payload in place as the pages must receive it: nothing for "mesh" and
// "perf"; for every other event each string that is a key, then a string "message" member
// by the prefix rule (so a known prefix and a cause both get their translations).
void translate_event_payload(std::string_view name, nlohmann::json& payload, core::Language language);

// The notification an invitation gives: its title and body, each translated like a string
// of the payload (replaced when it is a key, else as it is).
InviteNotification invite_notification(const core::Invite& invite, core::Language language);

class EventRouter {
 public:
  // `last_step_index` (guarded by `last_step_lock`) belongs to the run's sink; `cue` is the
  // sink's cue point, called with that lock held where a step changes.
  EventRouter(std::mutex& last_step_lock, std::optional<std::uint64_t>& last_step_index, std::function<void()> cue);

  // `payload` is the event's payload (run_event_value); it is translated in place and the
  // log lines quote it as the pages will get it. Tells what the event means and reaches the
  // cue point itself where the event calls for one. "mesh" and "perf" mean nothing.
  EventActions route(const runtime::RunEvent& event, nlohmann::json& payload, core::Language language);

 private:
  EventActions session_event(const core::SessionEvent& event, const nlohmann::json& payload,
                             core::Language language);
  void exercise_step(std::uint64_t index);
  void routine_ended(bool with_cue);

  std::mutex& last_step_lock_;
  std::optional<std::uint64_t>& last_step_index_;  // of the current routine; none between routines
  std::function<void()> cue_;
};

}  // namespace zuvo::app
