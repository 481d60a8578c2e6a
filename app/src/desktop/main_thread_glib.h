// Work for the GTK main thread from any thread: the shell's window and tray operations, bridge
// replies, tray icons and preview responses all reach GTK and WebKit through here.
//
// The main thread is the one that called claim_main_thread (run_app, before GTK starts); its
// GLib loop, over the default main context, runs what is posted in the order it was posted,
// from whichever threads, each item once. Nothing an item throws reaches GLib: it is logged
// and the items after it still run.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace zuvo::app {

// Makes the calling thread the main thread.
void claim_main_thread();
bool on_main_thread();

// Queues `work` behind everything posted before; never runs it inline. True when queued.
bool post_to_main_thread(std::function<void()> work);

// Runs `work` on the main thread: at once when called there, else posted. With `wait`, a
// caller elsewhere waits at most that long and gets true when the work has run by then; after
// a timeout it may still run later, so it must not refer to the caller's stack. Without
// `wait`, true when the work ran or was queued.
bool dispatch_to_main_thread(std::function<void()> work,
                             std::optional<std::chrono::milliseconds> wait = std::nullopt);

}  // namespace zuvo::app
