// The shell's event sink: receives every runtime event on the analysis thread and forwards
// it under its own name to every page, after the shell's own reactions to it.
//
// Once the application is shutting down every event is dropped at once, so the analysis
// thread never waits for the main thread during exit. route_runtime_event (app_event_sink.cpp)
// is the one place where the shell reacts to a run's events and rewrites their payloads
// before they reach the pages.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "zuvo/app/app_state.h"
#include "zuvo/app/shell.h"
#include "zuvo/runtime/event_sink.h"

namespace zuvo::app {

// One per run; the run holds it, nobody else.
class AppEventSink final : public runtime::EventSink {
 public:
  AppEventSink(Shell& shell, std::shared_ptr<AppState> state);
  void emit(std::string_view name, const nlohmann::json& payload) override;

  // The step index of the last "exercise" session event of the current routine.
  std::mutex last_step_index_lock;
  std::optional<std::uint64_t> last_step_index;

 private:
  Shell& shell_;
  std::shared_ptr<AppState> state_;
};

// The shell's reactions to one event (translation of its texts, tray, coach panel,
// notifications); may rewrite the payload, which then goes to the pages as it is.
void route_runtime_event(Shell& shell, AppState& state, AppEventSink& sink, std::string_view name,
                         nlohmann::json& payload);

// The cue point of an invitation, a new exercise step and the end of a routine. This build
// plays nothing (the snapshot says soundAvailable false); it only takes the settings lock.
void play_cue(AppState& state);

// With the notify setting on, shows the invitation's "title" and "body" (both texts, already
// translated) as a desktop notification, posted to the main thread; otherwise nothing.
void show_invite_notification(Shell& shell, AppState& state, const nlohmann::json& invitation);

}  // namespace zuvo::app
