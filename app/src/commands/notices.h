// The licence notices of the parts Zuvo ships (THIRD-PARTY-NOTICES.txt), returned whole
// by the notices command for the pages' licence view.
//
// The file is looked for beside the executable, then in <prefix>/share/zuvo of the
// installation, then in the build folder that made it; the first copy that can be read
// and is UTF-8 is returned exactly as read. Runs on the main thread (a file read).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zuvo/core/language.h"

namespace zuvo::app {

inline constexpr std::string_view kNoticesFileName = "THIRD-PARTY-NOTICES.txt";
// The notices command's failure text (a translation key).
inline constexpr std::string_view kNoticesUnreadable = "ライセンスの表記を読み込めませんでした。";

// Where to look, in order: the application's resource folder (the executable's, when
// known), the installation's share folder, the build folder.
std::vector<std::filesystem::path> notices_folders(const std::optional<std::filesystem::path>& resources_dir);

// The first readable, UTF-8 notices file among the folders; none when there is none.
std::optional<std::string> read_notices(std::span<const std::filesystem::path> folders);

// The notices command's answer: the text, or kNoticesUnreadable in `language`.
std::expected<std::string, std::string> notices_or_failure(std::span<const std::filesystem::path> folders,
                                                           core::Language language);

}  // namespace zuvo::app
