/*
 * Builds the ordered list of folders to search for the notices file, and returns the first copy
 * that reads and is valid UTF-8, or else a translated failure text.
 */
#include "commands/notices.h"

#include "zuvo/core/stored_file.h"
#include "zuvo/core/translation.h"
#include "zuvo/core/utf8.h"

namespace zuvo::app {

std::vector<std::filesystem::path> notices_folders(const std::optional<std::filesystem::path>& resources_dir) {
  std::vector<std::filesystem::path> folders;
  // Without a resource folder, the search starts at the installation folder; both later folders
  // come from build-time definitions.
  if (resources_dir) folders.push_back(*resources_dir);
  folders.emplace_back(ZUVO_NOTICES_INSTALL_DIR);
  folders.emplace_back(ZUVO_NOTICES_BUILD_DIR);
  return folders;
}

std::optional<std::string> read_notices(std::span<const std::filesystem::path> folders) {
  for (const std::filesystem::path& folder : folders) {
    auto text = core::read_stored_file(folder, kNoticesFileName);
    // A read error, an absent file and invalid UTF-8 all move on to the next folder without saying
    // why.
    if (text && *text && core::valid_utf8(**text)) return std::move(**text);
  }
  return std::nullopt;
}

std::expected<std::string, std::string> notices_or_failure(std::span<const std::filesystem::path> folders,
                                                           core::Language language) {
  if (auto text = read_notices(folders)) return std::move(*text);
  return std::unexpected(core::translate(language, kNoticesUnreadable));
}

}  // namespace zuvo::app
