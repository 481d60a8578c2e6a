#include "zuvo/runtime/settings.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "zuvo/core/features.h"
#include "zuvo/core/language.h"
#include "zuvo/runtime/data_folder.h"
#include "zuvo/core/diagnostics.h"
#include "zuvo/runtime/enum_names.h"
#include "zuvo/runtime/json_reading.h"
#include "zuvo/core/stored_file.h"
#include "zuvo/core/utf8.h"

namespace zuvo::runtime {

using core::log_diagnostic;
using core::read_stored_file;
using core::replace_stored_file;
using core::set_aside_damaged_file;
using core::pretty_json;
namespace {

using nlohmann::json;
using Result = std::expected<void, std::string>;

// The keys in declaration order: the order of the file and of the array form.
constexpr std::array<std::string_view, 15> kKeys = {
    "frequency", "goals",   "knownGoals", "sound",    "onboarded", "fps",      "thresholds", "preview",
    "mesh",      "notify",  "liveIcon",   "waveStop", "cameraId",  "cameraLabel", "language"};
constexpr std::size_t kKnownGoalsIndex = 2;

constexpr std::array<std::string_view, 5> kThresholdKeys = {"smile", "browEase", "eyeEase", "mouthEase", "posture"};

std::string at_key(std::string_view key, const std::string& error) { return "`" + std::string(key) + "`: " + error; }

std::expected<std::vector<core::RoutineId>, std::string> read_routines(const json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type_text(value, "a sequence of routine names"));
  std::vector<core::RoutineId> routines;
  for (const json& item : value) {
    auto routine = read_enum<core::RoutineId>(item);
    if (!routine) return std::unexpected(routine.error());
    routines.push_back(*routine);
  }
  return routines;
}

std::expected<core::ScoreThresholds, std::string> read_thresholds(const json& value) {
  core::ScoreThresholds thresholds;
  double* const fields[] = {&thresholds.smile, &thresholds.browEase, &thresholds.eyeEase, &thresholds.mouthEase,
                            &thresholds.posture};
  if (value.is_object()) {
    for (std::size_t i = 0; i < kThresholdKeys.size(); ++i) {
      const auto found = value.find(kThresholdKeys[i]);
      if (found == value.end()) continue;
      auto number = read_double(*found);
      if (!number) return std::unexpected(at_key(kThresholdKeys[i], number.error()));
      *fields[i] = *number;
    }
    return thresholds;
  }
  if (value.is_array()) {
    if (value.size() > kThresholdKeys.size()) {
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected struct ScoreThresholds with 5 elements");
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto number = read_double(value[i]);
      if (!number) return std::unexpected(at_key(kThresholdKeys[i], number.error()));
      *fields[i] = *number;
    }
    return thresholds;
  }
  return std::unexpected(invalid_type_text(value, "struct ScoreThresholds"));
}

Result assign(bool& field, const json& value) {
  auto read = read_bool(value);
  if (!read) return std::unexpected(read.error());
  field = *read;
  return {};
}

// Reads one known key (by its index in kKeys) into `settings`.
Result read_field(std::size_t index, const json& value, AppSettings& settings) {
  switch (index) {
    case 0: {
      auto frequency = read_enum<core::Frequency>(value);
      if (!frequency) return std::unexpected(frequency.error());
      settings.frequency = *frequency;
      return {};
    }
    case 1:
    case 2: {
      auto routines = read_routines(value);
      if (!routines) return std::unexpected(routines.error());
      (index == 1 ? settings.goals : settings.knownGoals) = std::move(*routines);
      return {};
    }
    case 3:
      return assign(settings.sound, value);
    case 4:
      return assign(settings.onboarded, value);
    case 5: {
      auto fps = read_u32(value);
      if (!fps) return std::unexpected(fps.error());
      settings.fps = *fps;
      return {};
    }
    case 6: {
      auto thresholds = read_thresholds(value);
      if (!thresholds) return std::unexpected(thresholds.error());
      settings.thresholds = *thresholds;
      return {};
    }
    case 7:
      return assign(settings.preview, value);
    case 8:
      return assign(settings.mesh, value);
    case 9:
      return assign(settings.notify, value);
    case 10:
      return assign(settings.liveIcon, value);
    case 11:
      return assign(settings.waveStop, value);
    case 12:
    case 14: {
      auto text = read_optional_text(value);
      if (!text) return std::unexpected(text.error());
      (index == 12 ? settings.cameraId : settings.language) = std::move(*text);
      return {};
    }
    case 13: {
      auto text = read_text(value);
      if (!text) return std::unexpected(text.error());
      settings.cameraLabel = std::move(*text);
      return {};
    }
    default:
      return {};
  }
}

bool contains(std::span<const core::RoutineId> list, core::RoutineId routine) {
  return std::find(list.begin(), list.end(), routine) != list.end();
}

std::vector<core::RoutineId> all_routines() { return {std::begin(core::kRoutineOrder), std::end(core::kRoutineOrder)}; }

json::array_t routine_names(std::span<const core::RoutineId> routines) {
  json::array_t names;
  for (const core::RoutineId routine : routines) names.emplace_back(enum_text(routine));
  return names;
}

// Defaults for a file that exists but cannot serve: kept aside so that the next save does
// not write over what may be the user's only copy of their choices.
AppSettings defaults_for_damaged(const std::filesystem::path& data_dir, const std::string& reason) {
  set_aside_damaged_file(data_dir, kSettingsFileName, reason);
  return normalize_settings(default_settings());
}

// The settings' free texts, with their keys and limits.
template <typename Text>
struct LimitedText {
  std::string_view key;
  std::size_t most;
  Text* text;
};

template <typename Settings, typename Text = std::conditional_t<std::is_const_v<Settings>, const std::string, std::string>>
std::vector<LimitedText<Text>> limited_texts(Settings& settings) {
  std::vector<LimitedText<Text>> texts;
  if (settings.cameraId) texts.push_back({"cameraId", kMostCameraIdCodePoints, &*settings.cameraId});
  texts.push_back({"cameraLabel", kMostCameraLabelCodePoints, &settings.cameraLabel});
  return texts;
}

}  // namespace

