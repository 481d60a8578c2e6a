/*
 * Checks how the interface language is picked. An override code is tried first, then the stored
 * setting, then the first supported system locale tag, then English. The tests also cover how raw
 * locale names are cut down to tags, and how the launch locale ranks above the stored language.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lifecycle/language_choice.h"

namespace zuvo::app {
namespace {

using core::Language;

// One table row: the three inputs to choose_language, the language it must return, and a name that
// labels any failure.
struct ChoiceCase {
  const char* name;
  std::optional<std::string> override_value;
  std::optional<std::string> stored;
  std::vector<std::string> system_tags;
  Language expected;
};

TEST(LanguageChoice, FollowsOverrideThenSettingThenSystemThenEnglish) {
  // Any override that is not a supported code also skips the stored setting and goes straight to
  // the system tags. This covers an unknown code, an empty string or a locale tag like de_DE.
  // Stored codes match case-sensitively, so "EN" falls through.
  const ChoiceCase cases[] = {
      {"override wins over the setting", "de", "fr", {"ja_JP"}, Language::de},
      {"unknown override skips the stored setting", "xx", "fr", {"ko_KR"}, Language::ko},
      {"empty override skips the stored setting", "", "fr", {}, Language::en},
      {"override is a code, not a locale tag", "de_DE", "fr", {"es_ES"}, Language::es},
      {"stored setting without override", std::nullopt, "zh-Hant", {"de_DE"}, Language::zhHant},
      {"unknown stored code falls to the system", std::nullopt, "EN", {"fr_FR"}, Language::fr},
      {"first supported system language", std::nullopt, std::nullopt, {"de-CH", "en-US"}, Language::de},
      {"unsupported system languages are skipped", std::nullopt, std::nullopt, {"pt_BR", "zh_TW"}, Language::zhHant},
      {"nothing supported gives English", std::nullopt, std::nullopt, {"pt-BR"}, Language::en},
      {"Japanese override", "ja", std::nullopt, {"en_US"}, Language::ja},
  };
  for (const ChoiceCase& c : cases) {
    runtime::AppSettings settings;
    settings.language = c.stored;
    EXPECT_EQ(choose_language(settings, c.override_value, c.system_tags), c.expected) << c.name;
  }
}

// Everything from '.' or '@' is cut off. C, POSIX and empty names are dropped, with or without a
// codeset, so these nine names give five tags in their original order.
TEST(LanguageChoice, StripsCodesetAndModifierAndSkipsTheCLocale) {
  const std::vector<std::string> names = {"de_CH.UTF-8", "de_CH", "sr_RS@latin", "zh_TW.Big5@stroke", "C.UTF-8",
                                          "C", "POSIX", "", "de"};
  const std::vector<std::string> expected = {"de_CH", "de_CH", "sr_RS", "zh_TW", "de"};
  EXPECT_EQ(locale_tags_from_names(names), expected);
}

// The second argument acts as the override. It beats the stored "fr" whenever present, and only
// nullopt lets the stored value through.
TEST(LanguageChoice, TheLaunchLocaleOutranksTheStoredLanguage) {
  runtime::AppSettings settings;
  settings.language = "fr";
  EXPECT_EQ(resolve_language(settings, "de"), Language::de);
  EXPECT_EQ(resolve_language(settings, "ko"), Language::ko);
  EXPECT_EQ(resolve_language(settings, std::nullopt), Language::fr);
  // ZUVO_LOCALE that is not UTF-8 never gets this far (launch_options_test).
}

}  // namespace
}  // namespace zuvo::app
