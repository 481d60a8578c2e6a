// The user's settings (`AppSettings`), their one JSON form and settings.json.
//
// The same JSON object travels in settings.json, in the set_settings argument and in the
// snapshot: fifteen keys, written in declaration order. normalize_settings repairs a value
// after it was read or received (fps to one of 5, 10, 15, 30; thresholds clamped; unknown
// language codes and empty camera ids dropped; goals in the canonical routine order, with
// every routine the user was never offered switched on once).
//
// The two free texts have a longest form (in code points): longer ones from a page are
// refused, longer ones in an older settings.json are cut on reading.
//
// The shell loads the settings once at setup and saves them after every change; nothing
// here keeps state. Plain functions, callable from any thread; saves of settings.json
// never overlap (stored_file.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "zuvo/core/types.h"

namespace zuvo::runtime {

// The analysis rates the user can choose; any other stored value becomes 15.
inline constexpr std::array<std::uint32_t, 4> kFpsChoices = {5, 10, 15, 30};

struct AppSettings {
  core::Frequency frequency = core::Frequency::medium;
  // The routines regular invitations are drawn from, in kRoutineOrder after normalisation.
  std::vector<core::RoutineId> goals{std::begin(core::kRoutineOrder), std::end(core::kRoutineOrder)};
  // The routines the user has been offered; all six after normalisation.
  std::vector<core::RoutineId> knownGoals{std::begin(core::kRoutineOrder), std::end(core::kRoutineOrder)};
  bool sound = true;
  bool onboarded = false;
  std::uint32_t fps = 15;
  core::ScoreThresholds thresholds;
  bool preview = true;
  bool mesh = true;
  bool notify = false;
  bool liveIcon = true;
  bool waveStop = true;
  std::optional<std::string> cameraId;  // none: the default camera
  std::string cameraLabel;
  std::optional<std::string> language;  // a language code; none: automatic
  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// A camera's id is a /dev/v4l/by-id link name (a file name: at most 255 bytes) or a bus
// name (V4L2 gives 32 bytes); its label a V4L2 card name (32 bytes). The limits leave room
// for other systems' names, and keep a page from storing megabytes that every page is sent.
inline constexpr std::size_t kMostCameraIdCodePoints = 255;
inline constexpr std::size_t kMostCameraLabelCodePoints = 128;

AppSettings default_settings();

// face, eyes, neck, voice: what a settings object that lacks "knownGoals" is read with,
// so that posture and circle, added later, are switched on once by normalisation.
std::vector<core::RoutineId> default_known_goals();

AppSettings normalize_settings(AppSettings settings);

// Reads the settings object (also accepted: an array of the fifteen values by position).
// Missing keys take the defaults ("knownGoals": default_known_goals()), unknown keys are
// skipped. Fails, naming the key, when a known key holds a value of the wrong kind: a
// non-boolean switch, an unknown frequency or routine name, an fps that is not a whole
// number in 0..4294967295 (15.0 and -5 fail), a thresholds value that is neither object
// nor array or holds a non-number, a cameraLabel that is not a text, a cameraId or
// language that is neither text nor null. Not normalised.
std::expected<AppSettings, std::string> settings_from_json(const nlohmann::json& value);

// Fails, naming the first key whose text is longer than its limit:
//   "`cameraLabel`: invalid length 129, expected a text of at most 128 characters"
std::expected<void, std::string> check_text_limits(const AppSettings& settings);

// Cuts each text longer than its limit to its first code points; returns the keys cut.
std::vector<std::string> cut_to_text_limits(AppSettings& settings);

// The fifteen keys in declaration order.
nlohmann::ordered_json settings_to_json(const AppSettings& settings);

// data_dir/settings.json, normalised; never fails. No file: the defaults. A file that
// cannot be read or is no valid settings object (also: a byte-order mark, text after the
// object, a key given twice) gives the defaults too, and is renamed to
// "settings.json.bad" with a diagnostic line, so the next save does not destroy it.
// Texts longer than their limits (written before there were limits) are cut to them, with
// one diagnostic line.
AppSettings load_settings(const std::filesystem::path& data_dir);

// Writes the settings as given (callers normalise first) to data_dir/settings.json.
// False, with a diagnostic line, when the folder, the temporary file or the rename
// failed; the previous file is then untouched.
bool save_settings(const std::filesystem::path& data_dir, const AppSettings& settings);

// Like save_settings, but asks `current` for the settings while the settings.json lock is
// held: when two changes race, the save that writes last writes the newest settings.
// `current` typically copies the live settings under the shell's settings lock; it must
// not itself save settings.
bool save_current_settings(const std::filesystem::path& data_dir, const std::function<AppSettings()>& current);

}  // namespace zuvo::runtime
