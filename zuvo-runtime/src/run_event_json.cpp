#include "zuvo/runtime/run_event_json.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "zuvo/core/diagnostics.h"
#include "zuvo/core/json_text.h"
#include "zuvo/runtime/json_forms.h"
#include "zuvo/runtime/session_event_json.h"

namespace zuvo::runtime {
namespace {

using nlohmann::json;

json payload_value(const StartedEvent& started) {
  json payload = json::object();
  payload["source"] = to_value(started.source);
  payload["note"] = started.note ? json(*started.note) : json(nullptr);
  payload["baselineAt"] = started.baseline_at ? signed_value(*started.baseline_at) : json(nullptr);
  return payload;
}

json payload_value(const core::SessionEvent& event) {
  auto value = session_event_to_value(event);
  if (!value) {
    core::log_diagnostic("session event without JSON form: " + value.error());
    return nullptr;
  }
  return std::move(*value);
}

json payload_value(const MeshEvent& mesh) {
  json payload = json::object();
  payload["points"] = mesh.points ? points_to_value(*mesh.points) : json(nullptr);
  payload["seq"] = mesh.seq;
  return payload;
}

json payload_value(const PerfEvent& perf) {
  json payload = json::object();
  payload["inferMs"] = double_value(perf.infer_ms);
  payload["fps"] = perf.fps;
  return payload;
}

json payload_value(const StoppedEvent& stopped) {
  json payload = json::object();
  payload["message"] = stopped.message ? json(*stopped.message) : json(nullptr);
  return payload;
}

// A coordinate as the JSON library writes a double (shortest form that reads back, "1.0"
// for a whole number, null when not finite), so the text is the one a JSON value would give.
void append_coordinate(std::string& text, double value) {
  if (!std::isfinite(value)) {
    text += "null";
    return;
  }
  char digits[64];
  const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, static_cast<std::size_t>(end - digits));
}

std::string mesh_text(const MeshEvent& mesh) {
  std::string text;
  // "[x,y]," is at most 2 × 24 + 4 characters; a typical point takes about 16.
  text.reserve(32 + (mesh.points ? mesh.points->size() * 18 : 0));
  text += "{\"points\":";
  if (mesh.points) {
    text += '[';
    bool first = true;
    for (const MeshPoint& point : *mesh.points) {
      if (!first) text += ',';
      first = false;
      text += '[';
      append_coordinate(text, point[0]);
      text += ',';
      append_coordinate(text, point[1]);
      text += ']';
    }
    text += ']';
  } else {
    text += "null";
  }
  text += ",\"seq\":";
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, mesh.seq);
  text.append(digits, static_cast<std::size_t>(written.ptr - digits));
  text += '}';
  return text;
}

}  // namespace

json run_event_value(const RunEvent& event) {
  return std::visit([](const auto& alternative) { return payload_value(alternative); }, event);
}

std::string run_event_text(const RunEvent& event) {
  if (const auto* mesh = std::get_if<MeshEvent>(&event)) return mesh_text(*mesh);
  return core::compact_json(run_event_value(event));
}

}  // namespace zuvo::runtime
