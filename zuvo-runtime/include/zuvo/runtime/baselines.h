// baselines.json: the calibration baseline of every frame source, by source id (a
// camera's id, "sequence" for recorded frames).
//
// The shell loads the map once at setup into the shared runtime block; the analysis
// thread saves the whole map after each finished calibration, holding the block's
// baselines lock. The file is one object, source id -> `Baseline`, pretty-printed, the
// entries sorted by source id; each `Baseline` keeps its declaration order:
//   {"signals": {...seven doubles...}, "distance": 55.1 | null, "pitch", "roll", "yaw",
//    "drop" (double or null), "frames": 40, "at": 1765800000000,
//    "range": {"smile", "furrow", "squint", "frown"} | null}
// Plain functions, callable from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "zuvo/core/types.h"

namespace zuvo::runtime {

using BaselineMap = std::unordered_map<std::string, core::Baseline>;

// The `Baseline` object in declaration order; optional and non-finite doubles are null.
nlohmann::ordered_json baseline_to_json(const core::Baseline& baseline);

// Reads one `Baseline` object (or the array of exactly its nine values in key order).
// "signals", "frames" and "at" are required; "signals" needs all seven keys, each a
// number; "frames" is a whole number in u64, "at" in i64; the head values are a number or
// null (missing: none); "range" is an object or null (missing: none), and a key missing
// in it takes its default (smile 0.8, furrow 0.5, squint 0.6, frown 0.5). Unknown keys
// are skipped. Fails with the reader's description.
std::expected<core::Baseline, std::string> baseline_from_json(const nlohmann::json& value);

// data_dir/baselines.json; never fails. No file: an empty map. A file that cannot be read
// or is no JSON object gives an empty map and is renamed to "baselines.json.bad". An entry
// that is not a valid `Baseline` (a key given twice inside it included) is dropped alone;
// the file is then copied to "baselines.json.bad" so the dropped entry is not lost. A
// source id given twice: the later entry counts. Each case logs a diagnostic line.
BaselineMap load_baselines(const std::filesystem::path& data_dir);

// Replaces data_dir/baselines.json with the whole map. False, with a diagnostic line,
// when any step failed; the previous file is then untouched.
bool save_baselines(const std::filesystem::path& data_dir, const BaselineMap& baselines);

}  // namespace zuvo::runtime