AppSettings default_settings() { return AppSettings{}; }

std::vector<core::RoutineId> default_known_goals() {
  return {core::RoutineId::face, core::RoutineId::eyes, core::RoutineId::neck, core::RoutineId::voice};
}

AppSettings normalize_settings(AppSettings settings) {
  if (std::find(kFpsChoices.begin(), kFpsChoices.end(), settings.fps) == kFpsChoices.end()) settings.fps = 15;
  settings.thresholds = core::clamp_thresholds(settings.thresholds);
  if (settings.cameraId && settings.cameraId->empty()) settings.cameraId.reset();
  if (settings.language && !core::language_from_code(*settings.language)) settings.language.reset();
  for (const core::RoutineId routine : core::kRoutineOrder) {
    if (!contains(settings.knownGoals, routine) && !contains(settings.goals, routine)) {
      settings.goals.push_back(routine);
    }
  }
  settings.knownGoals = all_routines();
  std::vector<core::RoutineId> goals;
  for (const core::RoutineId routine : core::kRoutineOrder) {
    if (contains(settings.goals, routine)) goals.push_back(routine);
  }
  settings.goals = goals.empty() ? all_routines() : std::move(goals);
  return settings;
}

std::expected<AppSettings, std::string> settings_from_json(const json& value) {
  AppSettings settings = default_settings();
  if (value.is_object()) {
    settings.knownGoals = default_known_goals();
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const auto found = value.find(kKeys[i]);
      if (found == value.end()) continue;
      if (auto read = read_field(i, *found, settings); !read) return std::unexpected(at_key(kKeys[i], read.error()));
    }
    return settings;
  }
  if (value.is_array()) {
    if (value.size() > kKeys.size()) {
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected struct AppSettings with 15 elements");
    }
    if (value.size() <= kKnownGoalsIndex) settings.knownGoals = default_known_goals();
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = read_field(i, value[i], settings); !read) return std::unexpected(at_key(kKeys[i], read.error()));
    }
    return settings;
  }
  return std::unexpected(invalid_type_text(value, "struct AppSettings"));
}

