// Strict reading of the JSON texts the runtime stores and fetches, and the typed reads
// that the settings, baselines and command readers share.
//
// parse_strict_json accepts exactly one JSON value: no byte-order mark, no comments,
// nothing but white space after the value, strings in valid UTF-8. Keys given twice in
// one object do not fail the parse (a stored file decides what a repeat costs: the
// settings reject the whole file, the baselines only the entry that holds it); they are
// reported beside the value, whose object keeps the later of the two.
//
// The read_* functions take one parsed value and return it as a C++ value, or the reader's
// description of why not, in the wording of the common JSON readers:
//   "invalid type: floating point `15.0`, expected u32"
//   "invalid value: integer `-5`, expected u32"
// Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zuvo::runtime {

// A key met twice in one object.
struct RepeatedKey {
  std::string key;
  // When the document is an object: the top-level key whose value holds the object with
  // the repeat (that value as kept, the later one when the top-level key itself repeats).
  // None when the repeat is in the top-level object itself or the document is no object.
  std::optional<std::string> entry;
  friend bool operator==(const RepeatedKey&, const RepeatedKey&) = default;
};

struct StrictJson {
  nlohmann::json value;
  std::vector<RepeatedKey> repeated_keys;  // in the order met
};

// Fails with the reader's description ("parse error at line 1, column 3: ...") or, for a
// leading byte-order mark, "byte-order mark before the JSON value". With `max_depth`, a
// value with arrays and objects nested deeper than that (the outermost counting as 1)
// fails with "arrays and objects nested deeper than <max_depth> levels".
std::expected<StrictJson, std::string> parse_strict_json(std::string_view text,
                                                         std::optional<std::size_t> max_depth = std::nullopt);

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map": how refusals name the value they refuse.
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: <described value>, expected <expected>".
std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

std::expected<bool, std::string> read_bool(const nlohmann::json& value);
// Any JSON number; whole numbers are read as doubles.
std::expected<double, std::string> read_double(const nlohmann::json& value);
// Whole numbers only (a number written with a fraction or exponent is refused), in range.
std::expected<std::uint32_t, std::string> read_u32(const nlohmann::json& value);
std::expected<std::uint64_t, std::string> read_u64(const nlohmann::json& value);
std::expected<std::int64_t, std::string> read_i64(const nlohmann::json& value);
std::expected<std::string, std::string> read_text(const nlohmann::json& value);
// null reads as none.
std::expected<std::optional<std::string>, std::string> read_optional_text(const nlohmann::json& value);
std::expected<std::optional<double>, std::string> read_optional_double(const nlohmann::json& value);

}  // namespace zuvo::runtime
