// The one list of command groups: a group adds its bodies here with one line.
#include "commands/bodies_coaching.h"
#include "commands/bodies_information.h"
#include "commands/bodies_shell.h"
#include "commands/commands.h"
#include "commands/settings_application.h"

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
