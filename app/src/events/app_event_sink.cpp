/*
 * Connects a run's events to the shell. emit drops everything once shutdown starts and forwards
 * the per-frame mesh and perf text directly. For every other event it builds the JSON payload,
 * lets route_runtime_event translate it and apply the desktop reactions, then forwards the
 * translated payload. The step index that the routers work on lives in the sink, so it outlasts
 * each per-event router.
 */
#include "events/app_event_sink.h"

#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "desktop/window_actions.h"
#include "events/live_face.h"
#include "tray/tray_face.h"
#include "zuvo/core/diagnostics.h"
#include "zuvo/core/json_text.h"
#include "zuvo/runtime/run_event_json.h"

namespace zuvo::app {

AppEventSink::AppEventSink(Shell& shell, std::shared_ptr<AppState> state) : shell_(shell), state_(std::move(state)) {}

void AppEventSink::emit(const runtime::RunEvent& event) {
  // The runner calls this on the analysis thread; nothing may escape into it.
  try {
    if (!state_ || state_->shutting_down.load()) return;
    const std::string_view name = runtime::run_event_name(event);
    if (std::holds_alternative<runtime::MeshEvent>(event) || std::holds_alternative<runtime::PerfEvent>(event)) {
      shell_.emit_event(name, runtime::run_event_text(event));
      return;
    }
    nlohmann::json payload = runtime::run_event_value(event);
    route_runtime_event(shell_, *state_, *this, event, payload);
    // Emitted after routing, so the pages get the payload as it was translated in place.
    shell_.emit_event(name, core::compact_json(payload));
  } catch (...) {
    // The sink never fails; a lost event is better than a run that dies in its sink.
  }
}

void play_cue(AppState& state) {
  std::lock_guard lock(state.settings_lock);
}

void show_invite_notification(Shell& shell, AppState& state, InviteNotification texts) {
  bool notify = false;
  {
    std::lock_guard lock(state.settings_lock);
    // Only the flag is read under the lock, and the lock is released before anything is posted.
    notify = state.settings.notify;
  }
  if (!notify) return;
  // Showing one is a synchronous D-Bus call: never on the analysis thread.
  shell.post_to_main([&shell, texts = std::move(texts)] { shell.show_notification(texts.title, texts.body); });
}

void route_runtime_event(Shell& shell, AppState& state, AppEventSink& sink, const runtime::RunEvent& event,
                         nlohmann::json& payload) {
  // A fresh router is made for each event; the step state it works on belongs to the sink, not to
  // the router.
  EventRouter router(sink.last_step_index_lock, sink.last_step_index, [&state] { play_cue(state); });
  EventActions actions = router.route(event, payload, current_language(state));
  if (actions.log_line) core::log_diagnostic(*actions.log_line);
  // A face change is dropped when no tray face exists.
  if (actions.tray_face && state.tray_face) {
    const LiveFace& face = *actions.tray_face;
    state.tray_face->set_state(face.mode, face.preset, face.tone, face.params);
  }
  if (actions.refresh_tray_labels) refresh_tray_labels(shell, state);
  if (actions.close_coach) shell.close_coach_panel();
  if (actions.open_coach) shell.open_coach_panel(false);
  if (actions.invitation) show_invite_notification(shell, state, std::move(*actions.invitation));
  if (actions.clear_exercise_in_app) state.exercise_in_app.exchange(false);
}

}  // namespace zuvo::app
