// Threads of our own that nobody joins (the camera reader, the hand detector, the tray face,
// the update check, start-up hooks, tray clicks), each named so that ps, top and a debugger
// tell them apart. The thread owns what its body captures; it ends when the body returns.
//
// Linux keeps at most 15 bytes of a thread's name and refuses a longer one outright, so
// names are cut to their first 15 bytes: "zuvo-requirements" shows as "zuvo-requiremen".
// Callable from any thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace zuvo::runtime {

// Names the calling thread (its first 15 bytes).
void name_this_thread(std::string_view name);

// Starts `body` on a new detached thread named `name`. Nothing the body throws leaves the
// thread: it is logged as the diagnostics line "<name> ended: <what>". Fails with the
// system's cause (e.g. "Resource temporarily unavailable") when no thread can be made; the
// body then never runs.
std::expected<void, std::string> start_detached_thread(std::string name, std::move_only_function<void()> body);

}  // namespace zuvo::runtime
