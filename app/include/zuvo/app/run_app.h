// The program's entry: builds the built-in configuration, starts the GTK application
// (single instance "com.dorarizavudozo.zuvo"), runs setup when the loop is ready, and ends the
// process with _exit once the loop has ended and the exit handling has saved the day.
//
// Every fatal start-up failure (a configuration that does not hold together, an application
// that cannot be made, a failed setup) ends the process with code 101 after one line on
// standard error. SIGTERM, SIGINT and SIGHUP end it through the normal exit path (code 0).
#pragma once

#include "zuvo/app/page_table.h"

namespace zuvo::app {

[[noreturn]] void run_app(int argc, char** argv, const PageTable& pages);

}  // namespace zuvo::app
