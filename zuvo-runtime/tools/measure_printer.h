// What zuvo-measure prints of a run: one readable line per event that tells the coach's view
// (the source, each second's readout, calibration phases, invitations, routines, the stop),
// or with --json every event but "mesh" as one line {"event","payload"}; texts translated.
// The sink of the tool's run, so it is called on the analysis thread; lines of one event are
// written together.
#pragma once

#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "zuvo/core/language.h"
#include "zuvo/runtime/event_sink.h"

namespace zuvo::measure {

class MeasurePrinter final : public runtime::EventSink {
 public:
  MeasurePrinter(std::ostream& out, core::Language language, bool as_json);
  void emit(const runtime::RunEvent& event) override;

 private:
  void print_json(const runtime::RunEvent& event);
  void print(const runtime::StartedEvent& started);
  void print(const core::SessionEvent& event);
  void print(const runtime::MeshEvent&) {}
  void print(const runtime::PerfEvent& perf);
  void print(const runtime::StoppedEvent& stopped);
  std::string text(const std::string& japanese) const;

  std::ostream& out_;
  core::Language language_;
  bool as_json_;
  std::mutex mutex_;
  std::optional<double> infer_ms_;  // of the last "perf"
  std::string last_phase_;
};

}  // namespace zuvo::measure
