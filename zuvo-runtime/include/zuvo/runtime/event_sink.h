// Where a measuring run reports its events (run_event.h): started, the session's events,
// mesh, perf and stopped. Called only on the analysis thread, synchronously; it may block,
// and it never calls back into the run. An event lives only for the call: a sink that keeps
// one copies it.
#pragma once

#include "zuvo/runtime/run_event.h"

namespace zuvo::runtime {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const RunEvent& event) = 0;
};

}  // namespace zuvo::runtime
