#include "zuvo/runtime/baselines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <span>
#include <string_view>
#include <vector>
#include <nlohmann/json.hpp>

#include "zuvo/core/diagnostics.h"
#include "zuvo/core/features.h"
#include "zuvo/core/json_text.h"
#include "zuvo/core/stored_file.h"
#include "zuvo/runtime/data_folder.h"
#include "zuvo/runtime/json_reading.h"

namespace zuvo::runtime {

using core::log_diagnostic;
using core::read_stored_file;
using core::replace_stored_file;
using core::set_aside_damaged_file;
using core::keep_copy_of_damaged_file;
using core::pretty_json;
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::array<std::string_view, 7> kSignalKeys = {"smile",  "furrow",  "squint", "frown",
                                                         "browUp", "jawOpen", "blink"};
constexpr std::array<std::string_view, 4> kRangeKeys = {"smile", "furrow", "squint", "frown"};
constexpr std::array<std::string_view, 9> kBaselineKeys = {"signals", "distance", "pitch", "roll", "yaw",
                                                           "drop",    "frames",   "at",    "range"};

std::string at_key(std::string_view key, const std::string& error) { return "`" + std::string(key) + "`: " + error; }

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

ordered_json number_or_null(double value) { return std::isfinite(value) ? ordered_json(value) : ordered_json(nullptr); }

ordered_json optional_number(const std::optional<double>& value) {
  return value ? number_or_null(*value) : ordered_json(nullptr);
}

// Fills the doubles behind `fields` from an object by `keys` or from an array by position.
// `required`: every key must be present. Numbers only; null is refused.
std::expected<void, std::string> read_doubles(const json& value, std::span<const std::string_view> keys,
                                              std::span<double* const> fields, bool required,
                                              std::string_view struct_name) {
  if (value.is_object()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto found = value.find(keys[i]);
      if (found == value.end()) {
        if (required) return std::unexpected(missing_field(keys[i]));
        continue;
      }
      auto number = read_double(*found);
      if (!number) return std::unexpected(at_key(keys[i], number.error()));
      *fields[i] = *number;
    }
    return {};
  }
  if (value.is_array()) {
    if (value.size() > keys.size() || (required && value.size() < keys.size())) {
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " +
                             std::string(struct_name) + " with " + std::to_string(keys.size()) + " elements");
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto number = read_double(value[i]);
      if (!number) return std::unexpected(at_key(keys[i], number.error()));
      *fields[i] = *number;
    }
    return {};
  }
  return std::unexpected(invalid_type_text(value, struct_name));
}

std::expected<core::Signals, std::string> read_signals(const json& value) {
  core::Signals signals;
  double* const fields[] = {&signals.smile,  &signals.furrow,  &signals.squint, &signals.frown,
                            &signals.browUp, &signals.jawOpen, &signals.blink};
  if (auto read = read_doubles(value, kSignalKeys, fields, true, "struct Signals"); !read) {
    return std::unexpected(read.error());
  }
  return signals;
}

std::expected<std::optional<core::Range>, std::string> read_optional_range(const json& value) {
  if (value.is_null()) return std::optional<core::Range>();
  core::Range range = core::kDefaultRanges;
  double* const fields[] = {&range.smile, &range.furrow, &range.squint, &range.frown};
  if (auto read = read_doubles(value, kRangeKeys, fields, false, "struct Range"); !read) {
    return std::unexpected(read.error());
  }
  return std::optional<core::Range>(range);
}

// Reads field `index` of kBaselineKeys into `baseline`.
std::expected<void, std::string> read_field(std::size_t index, const json& value, core::Baseline& baseline) {
  switch (index) {
    case 0: {
      auto signals = read_signals(value);
      if (!signals) return std::unexpected(signals.error());
      baseline.signals = *signals;
      return {};
    }
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
      std::optional<double>* const heads[] = {&baseline.distance, &baseline.pitch, &baseline.roll, &baseline.yaw,
                                              &baseline.drop};
      auto number = read_optional_double(value);
      if (!number) return std::unexpected(number.error());
      *heads[index - 1] = *number;
      return {};
    }
    case 6: {
      auto frames = read_u64(value);
      if (!frames) return std::unexpected(frames.error());
      baseline.frames = *frames;
      return {};
    }
    case 7: {
      auto at = read_i64(value);
      if (!at) return std::unexpected(at.error());
      baseline.at = *at;
      return {};
    }
    case 8: {
      auto range = read_optional_range(value);
      if (!range) return std::unexpected(range.error());
      baseline.range = *range;
      return {};
    }
    default:
      return {};
  }
}

BaselineMap empty_for_damaged(const std::filesystem::path& data_dir, const std::string& reason) {
  set_aside_damaged_file(data_dir, kBaselinesFileName, reason);
  return {};
}

}  // namespace

