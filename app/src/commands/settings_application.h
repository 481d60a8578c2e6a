// Every change of settings goes through apply_settings: the settings window on each
// change, the main window's camera choice and first-run guide (all through set_settings),
// and the start-up hook that switches the language. It repairs the settings, keeps them in
// force and in settings.json, chooses the language, and brings everything in line: the
// tray labels and live face, the analysis rate and switches, the coaching session, the
// camera of a running run, and the pages, which get either the new snapshot ("settings")
// or the order to reload in another language ("locale-changed"), never both.
//
// Runs on a worker (set_settings) or the start-up hook's thread, never on the main
// thread, because a camera change stops and starts the run. Calls run one at a time: a
// second waits until the first has sent its event, so the pages see the snapshots in the
// order the settings were stored.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app_state.h"
#include "commands/commands.h"
#include "shell.h"
#include "zuvo/runtime/settings.h"

namespace zuvo::app {

// The new snapshot, translated into the language now in force (set_settings' reply).
nlohmann::json apply_settings(Shell& shell, AppState& state, runtime::AppSettings settings);

// set_settings.
void add_settings_commands(CommandBodies& bodies);

}  // namespace zuvo::app
