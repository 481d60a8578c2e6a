// JSON forms of the shared records and enumerations, as the pages receive them in event
// payloads and command results. One `to_value` per type serves the analysis thread and the
// shell alike, so both send identical forms.
//
// Rules every form keeps:
//   - enumerations are their lower camel case names ("up", "vowelA", "lowBlink");
//   - an absent optional is null and its key stays; a NaN or infinite double is null;
//     integers and booleans are never null; an empty list is [];
//   - objects are nlohmann::json objects, whose std::map keeps the keys in byte order, so
//     the text that reaches the pages lists every object's keys in byte order at every level.
// Writing never fails. Pure functions: callable from any thread.
//
// Example: Posture{.score = 0.8, .issue = none} gives {"issue":null,"score":0.8}.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zuvo/core/day_views.h"
#include "zuvo/core/invitations.h"
#include "zuvo/core/live.h"
#include "zuvo/core/research_notes.h"
#include "zuvo/core/routines.h"
#include "zuvo/core/sample.h"
#include "zuvo/core/types.h"
#include "zuvo/runtime/camera_source.h"
#include "zuvo/runtime/frame_source.h"
#include "zuvo/runtime/settings.h"

namespace zuvo::runtime {

// Enumerations.
nlohmann::json to_value(core::Tone tone);
nlohmann::json to_value(core::FaceState state);
nlohmann::json to_value(core::PostureIssue issue);
nlohmann::json to_value(core::InviteEnd end);
nlohmann::json to_value(core::NudgeId nudge);
nlohmann::json to_value(core::CalibrationPhase phase);
nlohmann::json to_value(core::RoutineId routine);
nlohmann::json to_value(core::Pose pose);
nlohmann::json to_value(core::Frequency frequency);
nlohmann::json to_value(core::Level level);

// Records.
nlohmann::json to_value(const core::Signals& signals);
nlohmann::json to_value(const core::Scores& scores);
nlohmann::json to_value(const core::Posture& posture);
nlohmann::json to_value(const core::Range& range);
nlohmann::json to_value(const core::Live& live);
nlohmann::json to_value(const core::Sample& sample);  // the seven signals sit beside its own keys
nlohmann::json to_value(const core::Status& status);
nlohmann::json to_value(const core::Invite& invite);
nlohmann::json to_value(const core::Step& step);
nlohmann::json to_value(const core::ExerciseState& state);
nlohmann::json to_value(const core::Baseline& baseline);
nlohmann::json to_value(const SourceInfo& source);
nlohmann::json to_value(const CameraInfo& camera);
nlohmann::json to_value(const core::FindingSource& source);
nlohmann::json to_value(const core::Finding& finding);
nlohmann::json to_value(const core::BucketRates& rates);
nlohmann::json to_value(const core::Summary& summary);
nlohmann::json to_value(const core::ScoreThresholds& thresholds);
// The settings object of page payloads (settings.json itself keeps declaration order,
// settings.h): "cameraId" and "language" null when none.
nlohmann::json to_value(const AppSettings& settings);

// The number forms the records use, for payloads built elsewhere (the runner's events).
// A double that is NaN or infinite is null; an absent optional is null.
nlohmann::json double_value(double value);
nlohmann::json optional_double_value(const std::optional<double>& value);
// A signed 64-bit number: unsigned kind when not negative.
nlohmann::json signed_value(std::int64_t value);

// A list of [x, y] points: an array of two-element arrays, a coordinate that is not finite
// is null.
nlohmann::json points_to_value(std::span<const std::array<double, 2>> points);

// The "routine" argument of a command (exercise_start), read before the command runs:
// "face", or {"face": null}. Rejections, sent to the page as the command's error:
//   missing:  "command exercise_start missing required key routine"
//   refused:  "invalid args `routine` for command `exercise_start`: " and the reader's text,
//             e.g. "unknown variant `stretch`, expected one of `face`, `eyes`, ..."
std::expected<core::RoutineId, std::string> read_routine_argument(const nlohmann::json& arguments,
                                                                  std::string_view command);

}  // namespace zuvo::runtime
