/*
 * Looks up web addresses for the pages without opening them: a research note's source by its
 * position, or one of two fixed maker pages.
 */
#include "commands/links.h"

#include "zuvo/core/requirements.h"
#include "zuvo/core/research_notes.h"

namespace zuvo::app {

std::optional<std::string> finding_source_address(std::string_view finding, std::uint64_t index) {
  const auto note = core::find_finding(finding);
  // Index 2 of a note with two sources is past the end and gives none, as an unknown note does.
  if (!note || index >= note->sources.size()) return std::nullopt;
  return std::string(note->sources[index].url);
}

std::optional<std::string> maker_page_address(std::string_view page) {
  // The product page ends in "/" (a build setting that says so).
  if (page == "support") return std::string(core::product_page()) + "support/";
  if (page == "privacy") return std::string(core::product_page()) + "privacy/";
  return std::nullopt;
}

}  // namespace zuvo::app
