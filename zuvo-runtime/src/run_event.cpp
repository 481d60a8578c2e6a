#include "zuvo/runtime/run_event.h"

namespace zuvo::runtime {
namespace {

struct EventName {
  std::string_view operator()(const StartedEvent&) const { return "started"; }
  std::string_view operator()(const core::SessionEvent&) const { return "session"; }
  std::string_view operator()(const MeshEvent&) const { return "mesh"; }
  std::string_view operator()(const PerfEvent&) const { return "perf"; }
  std::string_view operator()(const StoppedEvent&) const { return "stopped"; }
};

}  // namespace

std::string_view run_event_name(const RunEvent& event) { return std::visit(EventName{}, event); }

}  // namespace zuvo::runtime
