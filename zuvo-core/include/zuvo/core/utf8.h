// UTF-8 text from outside (files, downloads, devices): checking it, and cutting it by
// code points so that a shortened text never ends inside a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zuvo::core {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool valid_utf8(std::string_view text);

// How many code points a UTF-8 text holds (its bytes that do not continue a character).
std::size_t code_point_count(std::string_view text);

// The first `count` code points of a UTF-8 text (the whole text when it is shorter).
std::string cut_code_points(std::string_view text, std::size_t count);

}  // namespace zuvo::core
