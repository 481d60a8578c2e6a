// The one list of command groups: a group adds its bodies here with one line.
#include "zuvo/app/commands.h"
#include "zuvo/app/commands_coaching.h"
#include "zuvo/app/commands_information.h"
#include "zuvo/app/settings_application.h"
#include "zuvo/app/shell_commands.h"

namespace zuvo::app {

CommandBodies all_command_bodies() {
  CommandBodies bodies;
  add_shell_commands(bodies);
  add_coaching_commands(bodies);
  add_information_commands(bodies);
  add_settings_commands(bodies);
  return bodies;
}

}  // namespace zuvo::app
