/*
 * Turns system locale names into tags, then picks the language from the override, the stored
 * setting and those tags, falling back to English.
 */
#include "lifecycle/language_choice.h"

namespace zuvo::app {

std::vector<std::string> locale_tags_from_names(std::span<const std::string> names) {
  std::vector<std::string> tags;
  for (const std::string& name : names) {
    std::string_view tag = name;
    // The modifier is cut before the codeset, so "sr_RS.UTF-8@latin" gives "sr_RS". "C.UTF-8" ends
    // up as "C" and is skipped.
    tag = tag.substr(0, tag.find('@'));
    tag = tag.substr(0, tag.find('.'));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    tags.emplace_back(tag);
  }
  return tags;
}

core::Language choose_language(const runtime::AppSettings& settings,
                               const std::optional<std::string>& locale_override,
                               std::span<const std::string> system_tags) {
  // An override with an unknown code still blocks the stored setting, because the settings branch
  // is taken only when there is no override at all.
  if (locale_override) {
    if (const auto language = core::language_from_code(*locale_override)) return *language;
  } else if (settings.language) {
    if (const auto language = core::language_from_code(*settings.language)) return *language;
  }
  for (const std::string& tag : system_tags) {
    if (const auto language = core::language_from_locale_tag(tag)) return *language;
  }
  return core::Language::en;
}

core::Language resolve_language(const runtime::AppSettings& settings,
                                const std::optional<std::string>& locale_override) {
  return choose_language(settings, locale_override, system_locale_tags());
}

}  // namespace zuvo::app
