// The web addresses the pages may ask the application to open in the user's browser:
// the sources of the research notes and the maker's support and privacy pages. The
// opening itself is the shell's, which opens http and https addresses only.
// Pure functions: callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::app {

// The address of source `index` (from 0) of the research note `finding`; none for an
// unknown note or an index past its sources.
std::optional<std::string> finding_source_address(std::string_view finding, std::uint64_t index);

// "support" and "privacy" (exactly): the maker's pages, under its product page. Any other
// name: none.
std::optional<std::string> maker_page_address(std::string_view page);

}  // namespace zuvo::app
