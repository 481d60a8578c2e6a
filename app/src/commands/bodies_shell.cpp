/*
 * Registers the shell commands. The measuring ones call into the measuring code directly, while
 * window actions are posted to the main thread and answered with null at once.
 */
#include "commands/bodies_shell.h"

#include "app_state.h"
#include "commands/measuring.h"
#include "desktop/window_actions.h"
#include "shell.h"
#include "zuvo/core/diagnostics.h"

namespace zuvo::app {

void add_shell_commands(CommandBodies& bodies) {
  bodies.add("start_measuring", [](CommandCall& call) {
    start_measuring_body(call.shell, *call.state);
    return CommandReply::null();
  });
  bodies.add("stop_measuring", [](CommandCall& call) {
    stop_measuring_body(*call.state);
    return CommandReply::null();
  });
  bodies.add("open_settings_window", [](CommandCall& call) {
    Shell& shell = call.shell;
    // The shared pointer is copied into the posted task, so the state stays alive until the
    // settings window opens.
    std::shared_ptr<AppState> state = call.state;
    shell.post_to_main([&shell, state] { open_settings_window_main(shell, *state); });
    return CommandReply::null();
  });
  bodies.add("coach_close", [](CommandCall& call) {
    // Posted, so the panel's own call gets its reply before the panel goes.
    Shell& shell = call.shell;
    shell.post_to_main([&shell] { shell.close_coach_panel(); });
    return CommandReply::null();
  });
  bodies.add("ui_report", [](CommandCall& call) {
    // The message is only assembled when diagnostics are on.
    if (core::diagnostics_enabled()) core::log_diagnostic("画面: " + call.args.text("message"));
    return CommandReply::null();
  });
}

}  // namespace zuvo::app
