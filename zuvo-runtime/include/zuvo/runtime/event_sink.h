// Where a measuring run reports its events ("started", "session", "mesh", "perf",
// "stopped"). Called only on the analysis thread, synchronously; it may block, and it
// never calls back into the run.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace zuvo::runtime {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, const nlohmann::json& payload) = 0;
};

}  // namespace zuvo::runtime
