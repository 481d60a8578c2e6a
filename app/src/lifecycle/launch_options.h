// What the environment asks of this run of the program. run_app reads it once, before GTK
// starts, and hands it on (the shell, setup, the application state); nothing reads the
// environment after that, so a decision made per frame or per settings change costs no
// lookup, and every part of the program sees the same values.
//
// "Present": set with any value, even empty. "Text": present and valid UTF-8; anything else
// counts as absent. Diagnostics (ZUVO_LOG) are zuvo-core's own switch (diagnostics.h).
//
// Example: ZUVO_QUIT_AFTER="+5" ZUVO_START_HIDDEN="" gives quit_after_s 5 and start_hidden.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::app {

struct LaunchOptions {
  std::optional<std::string> data_dir;                 // ZUVO_DATA_DIR, present: the data folder as given
  std::optional<std::string> models_dir;               // ZUVO_MODELS_DIR, text (an empty one too)
  std::optional<std::filesystem::path> fake_frames;    // ZUVO_FAKE_FRAMES, present: recorded frames
  bool frame_time = false;                             // ZUVO_FRAME_TIME: runs on recorded frames' time
  std::optional<std::string> locale;                   // ZUVO_LOCALE, text: overrides the stored language
  std::optional<std::string> update_url;               // ZUVO_UPDATE_URL, text: empty switches the check off
  bool preview_force = false;                          // ZUVO_PREVIEW_FORCE: preview also while hidden
  bool start_hidden = false;                           // ZUVO_START_HIDDEN
  bool open_settings = false;                          // ZUVO_OPEN_SETTINGS
  bool press_settings_key = false;                     // ZUVO_PRESS_SETTINGS_KEY
  bool autostart = false;                              // ZUVO_AUTOSTART
  std::optional<std::string> switch_locale;            // ZUVO_SWITCH_LOCALE, text
  std::optional<std::uint64_t> quit_after_s;           // ZUVO_QUIT_AFTER, text read by parse_quit_after
  bool inspector = false;                              // ZUVO_INSPECT: the web inspector and context menu
  std::optional<std::filesystem::path> test_control;   // ZUVO_TEST_CONTROL, present: the socket path
};

// Looks a variable up: its value, or null when it is not set (std::getenv's contract).
using EnvironmentLookup = std::function<const char*(const char* name)>;

LaunchOptions read_launch_options(const EnvironmentLookup& lookup);
// From the process environment.
LaunchOptions read_launch_options();

// ZUVO_QUIT_AFTER's seconds: an optional "+", then decimal digits only, within 64 bits.
// "5", "+5", "0" are seconds; "", "5s", "-1", " 5", "+", "18446744073709551616" are none.
std::optional<std::uint64_t> parse_quit_after(std::string_view text);

}  // namespace zuvo::app
