#include "zuvo/app/app_event_sink.h"

#include <utility>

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

void route_runtime_event(Shell& shell, AppState& state, AppEventSink& sink, std::string_view name,
                         nlohmann::json& payload) {
  (void)shell;
  (void)state;
  (void)sink;
  (void)name;
  (void)payload;
}

}  // namespace zuvo::app
