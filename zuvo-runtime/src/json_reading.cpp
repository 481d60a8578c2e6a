#include "zuvo/runtime/json_reading.h"

#include <algorithm>
#include <limits>
#include <set>
#include <nlohmann/json.hpp>

#include "zuvo/core/json_text.h"

namespace zuvo::runtime {

using nlohmann::json;

std::expected<StrictJson, std::string> parse_strict_json(std::string_view text, std::optional<std::size_t> max_depth) {
  // The JSON library skips a byte-order mark silently; a stored file with one did not come
  // from us, and the fetched document must be plain JSON.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte-order mark before the JSON value"));

  StrictJson result;
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> top_key;
  bool too_deep = false;
  const json::parser_callback_t track_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    // `depth` counts the arrays and objects around the one that starts; a value too deep
    // is not even built.
    const bool starts = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (starts && max_depth && static_cast<std::size_t>(depth) >= *max_depth) {
      too_deep = true;
      return false;
    }
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key: {
        const std::string key = parsed.get<std::string>();
        const bool repeated = !open_objects.empty() && !open_objects.back().insert(key).second;
        if (depth == 1) {
          top_key = key;
          if (repeated) {
            // The earlier value is replaced, and with it whatever repeats it held.
            std::erase_if(result.repeated_keys, [&](const RepeatedKey& r) { return r.entry == key; });
            result.repeated_keys.push_back({key, std::nullopt});
          }
        } else if (repeated) {
          const bool in_top_object = !open_objects.empty() && top_key.has_value();
          result.repeated_keys.push_back({key, in_top_object ? top_key : std::nullopt});
        }
        break;
      }
      default:
        break;
    }
    return true;
  };

  try {
    json value = json::parse(text.begin(), text.end(), track_keys, /*allow_exceptions=*/true,
                             /*ignore_comments=*/false);
    if (too_deep) {
      return std::unexpected("arrays and objects nested deeper than " + std::to_string(*max_depth) + " levels");
    }
    // Keys at depth 1 belong to the top-level object only when there is one.
    if (!value.is_object()) {
      for (RepeatedKey& repeat : result.repeated_keys) repeat.entry.reset();
    }
    result.value = std::move(value);
  } catch (const json::exception& error) {
    std::string description = error.what();
    // "[json.exception.parse_error.101] parse error at ...": the bracketed id means
    // nothing to a reader of the text.
    if (description.starts_with("[json.exception.")) {
      const auto end = description.find("] ");
      if (end != std::string::npos) description.erase(0, end + 2);
    }
    return std::unexpected(std::move(description));
  }
  return result;
}

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "string " + core::compact_json(value);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type_text(const json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

namespace {

std::string invalid_value_text(const json& value, std::string_view expected) {
  return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// A whole number as (negative, magnitude), or none for anything else.
struct Whole {
  bool negative = false;
  std::uint64_t magnitude = 0;
};
std::optional<Whole> whole_number(const json& value) {
  if (value.type() == json::value_t::number_unsigned) return Whole{false, value.get<std::uint64_t>()};
  if (value.type() == json::value_t::number_integer) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0) return Whole{false, static_cast<std::uint64_t>(n)};
    // Magnitude of a negative number without overflowing at INT64_MIN.
    return Whole{true, static_cast<std::uint64_t>(-(n + 1)) + 1};
  }
  return std::nullopt;
}

template <class T>
std::expected<T, std::string> read_unsigned(const json& value, std::string_view type_name) {
  const auto whole = whole_number(value);
  if (!whole) return std::unexpected(invalid_type_text(value, type_name));
  if (whole->negative || whole->magnitude > std::numeric_limits<T>::max()) {
    return std::unexpected(invalid_value_text(value, type_name));
  }
  return static_cast<T>(whole->magnitude);
}

}  // namespace

std::expected<bool, std::string> read_bool(const json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type_text(value, "a boolean"));
  return value.get<bool>();
}

std::expected<double, std::string> read_double(const json& value) {
  if (!value.is_number()) return std::unexpected(invalid_type_text(value, "f64"));
  return value.get<double>();
}

std::expected<std::uint32_t, std::string> read_u32(const json& value) {
  return read_unsigned<std::uint32_t>(value, "u32");
}

std::expected<std::uint64_t, std::string> read_u64(const json& value) {
  return read_unsigned<std::uint64_t>(value, "u64");
}

std::expected<std::int64_t, std::string> read_i64(const json& value) {
  const auto whole = whole_number(value);
  if (!whole) return std::unexpected(invalid_type_text(value, "i64"));
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!whole->negative) {
    if (whole->magnitude > kMax) return std::unexpected(invalid_value_text(value, "i64"));
    return static_cast<std::int64_t>(whole->magnitude);
  }
  return value.get<std::int64_t>();  // every negative integer the reader holds fits
}

std::expected<std::string, std::string> read_text(const json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type_text(value, "a string"));
  return value.get<std::string>();
}

std::expected<std::optional<std::string>, std::string> read_optional_text(const json& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return std::unexpected(invalid_type_text(value, "a string or null"));
  return std::optional<std::string>(value.get<std::string>());
}

std::expected<std::optional<double>, std::string> read_optional_double(const json& value) {
  if (value.is_null()) return std::optional<double>();
  if (!value.is_number()) return std::unexpected(invalid_type_text(value, "f64 or null"));
  return std::optional<double>(value.get<double>());
}

}  // namespace zuvo::runtime
