// The files kept in the data folder (settings.json, baselines.json, app-requirements.json
// and the day files): whole-file reads, crash-safe replacement, and keeping damaged files
// aside instead of writing over them.
//
// A save writes "<name>.tmp", flushes it to the disc (fsync), renames it over "<name>"
// and syncs the folder, so a crash or power cut at any moment leaves either the old file
// or the new one, never a mix. Every save of one file path takes that path's lock for
// the whole write, so two saves never share the temporary file; the content of
// replace_stored_file's producer overload is made while that lock is held, so of two
// overlapping saves the one that writes last also made its content last.
//
// Callable from any thread. The locks live for the whole process, one per file path used.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zuvo::core {

// The whole content of folder/name. None when the file does not exist; a failure (with
// the cause, e.g. "cannot read /x/settings.json: Permission denied") when it exists but
// cannot be read.
std::expected<std::optional<std::string>, std::string> read_stored_file(const std::filesystem::path& folder,
                                                                        std::string_view name);

// Replaces folder/name with `content` as described above, creating the folder and its
// parents when missing. Only the user may read what is stored: the new file is 0600, and
// folders created here are 0700 (a folder that exists keeps its mode). On failure the
// previous file is untouched, the temporary file is removed, and the text says which step
// failed and why.
std::expected<void, std::string> replace_stored_file(const std::filesystem::path& folder, std::string_view name,
                                                     std::string_view content);

// The same, with the content made by `make_content` while the file's lock is held.
std::expected<void, std::string> replace_stored_file(const std::filesystem::path& folder, std::string_view name,
                                                     const std::function<std::string()>& make_content);

// Renames a file that exists but cannot be read or understood to "<name>.bad", replacing
// an older one, and logs a diagnostic line with `reason`. True when the file is aside (or
// was already gone).
bool set_aside_damaged_file(const std::filesystem::path& folder, std::string_view name, std::string_view reason);

// Removes folder/name. True when no such file remains (none there counts as removed); a
// failure logs a diagnostic line.
bool remove_stored_file(const std::filesystem::path& folder, std::string_view name);

// Writes `content` (the file as it was read) to "<name>.bad" and logs `reason`, leaving
// "<name>" in place: for a file of which only a part could not be used.
bool keep_copy_of_damaged_file(const std::filesystem::path& folder, std::string_view name, std::string_view content,
                               std::string_view reason);

// The stored files' text form: two spaces of indent per level, ": " after keys, no line
// break at the end, UTF-8 with only the quotation mark, the backslash and control
// characters escaped, shortest round-trip doubles, null for a double that is not finite.
std::string pretty_json(const nlohmann::ordered_json& value);
std::string pretty_json(const nlohmann::json& value);

}  // namespace zuvo::core
