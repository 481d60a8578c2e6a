// The "zozodived" scheme on the shell's web context: every request goes to one of the
// scheme's worker threads, which encodes the latest preview frame (preview_reply.h); the
// reply is finished on the main thread. At most four requests are encoded at once, on at
// most four threads made once; a request beyond them gets 204 at once, and so does one that
// arrives before the application state exists.
//
// Called once by the shell on the main thread, before the first view loads.
#pragma once

#include <webkit2/webkit2.h>

#include "shell.h"

namespace zuvo::app {

void register_preview_scheme(WebKitWebContext* context, Shell& shell);

}  // namespace zuvo::app
