// The forced update: the requirements thread that asks the maker's server at start and
// every six hours whether this version may still be used, and what the application does
// once it may not. The forced-update state (AppState.update_slot holding the requirements)
// is entered at most once and kept until the process ends: measuring stops and cannot
// start again, the coach panel and the settings window close, the tray's toggle says that
// an update is required and is disabled, and every page gets "update-required" with the
// update view, which the snapshot carries from then on.
//
// start_requirements_check runs once at setup; the thread is detached and unnamed.
// on_update_required runs on that thread (it stops the run, so never on the main thread).
// build_update_view and open_store take only the update slot's lock; any thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "app_state.h"
#include "commands/update_view.h"
#include "lifecycle/requirements_watch.h"
#include "shell.h"
#include "zuvo/core/requirements.h"

namespace zuvo::app {

// Starts the requirements thread unless the version is unreadable or the address (the
// ZUVO_UPDATE_URL override, else the built-in one) is empty. When the thread cannot be
// made, the check does not run and a diagnostics line says so.
void start_requirements_check(Shell& shell, std::shared_ptr<AppState> state);

// The requirements thread's body, for a given plan (start_requirements_check's thread, and
// tests that pass a loop of their own).
void run_requirements_thread(Shell& shell, std::shared_ptr<AppState> state, const RequirementsPlan& plan);

// The requirements thread's pause between two checks: returns after `pause`, or at once when
// a recheck was asked for (before the pause began or during it; each request ends one pause).
bool pause_requirements_checks(AppState& state, std::chrono::seconds pause);

// Asks the requirements thread to check again now rather than after its pause. Only the test
// control asks: the app itself checks at start and every six hours.
void recheck_requirements_now(AppState& state);

// Enters the forced-update state, in this order: the requirements are stored, the run is
// stopped, the coach panel and the settings window are asked to close; then, unless the
// application is exiting, the tray is relabelled and its toggle disabled, "update-required"
// goes to every page and the main window is shown. A second call changes nothing.
void on_update_required(Shell& shell, AppState& state, const core::Requirements& requirements);

// The dialog's view while an update is required; none before.
std::optional<UpdateView> build_update_view(AppState& state);

// Opens the required update's store address; false without one (or no update required,
// or when the browser could not be started).
bool open_store(Shell& shell, AppState& state);

}  // namespace zuvo::app
