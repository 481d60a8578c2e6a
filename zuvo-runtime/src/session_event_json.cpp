#include "zuvo/runtime/session_event_json.h"

#include <exception>
#include <string_view>
#include <type_traits>
#include <variant>
#include <nlohmann/json.hpp>

#include "zuvo/runtime/json_forms.h"

namespace zuvo::runtime {
namespace {

using nlohmann::json;

// The variant's own keys; "type" is added afterwards, so a record's object can serve as the
// event's object without being wrapped.
json variant_value(const core::Live& live) { return to_value(live); }
json variant_value(const core::ExerciseState& state) { return to_value(state); }

json variant_value(const core::SecondEvent& second) {
  json object = json::object();
  object["sample"] = to_value(second.sample);
  object["status"] = to_value(second.status);
  return object;
}

json variant_value(const core::InviteEvent& invite) {
  json object = json::object();
  object["invite"] = to_value(invite.invite);
  object["t"] = signed_value(invite.t);
  return object;
}

json variant_value(const core::InviteClosedEvent& closed) {
  json object = json::object();
  object["reason"] = to_value(closed.reason);
  return object;
}

json variant_value(const core::CalibrationPhaseProgress& progress) {
  json object = json::object();
  object["phase"] = to_value(progress.phase);
  object["index"] = progress.index;
  object["total"] = progress.total;
  object["progress"] = double_value(progress.progress);
  object["remainingMs"] = double_value(progress.remainingMs);
  object["totalRemainingMs"] = double_value(progress.totalRemainingMs);
  return object;
}

json variant_value(const core::CalibrationDoneEvent& done) {
  json object = json::object();
  object["baseline"] = to_value(done.baseline);
  json weak = json::array();
  for (const core::CalibrationPhase phase : done.weak) weak.push_back(to_value(phase));
  object["weak"] = std::move(weak);
  return object;
}

json variant_value(const core::CalibrationFailedEvent&) { return json::object(); }
json variant_value(const core::ExerciseCancelledEvent&) { return json::object(); }

json variant_value(const core::ExerciseDoneEvent& done) {
  json object = json::object();
  object["routine"] = to_value(done.routine);
  object["elapsedMs"] = double_value(done.elapsedMs);
  object["today"] = done.today;
  object["streak"] = done.streak;
  return object;
}

}  // namespace

std::expected<json, std::string> session_event_to_value(const core::SessionEvent& event) {
  try {
    json object = std::visit([](const auto& variant) { return variant_value(variant); }, event);
    object["type"] = std::string(core::session_event_type(event));
    return object;
  } catch (const std::exception& failure) {
    return std::unexpected(std::string(failure.what()));
  }
}

}  // namespace zuvo::runtime
