// The payloads the commands hand to the pages, besides the snapshot (snapshot.h) and the
// update view (update_view.h): the fixed tables of frequencies, languages and evidence
// levels, the routine list, the habit, the coach panel's state, the day views, the nudge
// log, the evidence list and the i18n payload, each with its JSON form.
//
// Texts here are the Japanese source texts; the command replies that carry them are
// translated on their way out (every string that is a whole translation key), except the
// i18n payload, which carries the dictionary itself. JSON objects keep their keys in byte
// order (nlohmann::json), except the i18n payload, which is written in member order.
// Pure data and pure functions: callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "zuvo/core/day_views.h"
#include "zuvo/core/invitations.h"
#include "zuvo/core/language.h"
#include "zuvo/core/research_notes.h"
#include "zuvo/core/routines.h"
#include "zuvo/core/sample.h"
#include "zuvo/core/types.h"

namespace zuvo::app {

struct FrequencyInfo {
  core::Frequency id = core::Frequency::medium;
  std::string_view label;
  std::string_view description;
};

// low, medium, high, demo.
std::span<const FrequencyInfo> frequency_table();

struct LanguageInfo {
  std::string_view code;
  std::string_view label;  // the language's own name, never translated
};

// ja, en, zh-Hans, zh-Hant, ko, es, fr, de.
std::span<const LanguageInfo> language_table();

struct LevelInfo {
  core::Level id = core::Level::supported;
  std::string_view label;
};

// supported, limited, unproven.
std::span<const LevelInfo> level_table();

// The caveat shown above the research notes.
extern const std::string_view kEvidenceCaveat;

std::string_view nudge_title(core::NudgeId nudge);

struct RoutineInfo {
  core::RoutineId id = core::RoutineId::face;
  std::string_view title;
  std::string_view goal;
  std::string_view summary;
  std::string_view why;
  std::vector<std::string_view> findings;
  std::uint32_t seconds = 0;
};

// One entry per id, in the order given.
std::vector<RoutineInfo> routine_entries(std::span<const core::RoutineId> ids);

// face, eyes, neck, posture, circle, voice.
std::vector<RoutineInfo> all_routine_entries();

struct NudgeLogEntry {
  std::int64_t t = 0;
  core::NudgeId id = core::NudgeId::furrow;
  std::string_view title;
};

inline constexpr std::size_t kNudgeLogEntries = 20;

// The first `count` pairs as entries with their titles.
std::vector<NudgeLogEntry> nudge_log_entries(std::span<const std::pair<std::int64_t, core::NudgeId>> nudges,
                                             std::size_t count = kNudgeLogEntries);

// The relative smile that accepts an invitation, as the coach panel compares it: the
// smile gate when above 0.35, else 0.35 (a NaN gate too).
double smile_wanted(double smile_gate);

struct CoachState {
  std::optional<core::Invite> invite;
  std::optional<core::ExerciseState> exercise;
  core::Habit habit;
  double smileWanted = core::kLeastAcceptSmile;
};

struct Views {
  std::vector<core::BucketRates> buckets;
  core::Summary summary;
  std::vector<NudgeLogEntry> nudgeLog;
  core::Status status;
  core::Habit habit;
};

// Bins of the "day" range of the views, in minutes.
inline constexpr std::uint32_t kDayViewBinMinutes = 5;
// Live ten-second slots of every other range.
inline constexpr std::int64_t kRecentViewSlots = 60;

nlohmann::json to_value(const FrequencyInfo& info);
nlohmann::json to_value(const LanguageInfo& info);
nlohmann::json to_value(const LevelInfo& info);
nlohmann::json to_value(const RoutineInfo& info);
nlohmann::json to_value(const core::Habit& habit);
nlohmann::json to_value(const NudgeLogEntry& entry);
nlohmann::json to_value(const CoachState& state);
nlohmann::json to_value(const Views& views);

// {"caveat", "levels", "findings"}: the caveat, the three levels and all research notes
// in their fixed order.
nlohmann::json evidence_list_value();

// {"locale":…,"strings":{…},"platform":"linux"} in this member order: the language's
// code and dictionary (empty for Japanese), never translated.
std::string i18n_payload_text(core::Language language);

}  // namespace zuvo::app
