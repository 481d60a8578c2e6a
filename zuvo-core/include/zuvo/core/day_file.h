// The day file: one local day's DayData as compact JSON, keys in declaration order,
// minutes in ascending numeric order, integers only, an exercise's "routine" left out
// when it has none:
//   {"minutes":{"545":{"t":…,"stepMs":60000,"present":60,"smile":4,"furrow":0,"close":0,
//    "blinks":15,"posture":60,"postureOff":2}},"nudges":[{"t":…,"id":"noSmile"}],
//    "exercises":[{"t":…,"ms":15420,"routine":"face"}]}
// The reader is strict (a file that breaks a rule is damaged as a whole) but also takes
// the older forms: arrays by position, buckets without the posture counts, names as
// {"name":null} objects. Pure functions; no file access here (see day_store.h).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "zuvo/core/day_data.h"

namespace zuvo::core {

// Appends the day file's bytes to out (a caller's buffer, reused to spare allocations).
void write_day_file(const DayData& day, std::string& out);
std::string write_day_file(const DayData& day);

// Reads a day file. Fails (with a cause for the diagnostics) on anything but exactly one
// JSON value with only whitespace around it, on a byte-order mark, on a key repeated in
// the record, a bucket, a nudge or an exercise, and on any rule of the format: counts
// must be integers 0..4294967295, times integers in the 64-bit range, minute names
// canonical decimal integers ("5", not "05" or " 5"), names of nudges and routines
// known. A minute given twice keeps its later bucket. Unknown keys are skipped with
// whatever value they hold.
std::expected<DayData, std::string> parse_day_file(std::string_view text);

// The day as a JSON value of the file's shape, objects sorted by the byte order of their
// member names (nlohmann::json's own order), for the export.
nlohmann::json day_json_value(const DayData& day);

}  // namespace zuvo::core
