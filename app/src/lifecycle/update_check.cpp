/*
 * Wires the requirements loop to the server fetch, the diagnostics log and a pause that the test
 * control can cut short. It also keeps the forced-update state in AppState's update slot under its
 * own lock. The detached thread holds a shared pointer to the state for its whole life. The slot
 * is filled once and read by copy, so no reader holds the lock while building a view or opening
 * the browser.
 */
#include "lifecycle/update_check.h"

#include <exception>
#include <mutex>

#include "commands/measuring.h"
#include "desktop/window_actions.h"
#include "zuvo/core/diagnostics.h"
#include "zuvo/runtime/detached_thread.h"
#include "zuvo/runtime/requirements_download.h"

namespace zuvo::app {

void run_requirements_thread(Shell& shell, std::shared_ptr<AppState> state, const RequirementsPlan& plan) {
  // The check and loop live on this thread's stack. The lambdas capture them by reference, which
  // holds because run_requirements_checks returns before they go out of scope.
  runtime::RequirementsCheck check{
      .data_dir = state->data_dir,
      .current_version = plan.version,
      .fetcher = std::make_unique<runtime::HttpFetcher>(plan.url, plan.user_agent),
      .platform = core::kPlatformCode,
  };
  RequirementsLoop loop;
  loop.check = [&check] { return runtime::check_requirements(check); };
  loop.log = [](std::string_view line) { core::log_diagnostic(line); };
  loop.on_update_required = [&shell, &state](const core::Requirements& requirements) {
    on_update_required(shell, *state, requirements);
  };
  loop.wait = [&state](std::chrono::seconds pause) { return pause_requirements_checks(*state, pause); };
  run_requirements_checks(loop, state->version);
}

void start_requirements_check(Shell& shell, std::shared_ptr<AppState> state) {
  const auto plan = plan_requirements_check(state->version, state->launch.update_url,
                                            runtime::built_in_requirements_url());
  if (!plan) return;
  // The state is shared so it outlives setup, but the shell is captured by reference and must stay
  // alive for the thread's life.
  auto started = runtime::start_detached_thread("zuvo-requirements", [&shell, state, plan = *plan]() mutable {
    run_requirements_thread(shell, std::move(state), plan);
  });
  if (!started) core::log_diagnostic("requirements check not started: " + started.error());
}

bool pause_requirements_checks(AppState& state, std::chrono::seconds pause) {
  std::unique_lock lock(state.recheck_lock);
  // The predicate catches a request made before the wait began. Clearing the flag afterwards makes
  // each request end only one pause.
  state.recheck_wanted.wait_for(lock, pause, [&state] { return state.recheck; });
  state.recheck = false;
  return true;
}

void recheck_requirements_now(AppState& state) {
  {
    std::lock_guard lock(state.recheck_lock);
    // The flag is set under the lock before notifying, so a waiter checking the predicate cannot
    // miss it.
    state.recheck = true;
  }
  state.recheck_wanted.notify_all();
}

void on_update_required(Shell& shell, AppState& state, const core::Requirements& requirements) {
  {
    std::lock_guard lock(state.update_slot_lock);
    // Testing and storing under one lock lets only the first caller go on; later calls return here
    // without changing anything.
    if (state.update_slot) return;
    state.update_slot = requirements;
  }
  stop_measuring_body(state);
  shell.close_coach_panel();
  shell.close_settings_window();
  // Stopping the run and closing the windows happen even while exiting; only the tray, page and
  // main-window changes are skipped.
  if (state.shutting_down.load()) return;
  refresh_tray_labels(shell, state);
  shell.set_tray_toggle_enabled(false);
  if (const auto view = build_update_view(state)) shell.emit_event("update-required", update_view_text(*view));
  show_main_window(shell, state);
}

std::optional<UpdateView> build_update_view(AppState& state) {
  std::optional<core::Requirements> requirements;
  {
    std::lock_guard lock(state.update_slot_lock);
    // Copied out under the lock so the view is built without holding it.
    requirements = state.update_slot;
  }
  if (!requirements) return std::nullopt;
  return make_update_view(*requirements, state.version);
}

bool open_store(Shell& shell, AppState& state) {
  std::optional<std::string> address;
  {
    std::lock_guard lock(state.update_slot_lock);
    if (state.update_slot) address = state.update_slot->store_url;
  }
  // The && stops before open_url when no address was stored.
  return address.has_value() && shell.open_url(*address);
}

}  // namespace zuvo::app
