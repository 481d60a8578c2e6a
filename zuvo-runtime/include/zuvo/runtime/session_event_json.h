// The JSON form of a session event: the payload of the "session" runtime event.
//
// One object with "type" (the event's lower camel case name) and the variant's own keys
// beside it, never nested: "live" and "exercise" carry the fields of their record directly
// next to "type". The records inside follow json_forms.h (absent optionals and non-finite
// doubles null, keys in byte order at every level).
//
// Example: a calibrationProgress event is sent as
//   {"index":1,"phase":"smile","progress":0.5,"remainingMs":1500.0,"total":5,
//    "totalRemainingMs":13500.0,"type":"calibrationProgress"}
//
// Called on the analysis thread after the session lock is released; pure.
#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "zuvo/core/session_event.h"

namespace zuvo::runtime {

// Never fails for a value these records can hold; a failure (out of memory, say) comes back
// as its text, and the caller then sends null as the payload.
std::expected<nlohmann::json, std::string> session_event_to_value(const core::SessionEvent& event);

}  // namespace zuvo::runtime
