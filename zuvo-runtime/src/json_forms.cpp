#include "zuvo/runtime/json_forms.h"

#include <cmath>
#include <string>
#include <nlohmann/json.hpp>

#include "zuvo/runtime/baselines.h"
#include "zuvo/runtime/enum_names.h"

namespace zuvo::runtime {
namespace {

using nlohmann::json;

// The member's name from the shared table. A value outside the enumeration (memory gone
// wrong) is null rather than an empty name.
template <typename Enum>
json enum_value(Enum member) {
  const std::string_view name = enum_text(member);
  if (name.empty()) return nullptr;
  return std::string(name);
}

template <typename Record>
json optional_value(const std::optional<Record>& record) {
  if (!record) return nullptr;
  return to_value(*record);
}

// Views of texts may come from anywhere; a text that is not valid UTF-8 is still sent, with
// the bad bytes replaced when the value is dumped.
json text_value(std::string_view text) { return std::string(text); }

void insert_signals(json& object, const core::Signals& signals) {
  object["smile"] = double_value(signals.smile);
  object["furrow"] = double_value(signals.furrow);
  object["squint"] = double_value(signals.squint);
  object["frown"] = double_value(signals.frown);
  object["browUp"] = double_value(signals.browUp);
  object["jawOpen"] = double_value(signals.jawOpen);
  object["blink"] = double_value(signals.blink);
}

}  // namespace

json double_value(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

json optional_double_value(const std::optional<double>& value) {
  if (!value) return nullptr;
  return double_value(*value);
}

json signed_value(std::int64_t value) {
  if (value >= 0) return static_cast<std::uint64_t>(value);
  return value;
}

json points_to_value(std::span<const std::array<double, 2>> points) {
  json list = json::array();
  list.get_ref<json::array_t&>().reserve(points.size());
  for (const auto& point : points) list.push_back(json::array({double_value(point[0]), double_value(point[1])}));
  return list;
}

json to_value(core::Tone tone) { return enum_value(tone); }
json to_value(core::FaceState state) { return enum_value(state); }
json to_value(core::PostureIssue issue) { return enum_value(issue); }
json to_value(core::InviteEnd end) { return enum_value(end); }
json to_value(core::NudgeId nudge) { return enum_value(nudge); }
json to_value(core::CalibrationPhase phase) { return enum_value(phase); }
json to_value(core::RoutineId routine) { return enum_value(routine); }
json to_value(core::Pose pose) { return enum_value(pose); }
json to_value(core::Frequency frequency) { return enum_value(frequency); }
json to_value(core::Level level) { return enum_value(level); }

json to_value(const core::Signals& signals) {
  json object = json::object();
  insert_signals(object, signals);
  return object;
}

json to_value(const core::Scores& scores) {
  json object = json::object();
  object["smile"] = double_value(scores.smile);
  object["browEase"] = double_value(scores.browEase);
  object["eyeEase"] = double_value(scores.eyeEase);
  object["mouthEase"] = double_value(scores.mouthEase);
  return object;
}

json to_value(const core::Posture& posture) {
  json object = json::object();
  object["score"] = double_value(posture.score);
  object["issue"] = optional_value(posture.issue);
  return object;
}

json to_value(const core::Range& range) {
  json object = json::object();
  object["smile"] = double_value(range.smile);
  object["furrow"] = double_value(range.furrow);
  object["squint"] = double_value(range.squint);
  object["frown"] = double_value(range.frown);
  return object;
}

json to_value(const core::Live& live) {
  json object = json::object();
  object["present"] = live.present;
  object["rel"] = optional_value(live.rel);
  object["raw"] = optional_value(live.raw);
  object["closeness"] = double_value(live.closeness);
  object["distance"] = optional_double_value(live.distance);
  object["pitch"] = optional_double_value(live.pitch);
  object["roll"] = optional_double_value(live.roll);
  object["yaw"] = optional_double_value(live.yaw);
  object["posture"] = optional_value(live.posture);
  object["faceState"] = to_value(live.faceState);
  object["tone"] = to_value(live.tone);
  object["scores"] = optional_value(live.scores);
  return object;
}

json to_value(const core::Sample& sample) {
  json object = json::object();
  object["t"] = signed_value(sample.t);
  object["frames"] = sample.frames;
  object["present"] = sample.present;
  object["closeness"] = double_value(sample.closeness);
  object["blinks"] = sample.blinks;
  object["posture"] = optional_double_value(sample.posture);
  insert_signals(object, core::Signals{.smile = sample.smile,
                                       .furrow = sample.furrow,
                                       .squint = sample.squint,
                                       .frown = sample.frown,
                                       .browUp = sample.browUp,
                                       .jawOpen = sample.jawOpen,
                                       .blink = sample.blink});
  return object;
}

json to_value(const core::Status& status) {
  json object = json::object();
  object["sinceSmileSec"] = status.sinceSmileSec;
  object["blinkPerMin"] = optional_double_value(status.blinkPerMin);
  object["furrowDuty"] = double_value(status.furrowDuty);
  object["firedCount"] = status.firedCount;
  return object;
}

json to_value(const core::Invite& invite) {
  json object = json::object();
  object["routine"] = to_value(invite.routine);
  object["nudge"] = optional_value(invite.nudge);
  object["title"] = text_value(invite.title);
  object["body"] = text_value(invite.body);
  return object;
}

json to_value(const core::Step& step) {
  json object = json::object();
  object["pose"] = to_value(step.pose);
  object["title"] = text_value(step.title);
  object["hint"] = text_value(step.hint);
  object["holdMs"] = double_value(step.holdMs);
  return object;
}

json to_value(const core::ExerciseState& state) {
  json object = json::object();
  object["routine"] = to_value(state.routine);
  object["routineTitle"] = text_value(state.routineTitle);
  object["done"] = state.done;
  object["index"] = state.index;
  object["total"] = state.total;
  object["step"] = optional_value(state.step);
  object["progress"] = double_value(state.progress);
  object["overall"] = double_value(state.overall);
  object["closeness"] = double_value(state.closeness);
  object["onTarget"] = state.onTarget;
  object["elapsedMs"] = double_value(state.elapsedMs);
  object["remainingSec"] = state.remainingSec;
  return object;
}

json to_value(const core::Baseline& baseline) {
  // The same members and value forms as an entry of baselines.json; only the key order
  // differs (byte order here, declaration order in the file).
  return json(baseline_to_json(baseline));
}

json to_value(const SourceInfo& source) {
  json object = json::object();
  object["id"] = text_value(source.id);
  object["label"] = text_value(source.label);
  object["width"] = source.width;
  object["height"] = source.height;
  object["fps"] = source.fps;
  return object;
}

json to_value(const CameraInfo& camera) {
  json object = json::object();
  object["id"] = text_value(camera.id);
  object["label"] = text_value(camera.label);
  return object;
}

json to_value(const core::FindingSource& source) {
  json object = json::object();
  object["cite"] = text_value(source.cite);
  object["url"] = text_value(source.url);
  return object;
}

json to_value(const core::Finding& finding) {
  json object = json::object();
  object["id"] = text_value(finding.id);
  object["level"] = to_value(finding.level);
  object["topic"] = text_value(finding.topic);
  object["known"] = text_value(finding.known);
  object["usage"] = text_value(finding.usage);
  object["caveat"] = text_value(finding.caveat);
  json sources = json::array();
  for (const auto& source : finding.sources) sources.push_back(to_value(source));
  object["sources"] = std::move(sources);
  return object;
}

json to_value(const core::BucketRates& rates) {
  json object = json::object();
  object["t"] = signed_value(rates.t);
  object["stepMs"] = signed_value(rates.stepMs);
  object["presentRatio"] = double_value(rates.presentRatio);
  object["smileRatio"] = optional_double_value(rates.smileRatio);
  object["furrowRatio"] = optional_double_value(rates.furrowRatio);
  object["postureRatio"] = optional_double_value(rates.postureRatio);
  object["blinkPerMin"] = optional_double_value(rates.blinkPerMin);
  return object;
}

json to_value(const core::Summary& summary) {
  json object = json::object();
  object["presentSec"] = summary.presentSec;
  object["smileRatio"] = optional_double_value(summary.smileRatio);
  object["furrowRatio"] = optional_double_value(summary.furrowRatio);
  object["postureRatio"] = optional_double_value(summary.postureRatio);
  object["blinkPerMin"] = optional_double_value(summary.blinkPerMin);
  object["nudges"] = summary.nudges;
  object["exercises"] = summary.exercises;
  return object;
}

json to_value(const core::ScoreThresholds& thresholds) {
  json object = json::object();
  object["smile"] = double_value(thresholds.smile);
  object["browEase"] = double_value(thresholds.browEase);
  object["eyeEase"] = double_value(thresholds.eyeEase);
  object["mouthEase"] = double_value(thresholds.mouthEase);
  object["posture"] = double_value(thresholds.posture);
  return object;
}

json to_value(const AppSettings& settings) {
  // The same members and value forms as settings.json; only the key order differs (the
  // byte order of a json object here, declaration order in the file).
  return json(settings_to_json(settings));
}

std::expected<core::RoutineId, std::string> read_routine_argument(const json& arguments, std::string_view command) {
  constexpr std::string_view kKey = "routine";
  const auto found = arguments.is_object() ? arguments.find(kKey) : arguments.end();
  if (!arguments.is_object() || found == arguments.end()) {
    return std::unexpected("command " + std::string(command) + " missing required key " + std::string(kKey));
  }
  auto routine = read_enum<core::RoutineId>(*found);
  if (!routine) {
    return std::unexpected("invalid args `" + std::string(kKey) + "` for command `" + std::string(command) +
                           "`: " + routine.error());
  }
  return *routine;
}

}  // namespace zuvo::runtime
