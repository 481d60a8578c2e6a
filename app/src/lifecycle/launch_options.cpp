/*
 * Reads each launch variable once through a lookup function in one of three ways: present as a
 * flag, raw bytes as given, or text only when valid UTF-8. ZUVO_QUIT_AFTER is then parsed into
 * seconds.
 */
#include "lifecycle/launch_options.h"

#include <cstdint>
#include <cstdlib>

#include "zuvo/core/utf8.h"

namespace zuvo::app {

LaunchOptions read_launch_options(const EnvironmentLookup& lookup) {
  const auto present = [&](const char* name) { return lookup(name) != nullptr; };
  const auto text = [&](const char* name) -> std::optional<std::string> {
    const char* value = lookup(name);
    if (value == nullptr || !core::valid_utf8(value)) return std::nullopt;
    return std::string(value);
  };
  // Raw reading keeps any bytes, including invalid UTF-8, for the data folder, the recorded frames
  // and the socket path.
  const auto raw = [&](const char* name) -> std::optional<std::string> {
    const char* value = lookup(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };

  LaunchOptions options;
  options.data_dir = raw("ZUVO_DATA_DIR");
  options.models_dir = text("ZUVO_MODELS_DIR");
  if (auto frames = raw("ZUVO_FAKE_FRAMES")) options.fake_frames = std::filesystem::path(*frames);
  options.frame_time = present("ZUVO_FRAME_TIME");
  options.locale = text("ZUVO_LOCALE");
  options.update_url = text("ZUVO_UPDATE_URL");
  options.preview_force = present("ZUVO_PREVIEW_FORCE");
  options.start_hidden = present("ZUVO_START_HIDDEN");
  options.open_settings = present("ZUVO_OPEN_SETTINGS");
  options.press_settings_key = present("ZUVO_PRESS_SETTINGS_KEY");
  options.autostart = present("ZUVO_AUTOSTART");
  options.switch_locale = text("ZUVO_SWITCH_LOCALE");
  // A value that does not parse, such as "5s", leaves quit_after_s empty, just like an absent
  // variable.
  if (auto quit_after = text("ZUVO_QUIT_AFTER")) options.quit_after_s = parse_quit_after(*quit_after);
  options.inspector = present("ZUVO_INSPECT");
  if (auto socket = raw("ZUVO_TEST_CONTROL")) options.test_control = std::filesystem::path(*socket);
  return options;
}

LaunchOptions read_launch_options() {
  // Each name is looked up once, so the values are those of the environment at the moment of this
  // call.
  return read_launch_options([](const char* name) { return std::getenv(name); });
}

std::optional<std::uint64_t> parse_quit_after(std::string_view text) {
  // Only one leading plus is removed, so "++5" fails on the second '+', and "+" alone becomes
  // empty and fails.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Guards the multiply before it happens. For "18446744073709551616", seconds is
    // 1844674407370955161 when digit 6 arrives, which exceeds (UINT64_MAX-6)/10 =
    // 1844674407370955160, so the result is none. "18446744073709551615" still passes.
    if (seconds > (UINT64_MAX - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  return seconds;
}

}  // namespace zuvo::app
