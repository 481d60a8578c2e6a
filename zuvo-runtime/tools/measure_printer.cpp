#include "measure_printer.h"

#include <cstdio>

#include "zuvo/core/translation.h"

namespace zuvo::measure {
namespace {

using nlohmann::json;

std::string number(const json& value, int decimals = 2) {
  if (!value.is_number()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value.get<double>());
  return text;
}

}  // namespace

MeasurePrinter::MeasurePrinter(std::ostream& out, core::Language language, bool as_json)
    : out_(out), language_(language), as_json_(as_json) {}

void MeasurePrinter::emit(std::string_view name, const json& payload) {
  if (name == "mesh") return;
  json value = payload;
  if (name != "perf") core::translate_json(language_, value);
  std::lock_guard lock(mutex_);
  if (as_json_) {
    out_ << json{{"event", name}, {"payload", value}}.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
    return;
  }
  if (name == "started") {
    const json& source = value["source"];
    if (value["note"].is_string()) out_ << value["note"].get<std::string>() << std::endl;
    out_ << "started: " << source.value("label", "") << " " << source.value("width", 0) << "x"
         << source.value("height", 0) << " at " << source.value("fps", 0) << " fps, baseline "
         << (value["baselineAt"].is_null() ? "none" : "stored") << std::endl;
  } else if (name == "stopped") {
    const json& message = value["message"];
    out_ << "stopped"
         << (message.is_string() ? ": " + core::translate_message(language_, message.get<std::string>()) : "")
         << std::endl;
  } else if (name == "perf") {
    infer_ms_ = value["inferMs"];
  } else if (name == "session" && value.is_object()) {
    session_event(value);
  }
}

void MeasurePrinter::session_event(const json& event) {
  const std::string type = event.value("type", "");
  if (type == "second") {
    const json& sample = event["sample"];
    const json& status = event["status"];
    out_ << "second: face " << (sample.value("present", false) ? "yes" : "no ") << "  smile " << number(sample["smile"])
         << "  furrow " << number(sample["furrow"]) << "  closeness " << number(sample["closeness"]) << "  posture "
         << number(sample["posture"]) << "  blinks/min " << number(status["blinkPerMin"], 1) << "  analysis "
         << number(infer_ms_, 1) << " ms" << std::endl;
  } else if (type == "calibrationProgress") {
    const std::string phase = event.value("phase", "");
    if (phase != last_phase_) {
      out_ << "calibration: " << phase << " (" << event.value("index", 0) + 1 << "/" << event.value("total", 0) << ")"
           << std::endl;
      last_phase_ = phase;
    }
  } else if (type == "calibrationDone") {
    out_ << "calibration done: " << event["baseline"].value("frames", 0) << " neutral frames, weak phases "
         << event["weak"].dump() << std::endl;
    last_phase_.clear();
  } else if (type == "calibrationFailed") {
    out_ << "calibration failed" << std::endl;
    last_phase_.clear();
  } else if (type == "invite") {
    const json& invite = event["invite"];
    out_ << "invite: " << invite.value("title", "") << " - " << invite.value("body", "") << std::endl;
  } else if (type == "inviteClosed") {
    out_ << "invitation closed: " << event.value("reason", "") << std::endl;
  } else if (type == "exerciseDone") {
    out_ << "routine done: " << event.value("routine", "") << std::endl;
  }
}

}  // namespace zuvo::measure
