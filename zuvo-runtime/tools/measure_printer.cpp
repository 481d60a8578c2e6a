#include "measure_printer.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <variant>

#include "zuvo/core/json_text.h"
#include "zuvo/core/translation.h"
#include "zuvo/runtime/enum_names.h"
#include "zuvo/runtime/run_event_json.h"

namespace zuvo::measure {
namespace {

using nlohmann::json;

std::string number(std::optional<double> value, int decimals = 2) {
  if (!value || !std::isfinite(*value)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  return text;
}

}  // namespace

MeasurePrinter::MeasurePrinter(std::ostream& out, core::Language language, bool as_json)
    : out_(out), language_(language), as_json_(as_json) {}

void MeasurePrinter::emit(const runtime::RunEvent& event) {
  if (std::holds_alternative<runtime::MeshEvent>(event)) return;
  std::lock_guard lock(mutex_);
  if (as_json_) {
    print_json(event);
    return;
  }
  std::visit([this](const auto& alternative) { print(alternative); }, event);
}

void MeasurePrinter::print_json(const runtime::RunEvent& event) {
  json payload = runtime::run_event_value(event);
  if (!std::holds_alternative<runtime::PerfEvent>(event)) core::translate_json(language_, payload);
  const json line = {{"event", runtime::run_event_name(event)}, {"payload", std::move(payload)}};
  out_ << core::compact_json(line) << std::endl;
}

// A text as the payload's texts are translated: replaced when it is a key.
std::string MeasurePrinter::text(const std::string& japanese) const {
  json value = japanese;
  core::translate_json(language_, value);
  return value.get<std::string>();
}

void MeasurePrinter::print(const runtime::StartedEvent& started) {
  if (started.note) out_ << text(*started.note) << std::endl;
  out_ << "started: " << text(started.source.label) << " " << started.source.width << "x" << started.source.height
       << " at " << started.source.fps << " fps, baseline " << (started.baseline_at ? "stored" : "none") << std::endl;
}

void MeasurePrinter::print(const runtime::PerfEvent& perf) { infer_ms_ = perf.infer_ms; }

void MeasurePrinter::print(const runtime::StoppedEvent& stopped) {
  out_ << "stopped" << (stopped.message ? ": " + core::translate_message(language_, text(*stopped.message)) : "")
       << std::endl;
}

void MeasurePrinter::print(const core::SessionEvent& event) {
  std::visit(
      [this](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, core::SecondEvent>) {
          const core::Sample& sample = kind.sample;
          out_ << "second: face " << (sample.present ? "yes" : "no ") << "  smile " << number(sample.smile)
               << "  furrow " << number(sample.furrow) << "  closeness " << number(sample.closeness) << "  posture "
               << number(sample.posture) << "  blinks/min " << number(kind.status.blinkPerMin, 1) << "  analysis "
               << number(infer_ms_, 1) << " ms" << std::endl;
        } else if constexpr (std::is_same_v<Kind, core::CalibrationPhaseProgress>) {
          const std::string phase(runtime::enum_text(kind.phase));
          if (phase != last_phase_) {
            out_ << "calibration: " << phase << " (" << kind.index + 1 << "/" << kind.total << ")" << std::endl;
            last_phase_ = phase;
          }
        } else if constexpr (std::is_same_v<Kind, core::CalibrationDoneEvent>) {
          json weak = json::array();
          for (const core::CalibrationPhase phase : kind.weak) weak.push_back(runtime::enum_text(phase));
          out_ << "calibration done: " << kind.baseline.frames << " neutral frames, weak phases " << weak.dump()
               << std::endl;
          last_phase_.clear();
        } else if constexpr (std::is_same_v<Kind, core::CalibrationFailedEvent>) {
          out_ << "calibration failed" << std::endl;
          last_phase_.clear();
        } else if constexpr (std::is_same_v<Kind, core::InviteEvent>) {
          out_ << "invite: " << text(kind.invite.title) << " - " << text(kind.invite.body) << std::endl;
        } else if constexpr (std::is_same_v<Kind, core::InviteClosedEvent>) {
          out_ << "invitation closed: " << runtime::enum_text(kind.reason) << std::endl;
        } else if constexpr (std::is_same_v<Kind, core::ExerciseDoneEvent>) {
          out_ << "routine done: " << runtime::enum_text(kind.routine) << std::endl;
        }
      },
      event);
}

}  // namespace zuvo::measure
