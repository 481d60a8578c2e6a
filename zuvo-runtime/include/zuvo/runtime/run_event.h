// The events of one measuring run, as the analysis thread hands them to its event sink
// (event_sink.h), in the order the run reports them:
//   StartedEvent        once, when the source is open and the session has begun;
//   core::SessionEvent  everything the session tick (and the session's end) tells;
//   MeshEvent           the face's landmarks of an analysed frame, while the mesh switch is on;
//   PerfEvent           after each finished wall-clock second;
//   StoppedEvent        last, once.
// Plain data; the run keeps no reference to an event after the sink returns. Each event
// reaches the pages under its name (run_event_name) with the payload of run_event_json.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zuvo/core/session_event.h"
#include "zuvo/runtime/frame_source.h"

namespace zuvo::runtime {

struct StartedEvent {
  SourceInfo source;
  std::optional<std::string> note;          // the opener's note (a camera that was not found), if any
  std::optional<std::int64_t> baseline_at;  // `at` of the source's stored baseline; none without one
  friend bool operator==(const StartedEvent&, const StartedEvent&) = default;
};

// One landmark: x and y as fractions of the frame's width and height, four decimals.
using MeshPoint = std::array<double, 2>;

struct MeshEvent {
  std::uint64_t seq = 0;                         // the analysed frame's number, 1 for the first of a run
  std::optional<std::vector<MeshPoint>> points;  // none: the face was lost on this frame
  friend bool operator==(const MeshEvent&, const MeshEvent&) = default;
};

struct PerfEvent {
  double infer_ms = 0;    // mean face analysis time of those frames, one decimal
  std::uint32_t fps = 0;  // frames analysed since the last PerfEvent
  friend bool operator==(const PerfEvent&, const PerfEvent&) = default;
};

struct StoppedEvent {
  std::optional<std::string> message;  // why the run ended (runner.h); none after a requested stop
  friend bool operator==(const StoppedEvent&, const StoppedEvent&) = default;
};

using RunEvent = std::variant<StartedEvent, core::SessionEvent, MeshEvent, PerfEvent, StoppedEvent>;

// "started", "session", "mesh", "perf" or "stopped".
std::string_view run_event_name(const RunEvent& event);

}  // namespace zuvo::runtime
