// The system's preferred interface languages, from GLib (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG, in that order of precedence).
#include <glib.h>

#include "lifecycle/language_choice.h"

namespace zuvo::app {

std::vector<std::string> system_locale_tags() {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); name != nullptr && *name != nullptr; ++name) {
    names.emplace_back(*name);
  }
  return locale_tags_from_names(names);
}

}  // namespace zuvo::app
