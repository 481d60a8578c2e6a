// JSON as one line of text, the form the pages, the test control, diagnostics lines and
// failure texts carry: no indent, no line break, UTF-8. Text that is not valid UTF-8 has each
// bad byte replaced by U+FFFD instead of throwing, so a stray byte from a file or a camera
// name can never turn a reply or a log line into an exception. Callable from any thread.
//
// Example: {"a":[1,"b\nc"]} for an object with one member "a" holding 1 and "b", line
// break, "c". The stored files' indented form is pretty_json (stored_file.h).
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zuvo::core {

std::string compact_json(const nlohmann::json& value);
std::string compact_json(const nlohmann::ordered_json& value);

}  // namespace zuvo::core
