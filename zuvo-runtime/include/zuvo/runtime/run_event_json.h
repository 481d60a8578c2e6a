// The payload of a run event as the pages receive it, before the shell translates its texts.
// The runner's events are typed (run_event.h); this is the one place where they become JSON,
// used by the shell's sink where an event leaves for the pages and by zuvo-measure --json.
//
// Payloads (objects list their keys in byte order, json_forms.h's number rules):
//   "started"  {"baselineAt": at | null, "note": text | null, "source": {"fps","height","id","label","width"}}
//   "session"  the session event's form (session_event_json.h), or null if it cannot be made
//   "mesh"     {"points": [[x, y], ...] | null when the face was lost, "seq": n}
//   "perf"     {"fps": n, "inferMs": ms}
//   "stopped"  {"message": text | null}
//
// Example: MeshEvent{.seq = 7, .points = {{{0.5, 0.25}}}} is written {"points":[[0.5,0.25]],"seq":7}.
// Pure; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "zuvo/runtime/run_event.h"

namespace zuvo::runtime {

// The payload as a JSON value. A session event without a JSON form (out of memory) is
// logged and becomes null. Never throws for a value these events can hold.
nlohmann::json run_event_value(const RunEvent& event);

// The payload as compact JSON text, exactly run_event_value(event) dumped without spaces
// (invalid UTF-8 replaced). A mesh is written straight to text, without a JSON value of its
// 478 points in between: it comes with every analysed frame.
std::string run_event_text(const RunEvent& event);

}  // namespace zuvo::runtime
