// The shell's event sink: receives every runtime event on the analysis thread and forwards
// it under its own name to every page, after the shell's own reactions to it.
//
// Once the application is shutting down every event is dropped at once, so the analysis
// thread never waits for the main thread during exit. "mesh" and "perf", which come with
// every frame, go straight to text and to the pages: no lock, no translation, no reaction.
// For the others route_runtime_event (app_event_sink.cpp) is the one place where the shell
// reacts to a run's events and translates their payloads before they reach the pages.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "app_state.h"
#include "events/event_routing.h"
#include "shell.h"
#include "zuvo/runtime/event_sink.h"

namespace zuvo::app {

// One per run; the run holds it, nobody else.
class AppEventSink final : public runtime::EventSink {
 public:
  AppEventSink(Shell& shell, std::shared_ptr<AppState> state);
  void emit(const runtime::RunEvent& event) override;

  // The step index of the last "exercise" session event of the current routine.
  std::mutex last_step_index_lock;
  std::optional<std::uint64_t> last_step_index;

 private:
  Shell& shell_;
  std::shared_ptr<AppState> state_;
};

// The shell's reactions to one "started", "session" or "stopped" event (translation of its
// texts, tray, coach panel, notifications); `payload` is its run_event_value, translated
// here in place, which then goes to the pages as it is.
void route_runtime_event(Shell& shell, AppState& state, AppEventSink& sink, const runtime::RunEvent& event,
                         nlohmann::json& payload);

// The cue point of an invitation, a new exercise step and the end of a routine. This build
// plays nothing (the snapshot says soundAvailable false); it only takes the settings lock.
void play_cue(AppState& state);

// With the notify setting on, shows the invitation's title and body (already translated)
// as a desktop notification, posted to the main thread; otherwise nothing.
void show_invite_notification(Shell& shell, AppState& state, InviteNotification texts);

}  // namespace zuvo::app
