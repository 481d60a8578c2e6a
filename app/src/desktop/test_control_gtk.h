// Test automation: when ZUVO_TEST_CONTROL names a socket path, the shell listens there (a
// Unix socket, mode 0600) for one JSON request a line and answers one JSON line each. Off
// unless that variable is set; the end-to-end harness (app/tests/e2e) is its only client.
//
//   {"op":"eval","window":"main","script":"return await zuvo.invoke('i18n')"}
//       runs the script as an async function body in the page; {"ok":true,"value":...}
//   {"op":"uri","window":"main"}            the page's address (null when no such window)
//   {"op":"windows"}                        the labels of the windows that exist
//   {"op":"load_foreign","window":"main","html":"...","base":"http://127.0.0.1:9/"}
//       shows a page of another origin in that window (to prove it gets nothing)
//   {"op":"emit","event":"x","payload":{...}}  sends an event to the pages as the app would
//   {"op":"open_coach","focus":false}       opens the coach panel as an invitation does
//   {"op":"close_window","window":"main"}   closes a window as its close button would
// Main thread only.
#pragma once

#include <filesystem>
#include <optional>

namespace zuvo::app {

class ShellGtk;

// Starts listening on `socket_path` (ZUVO_TEST_CONTROL) when there is one; false when it
// is unusable.
bool start_test_control(ShellGtk& shell, const std::optional<std::filesystem::path>& socket_path);

}  // namespace zuvo::app
