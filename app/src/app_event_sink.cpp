#include "zuvo/app/app_event_sink.h"

#include <utility>
#include <nlohmann/json.hpp>

#include "zuvo/app/event_routing.h"
#include "zuvo/app/live_face.h"
#include "zuvo/app/tray_face.h"
#include "zuvo/app/window_actions.h"
#include "zuvo/core/diagnostics.h"

namespace zuvo::app {

AppEventSink::AppEventSink(Shell& shell, std::shared_ptr<AppState> state) : shell_(shell), state_(std::move(state)) {}

void AppEventSink::emit(std::string_view name, const nlohmann::json& payload) {
  // The runner calls this on the analysis thread; nothing may escape into it.
  try {
    if (!state_ || state_->shutting_down.load()) return;
    nlohmann::json forwarded = payload;
    route_runtime_event(shell_, *state_, *this, name, forwarded);
    shell_.emit_event(name, forwarded.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } catch (...) {
    // The sink never fails; a lost event is better than a run that dies in its sink.
  }
}

namespace {

void move_tray_face(AppState& state, TrayFaceChange change, const nlohmann::json& payload) {
  if (change == TrayFaceChange::none || !state.tray_face) return;
  LiveFace face;
  if (change == TrayFaceChange::from_live) {
    face = parse_live_face(payload);
  } else {
    face.mode = change == TrayFaceChange::starting ? TrayFaceMode::starting : TrayFaceMode::idle;
  }
  state.tray_face->set_state(face.mode, face.preset, face.tone, face.params);
}

}  // namespace

void play_cue(AppState& state) {
  std::lock_guard lock(state.settings_lock);
}

void show_invite_notification(Shell& shell, AppState& state, const nlohmann::json& invitation) {
  bool notify = false;
  {
    std::lock_guard lock(state.settings_lock);
    notify = state.settings.notify;
  }
  std::optional<InviteNotification> notification = invite_notification(invitation, notify);
  if (!notification) return;
  // Showing one is a synchronous D-Bus call: never on the analysis thread.
  shell.post_to_main([&shell, texts = std::move(*notification)] { shell.show_notification(texts.title, texts.body); });
}

void route_runtime_event(Shell& shell, AppState& state, AppEventSink& sink, std::string_view name,
                         nlohmann::json& payload) {
  // "mesh" and "perf" come with every frame and carry no text: no lock, no reaction.
  if (name == "mesh" || name == "perf") return;
  EventRouter router(sink.last_step_index_lock, sink.last_step_index, [&state] { play_cue(state); });
  const EventActions actions = router.route(name, payload, current_language(state));
  if (actions.log_line) core::log_diagnostic(*actions.log_line);
  move_tray_face(state, actions.tray_face, payload);
  if (actions.refresh_tray_labels) refresh_tray_labels(shell, state);
  if (actions.close_coach) shell.close_coach_panel();
  if (actions.open_coach) shell.open_coach_panel(false);
  if (actions.invitation) show_invite_notification(shell, state, *actions.invitation);
  if (actions.clear_exercise_in_app) state.exercise_in_app.exchange(false);
}

}  // namespace zuvo::app