ordered_json baseline_to_json(const core::Baseline& baseline) {
  const core::Signals& s = baseline.signals;
  ordered_json signals = ordered_json::object();
  signals["smile"] = number_or_null(s.smile);
  signals["furrow"] = number_or_null(s.furrow);
  signals["squint"] = number_or_null(s.squint);
  signals["frown"] = number_or_null(s.frown);
  signals["browUp"] = number_or_null(s.browUp);
  signals["jawOpen"] = number_or_null(s.jawOpen);
  signals["blink"] = number_or_null(s.blink);

  ordered_json object = ordered_json::object();
  object["signals"] = std::move(signals);
  object["distance"] = optional_number(baseline.distance);
  object["pitch"] = optional_number(baseline.pitch);
  object["roll"] = optional_number(baseline.roll);
  object["yaw"] = optional_number(baseline.yaw);
  object["drop"] = optional_number(baseline.drop);
  object["frames"] = baseline.frames;
  object["at"] = baseline.at;
  if (baseline.range) {
    ordered_json range = ordered_json::object();
    range["smile"] = number_or_null(baseline.range->smile);
    range["furrow"] = number_or_null(baseline.range->furrow);
    range["squint"] = number_or_null(baseline.range->squint);
    range["frown"] = number_or_null(baseline.range->frown);
    object["range"] = std::move(range);
  } else {
    object["range"] = nullptr;
  }
  return object;
}

std::expected<core::Baseline, std::string> baseline_from_json(const json& value) {
  core::Baseline baseline;
  if (value.is_object()) {
    for (const std::string_view required : {"signals", "frames", "at"}) {
      if (!value.contains(required)) return std::unexpected(missing_field(required));
    }
    for (std::size_t i = 0; i < kBaselineKeys.size(); ++i) {
      const auto found = value.find(kBaselineKeys[i]);
      if (found == value.end()) continue;
      if (auto read = read_field(i, *found, baseline); !read) {
        return std::unexpected(at_key(kBaselineKeys[i], read.error()));
      }
    }
    return baseline;
  }
  if (value.is_array()) {
    // By position every value is needed, the range included (null when there is none):
    // only the object form can leave keys out.
    if (value.size() != kBaselineKeys.size()) {
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected struct Baseline with 9 elements");
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = read_field(i, value[i], baseline); !read) {
        return std::unexpected(at_key(kBaselineKeys[i], read.error()));
      }
    }
    return baseline;
  }
  return std::unexpected(invalid_type_text(value, "struct Baseline"));
}

BaselineMap load_baselines(const std::filesystem::path& data_dir) {
  auto text = read_stored_file(data_dir, kBaselinesFileName);
  if (!text) return empty_for_damaged(data_dir, text.error());
  if (!*text) return {};
  auto parsed = parse_strict_json(**text);
  if (!parsed) return empty_for_damaged(data_dir, "not one JSON value: " + parsed.error());
  if (!parsed->value.is_object()) {
    return empty_for_damaged(data_dir, invalid_type_text(parsed->value, "a map of source ids to baselines"));
  }

  std::set<std::string> repeats_inside;
  for (const RepeatedKey& repeat : parsed->repeated_keys) {
    if (repeat.entry) repeats_inside.insert(*repeat.entry);
  }
  BaselineMap baselines;
  std::string dropped;
  for (const auto& [source, value] : parsed->value.items()) {
    auto baseline = repeats_inside.contains(source)
                        ? std::expected<core::Baseline, std::string>(std::unexpected(std::string("a key given twice")))
                        : baseline_from_json(value);
    if (!baseline) {
      if (!dropped.empty()) dropped += "; ";
      dropped += "entry " + core::compact_json(json(source)) + " dropped: " + baseline.error();
      continue;
    }
    baselines.emplace(source, *baseline);
  }
  if (!dropped.empty()) keep_copy_of_damaged_file(data_dir, kBaselinesFileName, **text, dropped);
  return baselines;
}

bool save_baselines(const std::filesystem::path& data_dir, const BaselineMap& baselines) {
  // Sorted, so that saving the same map twice gives the same bytes.
  std::vector<const BaselineMap::value_type*> entries;
  entries.reserve(baselines.size());
  for (const auto& entry : baselines) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

  ordered_json object = ordered_json::object();
  for (const auto* entry : entries) object[entry->first] = baseline_to_json(entry->second);
  const auto saved = replace_stored_file(data_dir, kBaselinesFileName, pretty_json(object));
  if (!saved) {
    log_diagnostic("baselines not saved (the calibrations stay in memory): " + saved.error());
    return false;
  }
  return true;
}

}  // namespace zuvo::runtime