std::expected<void, std::string> check_text_limits(const AppSettings& settings) {
  for (const auto& text : limited_texts(settings)) {
    const std::size_t length = core::code_point_count(*text.text);
    if (length > text.most) {
      return std::unexpected(at_key(text.key, "invalid length " + std::to_string(length) +
                                                  ", expected a text of at most " + std::to_string(text.most) +
                                                  " characters"));
    }
  }
  return {};
}

std::vector<std::string> cut_to_text_limits(AppSettings& settings) {
  std::vector<std::string> cut;
  for (const auto& text : limited_texts(settings)) {
    if (core::code_point_count(*text.text) <= text.most) continue;
    *text.text = core::cut_code_points(*text.text, text.most);
    cut.emplace_back(text.key);
  }
  return cut;
}

nlohmann::ordered_json settings_to_json(const AppSettings& settings) {
  const auto optional_text = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json thresholds = nlohmann::ordered_json::object();
  thresholds["smile"] = settings.thresholds.smile;
  thresholds["browEase"] = settings.thresholds.browEase;
  thresholds["eyeEase"] = settings.thresholds.eyeEase;
  thresholds["mouthEase"] = settings.thresholds.mouthEase;
  thresholds["posture"] = settings.thresholds.posture;

  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["frequency"] = enum_text(settings.frequency);
  object["goals"] = routine_names(settings.goals);
  object["knownGoals"] = routine_names(settings.knownGoals);
  object["sound"] = settings.sound;
  object["onboarded"] = settings.onboarded;
  object["fps"] = settings.fps;
  object["thresholds"] = std::move(thresholds);
  object["preview"] = settings.preview;
  object["mesh"] = settings.mesh;
  object["notify"] = settings.notify;
  object["liveIcon"] = settings.liveIcon;
  object["waveStop"] = settings.waveStop;
  object["cameraId"] = optional_text(settings.cameraId);
  object["cameraLabel"] = settings.cameraLabel;
  object["language"] = optional_text(settings.language);
  return object;
}

AppSettings load_settings(const std::filesystem::path& data_dir) {
  auto text = read_stored_file(data_dir, kSettingsFileName);
  if (!text) return defaults_for_damaged(data_dir, text.error());
  if (!*text) return normalize_settings(default_settings());
  auto parsed = parse_strict_json(**text);
  if (!parsed) return defaults_for_damaged(data_dir, "not one JSON value: " + parsed.error());
  if (!parsed->repeated_keys.empty()) {
    return defaults_for_damaged(data_dir, "duplicate field `" + parsed->repeated_keys.front().key + "`");
  }
  auto settings = settings_from_json(parsed->value);
  if (!settings) return defaults_for_damaged(data_dir, settings.error());
  if (const auto cut = cut_to_text_limits(*settings); !cut.empty()) {
    std::string keys;
    for (const std::string& key : cut) keys += (keys.empty() ? "" : ", ") + key;
    log_diagnostic(std::string(kSettingsFileName) + ": texts longer than allowed were cut: " + keys);
  }
  return normalize_settings(std::move(*settings));
}

bool save_settings(const std::filesystem::path& data_dir, const AppSettings& settings) {
  return save_current_settings(data_dir, [&settings] { return settings; });
}

bool save_current_settings(const std::filesystem::path& data_dir, const std::function<AppSettings()>& current) {
  const auto saved =
      replace_stored_file(data_dir, kSettingsFileName, [&current] { return pretty_json(settings_to_json(current())); });
  if (!saved) {
    log_diagnostic("settings not saved: " + saved.error());
    return false;
  }
  return true;
}

}  // namespace zuvo::runtime
