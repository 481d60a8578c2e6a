/*
 * Turns a day record into an export file: the name comes from its "day" member, the bytes from
 * core::pretty_json, and write_day_export stores them through core::replace_stored_file and turns
 * each failure into untranslated text.
 */
#include "commands/day_export.h"

#include <nlohmann/json.hpp>

#include "zuvo/core/stored_file.h"

namespace zuvo::app {

// A value that is not an object, or whose "day" member is missing or not a string, keeps the name
// ending in today.json.
std::string export_file_name(const nlohmann::json& value) {
  std::string day = "today";
  if (value.is_object()) {
    const auto found = value.find("day");
    if (found != value.end() && found->is_string()) day = found->get<std::string>();
  }
  return "zuvo-" + day + ".json";
}

std::string export_file_bytes(const nlohmann::json& value) { return core::pretty_json(value); }

std::expected<std::string, std::string> write_day_export(const std::optional<std::filesystem::path>& downloads,
                                                         const nlohmann::json& value) {
  // An empty path counts as no folder, just like an absent one.
  if (!downloads || downloads->empty()) return std::unexpected(std::string(kNoDownloadsFolder));
  const std::string name = export_file_name(value);
  const auto written = core::replace_stored_file(*downloads, name, export_file_bytes(value));
  if (!written) return std::unexpected(std::string(kExportFailed) + written.error());
  return name;
}

}  // namespace zuvo::app
