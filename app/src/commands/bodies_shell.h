// The bodies of the commands the shell itself needs: start_measuring, stop_measuring,
// open_settings_window, coach_close and ui_report.
#pragma once

#include "commands/commands.h"

namespace zuvo::app {

void add_shell_commands(CommandBodies& bodies);

}  // namespace zuvo::app
