// The environment as the program reads it at start-up.
#include "lifecycle/launch_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::app {
namespace {

// A stand-in environment: only the names in the map are set.
EnvironmentLookup environment(const std::map<std::string, std::string>& set) {
  // The lambda owns its copy of the map, so the c_str pointers it returns stay valid as long as
  // the lookup lives. An absent name gives nullptr, as an unset variable would.
  return [set](const char* name) -> const char* {
    const auto found = set.find(name);
    return found == set.end() ? nullptr : found->second.c_str();
  };
}

// An empty environment must leave every optional field empty and every switch false.
TEST(LaunchOptions, NothingSetAsksForNothing) {
  const LaunchOptions options = read_launch_options(environment({}));
  EXPECT_FALSE(options.data_dir || options.models_dir || options.fake_frames || options.locale || options.update_url ||
               options.switch_locale || options.quit_after_s || options.test_control);
  EXPECT_FALSE(options.frame_time || options.preview_force || options.start_hidden || options.open_settings ||
               options.press_settings_key || options.autostart || options.inspector);
}

// A switch is on whenever its variable is present. An empty value, "0" and a byte that is not
// UTF-8 all turn it on, so no value can switch it off.
TEST(LaunchOptions, SwitchesCountWhenPresentWhateverTheirValue) {
  struct Case {
    const char* name;
    // A pointer to a bool member, so one loop can check each switch field.
    bool LaunchOptions::*field;
  };
  const Case cases[] = {
      {"ZUVO_FRAME_TIME", &LaunchOptions::frame_time},       {"ZUVO_PREVIEW_FORCE", &LaunchOptions::preview_force},
      {"ZUVO_START_HIDDEN", &LaunchOptions::start_hidden},   {"ZUVO_OPEN_SETTINGS", &LaunchOptions::open_settings},
      {"ZUVO_PRESS_SETTINGS_KEY", &LaunchOptions::press_settings_key},
      {"ZUVO_AUTOSTART", &LaunchOptions::autostart},         {"ZUVO_INSPECT", &LaunchOptions::inspector},
  };
  for (const Case& c : cases) {
    // Each switch is tried with all three values in turn.
    for (const char* value : {"", "0", "\xff"}) {
      const LaunchOptions options = read_launch_options(environment({{c.name, value}}));
      EXPECT_TRUE(options.*c.field) << c.name << "=\"" << value << '"';
    }
  }
}

// Text variables are kept only when they are valid UTF-8. Empty text is kept, not dropped, because
// an empty models folder or update address has its own meaning. Folder variables are read as paths
// and keep their raw bytes.
TEST(LaunchOptions, TextsCountOnlyAsUtf8AndFoldersAsGiven) {
  const LaunchOptions text = read_launch_options(environment({{"ZUVO_LOCALE", "de"},
                                                              {"ZUVO_MODELS_DIR", ""},
                                                              {"ZUVO_UPDATE_URL", ""},
                                                              {"ZUVO_SWITCH_LOCALE", "fr"},
                                                              {"ZUVO_QUIT_AFTER", "+5"},
                                                              {"ZUVO_DATA_DIR", "/d\xff"},
                                                              {"ZUVO_FAKE_FRAMES", "/frames"},
                                                              {"ZUVO_TEST_CONTROL", "/run/control"}}));
  EXPECT_EQ(text.locale, "de");
  EXPECT_EQ(text.models_dir, "") << "an empty models folder is used as it is";
  EXPECT_EQ(text.update_url, "") << "an empty address switches the check off";
  EXPECT_EQ(text.switch_locale, "fr");
  EXPECT_EQ(text.quit_after_s, 5u);
  EXPECT_EQ(text.data_dir, "/d\xff") << "a folder name is the system's bytes, not text";
  EXPECT_EQ(text.fake_frames, std::filesystem::path("/frames"));
  EXPECT_EQ(text.test_control, std::filesystem::path("/run/control"));

  // Each value here is either not valid UTF-8, being a lone, stray or cut-off byte sequence, or,
  // for ZUVO_QUIT_AFTER, not a whole number. So none of these options is set.
  const LaunchOptions bad = read_launch_options(environment({{"ZUVO_LOCALE", "\xff"},
                                                             {"ZUVO_MODELS_DIR", "/m\xc3"},
                                                             {"ZUVO_UPDATE_URL", "\x80"},
                                                             {"ZUVO_SWITCH_LOCALE", "\xfe"},
                                                             {"ZUVO_QUIT_AFTER", "5s"}}));
  EXPECT_FALSE(bad.locale || bad.models_dir || bad.update_url || bad.switch_locale || bad.quit_after_s);
}

// Only ASCII digits with at most one leading '+' are accepted, and leading zeros are fine. The
// value may reach UINT64_MAX, but one more overflows and gives nullopt. Spaces, a bare sign, '-',
// fractions and units also give nullopt.
TEST(QuitAfter, TakesOnlyWholeSecondsWithAnOptionalPlus) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> seconds;
  };
  const std::vector<Case> cases = {
      {"5", 5},       {"+5", 5},         {"0", 0},        {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"", std::nullopt},   {"-", std::nullopt},  {"-1", std::nullopt}, {"5s", std::nullopt},
      {" 5", std::nullopt}, {"5 ", std::nullopt}, {"+", std::nullopt},  {"++5", std::nullopt},
      {"1.5", std::nullopt}, {"18446744073709551616", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const Case& test : cases) EXPECT_EQ(parse_quit_after(test.text), test.seconds) << '"' << test.text << '"';
}

}  // namespace
}  // namespace zuvo::app
