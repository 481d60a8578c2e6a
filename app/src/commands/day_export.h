// Today's record as a file in the user's Downloads folder: "zuvo-<day>.json", the day
// record with its "day" member, pretty-printed with a two-space indent and no line break
// at the end. The file is written as "<name>.tmp", synced and renamed over "<name>", so a
// failed export never leaves half a file under the real name; an older export of the same
// day is replaced.
//
// Called by export_day on the main thread, after the session lock is released.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zuvo::app {

// Failure texts (translation keys): the first is followed by the cause.
inline constexpr std::string_view kExportFailed = "書き出せませんでした: ";
inline constexpr std::string_view kNoDownloadsFolder = "「ダウンロード」フォルダが見つかりません。";

// "zuvo-" + the value's "day" member (when it is a text, else "today") + ".json".
std::string export_file_name(const nlohmann::json& value);

// The file's bytes.
std::string export_file_bytes(const nlohmann::json& value);

// Writes the value into `downloads`. The file name on success; otherwise the untranslated
// failure text: kNoDownloadsFolder without a folder, else kExportFailed and the cause.
std::expected<std::string, std::string> write_day_export(const std::optional<std::filesystem::path>& downloads,
                                                         const nlohmann::json& value);

}  // namespace zuvo::app
