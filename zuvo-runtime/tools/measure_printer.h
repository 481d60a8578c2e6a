// What zuvo-measure prints of a run: one readable line per event that tells the coach's view
// (the source, each second's readout, calibration phases, invitations, routines, the stop),
// or with --json every event but "mesh" as one line {"event","payload"}; texts translated.
// The sink of the tool's run, so it is called on the analysis thread; lines of one event are
// written together.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zuvo/core/language.h"
#include "zuvo/runtime/event_sink.h"

namespace zuvo::measure {

class MeasurePrinter final : public runtime::EventSink {
 public:
  MeasurePrinter(std::ostream& out, core::Language language, bool as_json);
  void emit(std::string_view name, const nlohmann::json& payload) override;

 private:
  void session_event(const nlohmann::json& event);

  std::ostream& out_;
  core::Language language_;
  bool as_json_;
  std::mutex mutex_;
  nlohmann::json infer_ms_;
  std::string last_phase_;
};

}  // namespace zuvo::measure
