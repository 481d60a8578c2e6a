/*
 * Tests for the fixed tables and payloads sent to the pages: their order, the nudge log's cut at
 * twenty, the floor on the smile asked for, the exact text of the i18n payload, and a translation
 * for every fixed text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/page_payloads.h"
#include "zuvo/core/translation.h"

namespace zuvo::app {
namespace {

using nlohmann::json;

TEST(PagePayloads, TablesKeepThePagesOrder) {
  std::vector<std::string> frequencies;
  for (const FrequencyInfo& info : frequency_table()) frequencies.push_back(to_value(info)["id"]);
  // Each table keeps the order the pages show: frequencies from low to demo, routines with their
  // seconds, and languages by code.
  EXPECT_EQ(frequencies, (std::vector<std::string>{"low", "medium", "high", "demo"}));

  std::vector<std::string> routines;
  std::vector<std::uint32_t> seconds;
  for (const RoutineInfo& info : all_routine_entries()) {
    const json value = to_value(info);
    routines.push_back(value["id"]);
    seconds.push_back(value["seconds"]);
    EXPECT_FALSE(value["findings"].empty()) << value["id"];
  }
  EXPECT_EQ(routines, (std::vector<std::string>{"face", "eyes", "neck", "posture", "circle", "voice"}));
  EXPECT_EQ(seconds, (std::vector<std::uint32_t>{15, 15, 20, 20, 20, 15}));

  std::vector<std::string> languages;
  for (const LanguageInfo& info : language_table()) languages.push_back(std::string(info.code));
  EXPECT_EQ(languages, (std::vector<std::string>{"ja", "en", "zh-Hans", "zh-Hant", "ko", "es", "fr", "de"}));
}

TEST(PagePayloads, NudgeLogKeepsTheFirstTwentyInTheGivenOrder) {
  std::vector<std::pair<std::int64_t, core::NudgeId>> nudges;
  // Twenty-five nudges with t falling from 25'000 to 1'000, their ids cycling through the five
  // kinds by i % 5.
  for (int i = 25; i > 0; --i) nudges.emplace_back(1000 * i, static_cast<core::NudgeId>(i % 5));
  const auto entries = nudge_log_entries(nudges);
  // Only the first twenty are kept, in the given order and without sorting, so they run from
  // 25'000 down to 6'000. i = 25 gives id 0, which is serialised as furrow.
  ASSERT_EQ(entries.size(), 20u);
  EXPECT_EQ(entries.front().t, 25'000);
  EXPECT_EQ(entries.back().t, 6'000);
  EXPECT_EQ(to_value(entries.front()), json::parse(R"({"id":"furrow","t":25000,"title":"眉間に力が入り続けています"})"));
  EXPECT_EQ(nudge_log_entries(std::span(nudges).first(3)).size(), 3u);
}

TEST(PagePayloads, SmileWantedNeverFallsBelowTheAcceptingSmile) {
  const struct {
    double gate;
    double wanted;
  } cases[] = {{0.2, 0.35}, {0.35, 0.35}, {0.5, 0.5}, {-1, 0.35}, {std::numeric_limits<double>::quiet_NaN(), 0.35}};
  // smile_wanted is the gate but never below 0.35. A gate of 0.2 becomes 0.35, 0.5 stays 0.5, and
  // a negative or NaN gate gives 0.35.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(smile_wanted(c.gate), c.wanted) << c.gate;
}

TEST(PagePayloads, I18nCarriesTheDictionaryInMemberOrderAndSaysLinux) {
  // The payload is compared as text because member order matters: locale, strings, platform.
  // Japanese, the language the keys are written in, sends an empty dictionary.
  EXPECT_EQ(i18n_payload_text(core::Language::ja), R"({"locale":"ja","strings":{},"platform":"linux"})");
  const std::string french = i18n_payload_text(core::Language::fr);
  EXPECT_TRUE(french.starts_with(R"({"locale":"fr","strings":{")"));
  EXPECT_TRUE(french.ends_with(R"(},"platform":"linux"})"));
  const json parsed = json::parse(french);
  // French sends its whole table, with one member per entry.
  EXPECT_EQ(parsed["strings"].size(), core::translation_table(core::Language::fr).size());
  EXPECT_EQ(parsed["strings"]["設定"], core::translate(core::Language::fr, "設定"));
}

TEST(PagePayloads, EvidenceListHoldsTheCaveatLevelsAndAllNotesInOrder) {
  // The evidence list carries the caveat, three levels in the order supported, limited, unproven,
  // and every finding id in a fixed order.
  const json value = evidence_list_value();
  EXPECT_EQ(value["caveat"], std::string(kEvidenceCaveat));
  EXPECT_EQ(value["levels"], json::parse(R"([{"id":"supported","label":"大きな研究や、公的な手引きがあること"},
      {"id":"limited","label":"小さな研究があること"},{"id":"unproven","label":"確かめられていないこと"}])"));
  std::vector<std::string> ids;
  for (const json& finding : value["findings"]) ids.push_back(finding["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"micro-break", "blink-drop", "smile-mood", "smile-muscles",
                                           "screen-distance", "same-posture", "neck-movement", "blink-exercise",
                                           "twenty-rule", "neck-stretch", "facial-exercise", "posture-shift",
                                           "forward-head", "jawline", "expression-lines", "mouth-exercise",
                                           "posture-feedback", "neck-circles"}));
}

TEST(PagePayloads, FixedTextsAreKeysOfEveryDictionaryExceptLanguageNames) {
  std::vector<std::string_view> texts = {kEvidenceCaveat};
  for (const FrequencyInfo& info : frequency_table()) {
    texts.push_back(info.label);
    texts.push_back(info.description);
  }
  for (const LevelInfo& info : level_table()) texts.push_back(info.label);
  // NudgeId values 0 to 4 are the five nudge kinds, and each has a fixed title.
  for (int id = 0; id < 5; ++id) texts.push_back(nudge_title(static_cast<core::NudgeId>(id)));
  for (const core::Language language : core::kLanguages) {
    if (language == core::Language::ja) continue;
    for (const std::string_view text : texts) {
      EXPECT_TRUE(core::translation_table(language).contains(text)) << core::language_code(language) << ": " << text;
    }
    json languages = json::array();
    for (const LanguageInfo& info : language_table()) languages.push_back(to_value(info));
    const json before = languages;
    // translate_json is run over the language list for every language, and it must change nothing.
    core::translate_json(language, languages);
    EXPECT_EQ(languages, before) << "language names stay in their own language";
  }
}

}  // namespace
}  // namespace zuvo::app
