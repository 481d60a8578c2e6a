// Which of the eight languages the application speaks.
//
// The language comes from ZUVO_LOCALE when it is set, else from the stored setting; a
// ZUVO_LOCALE that names no supported language skips the stored setting. Failing both,
// the first supported language among the system's preferred interface languages wins,
// else English. ZUVO_LOCALE is the one read at start-up (LaunchOptions::locale).
//
// Called at setup and by every settings change (any thread). choose_language is the pure
// rule; resolve_language feeds it the system's list.
//
// Example: no ZUVO_LOCALE, no stored language, system languages "de_CH.UTF-8", "en_US":
// German. System language "pt_BR" only: English.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zuvo/core/language.h"
#include "zuvo/runtime/settings.h"

namespace zuvo::app {

// Locale names as the C library and GLib give them ("de_CH.UTF-8", "sr@latin", "C") to
// locale tags: codeset and modifier stripped, "C" and "POSIX" and empty names skipped,
// order kept.
std::vector<std::string> locale_tags_from_names(std::span<const std::string> names);

// The system's preferred interface languages as locale tags, most preferred first.
std::vector<std::string> system_locale_tags();

// The rule itself:
//   1. an override that is a language code gives that language; any other override goes
//      to step 3 without looking at the settings;
//   2. without an override, the settings' language when it is a known code;
//   3. the first system tag that names a supported language;
//   4. English.
core::Language choose_language(const runtime::AppSettings& settings,
                               const std::optional<std::string>& locale_override,
                               std::span<const std::string> system_tags);

// choose_language with the system's list as it is now.
core::Language resolve_language(const runtime::AppSettings& settings,
                                const std::optional<std::string>& locale_override);

}  // namespace zuvo::app
