// The bodies of the commands that hand the pages the application's state and fixed
// information, and open outside pages: snapshot, evidence_list, open_source, open_page,
// open_store, notices and i18n. All run on the main thread inside the command handler but
// snapshot, which lists the cameras and so runs on a command worker; none touches the
// session except snapshot, which reads it under the session lock.
#pragma once

#include "commands/commands.h"

namespace zuvo::app {

void add_information_commands(CommandBodies& bodies);

}  // namespace zuvo::app
