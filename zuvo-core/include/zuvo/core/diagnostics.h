// Diagnostic lines for whoever runs the program with ZUVO_LOG set (any value, even
// empty): each message becomes one line on standard error, "[zuvo] " first. There is no
// log file and there are no levels. ZUVO_LOG is read once, when the process first asks;
// every program (the app, zuvo-measure, benchmarks, tests) shares the switch. Callable from
// any thread; a line is written with one call, so lines of different threads never
// interleave.
#pragma once

#include <string>
#include <string_view>

namespace zuvo::core {

// True when ZUVO_LOG was present in the environment, unless switched since.
bool diagnostics_enabled();
// Switches the lines on or off for the whole process (tests that read them).
void set_diagnostics_enabled(bool enabled);

// Writes "[zuvo] " and the message as one line, when diagnostics are enabled. Control
// characters inside the message are escaped ("\n", "\t", "\x1b", ...), so a message that
// carries outside text can never start a line of its own.
void log_diagnostic(std::string_view message);

// The message as log_diagnostic writes it, without prefix and line break.
std::string escape_diagnostic(std::string_view message);

}  // namespace zuvo::core
