// Window visibility, the preview decision, the settings window under a required update,
// the coach panel's place and the tray labels.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <nlohmann/json.hpp>

#include "commands/bodies_shell.h"
#include "desktop/window_actions.h"
#include "support/fake_shell.h"
#include "support/test_state.h"
#include "zuvo/core/translation.h"

namespace zuvo::app {
namespace {

using testing::FakeShell;

// One placement case: the work area under the pointer, the primary monitor's, and the expected
// top-left corner of the coach panel.
struct PositionCase {
  const char* what;
  std::optional<MonitorArea> under_pointer;
  std::optional<MonitorArea> primary;
  CoachPosition expected;
};

// The panel's x is the chosen area's right edge less 336, and its y is the area's top plus 40. The
// area under the pointer wins over the primary. For the right-hand monitor, 1920+1280−336 = 2864.
// With no area known, the panel goes to (16, 40).
TEST(CoachPosition, SitsAtTheTopRightOfTheMonitorUnderThePointer) {
  const std::vector<PositionCase> cases = {
      {"one 1920 wide monitor", MonitorArea{0, 0, 1920, 1080}, MonitorArea{0, 0, 1920, 1080}, {1584, 40}},
      // GDK gives logical units: a 2880-pixel monitor at scale 1.5 is 1920 wide.
      {"scaled monitor", MonitorArea{0, 0, 1920, 1280}, std::nullopt, {1584, 40}},
      {"right-hand monitor under the pointer", MonitorArea{1920, 0, 1280, 1024}, MonitorArea{0, 0, 1920, 1080},
       {2864, 40}},
      {"monitor above the primary", MonitorArea{0, -900, 1440, 900}, MonitorArea{0, 0, 1920, 1080}, {1104, -860}},
      {"pointer unknown: primary", std::nullopt, MonitorArea{100, 50, 1280, 800}, {1044, 90}},
      {"nothing known", std::nullopt, std::nullopt, {16, 40}},
  };
  for (const PositionCase& test : cases) {
    EXPECT_EQ(coach_position(test.under_pointer, test.primary), test.expected) << test.what;
  }
}

// Each test gets a fresh data folder and an English state registered with the fake shell, which
// records every shell call.
class WindowActions : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = testing::make_test_state(data_.path(), core::Language::en);
    shell_.register_state(state_);
  }

  testing::TempFolder data_;
  FakeShell shell_;
  std::shared_ptr<AppState> state_;
};

struct PreviewCase {
  bool preview_setting;
  bool forced;
  bool shown;
  bool expected;
};

// Frames are kept only when the preview setting is on and the window is either shown or forced.
// The force flag alone never overrides a setting that is off.
TEST_F(WindowActions, PreviewFramesAreKeptOnlyWhenWantedAndSeen) {
  const std::vector<PreviewCase> cases = {
      {true, false, true, true},   {true, false, false, false}, {true, true, false, true},
      {false, true, true, false},  {false, false, true, false}, {true, true, true, true},
  };
  for (const PreviewCase& test : cases) {
    state_->settings.preview = test.preview_setting;
    state_->launch.preview_force = test.forced;  // ZUVO_PREVIEW_FORCE
    if (test.shown) {
      show_main_window(shell_, *state_);
    } else {
      hide_main_window(shell_, *state_);
    }
    EXPECT_EQ(state_->main_visible.load(), test.shown);
    EXPECT_EQ(state_->runtime->preview.load(), test.expected)
        << test.preview_setting << test.forced << test.shown;
  }
  // The first two cases show and then hide, so the recorded calls begin with a present and then a
  // hide.
  EXPECT_EQ(shell_.calls().front(), "present_main");
  EXPECT_EQ(shell_.calls()[1], "hide_main");
}

// The first call opens the window titled in English. Once an update is required, the second call
// brings the main window forward instead and marks it visible.
TEST_F(WindowActions, SettingsWindowIsTitledInTheLanguageAndRefusedWhileAnUpdateIsRequired) {
  open_settings_window_main(shell_, *state_);
  state_->update_slot = core::Requirements{.min_version = {2, 0, 0}, .store_url = std::nullopt};
  open_settings_window_main(shell_, *state_);
  EXPECT_EQ(shell_.calls(), (std::vector<std::string>{"open_settings Settings", "present_main"}));
  EXPECT_TRUE(state_->main_visible.load());
}

TEST_F(WindowActions, CommandsOpenTheSettingsWindowAndCloseTheCoachPanel) {
  CommandBodies bodies;
  add_shell_commands(bodies);
  std::atomic<int> replies{0};
  ASSERT_TRUE(invoke_command(shell_, bodies, "open_settings_window", nlohmann::json::object(),
                             [&](CommandReply reply) {
                               EXPECT_EQ(reply.text(), "null");
                               ++replies;
                             }));
  // Commands are answered through a callback and the shell work is waited for, not assumed to have
  // happened before `invoke_command` returns.
  EXPECT_TRUE(shell_.wait_for_call("open_settings Settings"));
  ASSERT_TRUE(invoke_command(shell_, bodies, "coach_close", nlohmann::json::object(),
                             [&](CommandReply reply) {
                               EXPECT_EQ(reply.text(), "null");
                               ++replies;
                             }));
  EXPECT_TRUE(shell_.wait_for_call("close_coach"));
}

struct LabelCase {
  core::Language language;
  bool running;
  bool update;
  TrayLabels expected;
};

// The second label shows start or stop according to the running flag, and a required update
// replaces it whatever the run state. The update slot is cleared each case so one case's update
// does not carry into the next.
TEST_F(WindowActions, TrayLabelsFollowTheRunTheUpdateAndTheLanguage) {
  const std::vector<LabelCase> cases = {
      {core::Language::ja, false, false, {"Zuvo を開く", "計測を開始", "設定…", "終了"}},
      {core::Language::ja, true, false, {"Zuvo を開く", "計測を停止", "設定…", "終了"}},
      {core::Language::ja, true, true, {"Zuvo を開く", "アップデートが必要です", "設定…", "終了"}},
      {core::Language::en, false, false,
       {core::translate(core::Language::en, "Zuvo を開く"), core::translate(core::Language::en, "計測を開始"),
        core::translate(core::Language::en, "設定…"), "Quit"}},
  };
  for (const LabelCase& test : cases) {
    state_->language = test.language;
    state_->runtime->running = test.running;
    state_->update_slot.reset();
    if (test.update) state_->update_slot = core::Requirements{};
    refresh_tray_labels(shell_, *state_);
    ASSERT_FALSE(shell_.tray_labels().empty());
    EXPECT_EQ(shell_.tray_labels().back(), test.expected);
  }
  // The English case would pass trivially if translation returned its input, so this checks that
  // it does not.
  EXPECT_NE(core::translate(core::Language::en, "計測を開始"), "計測を開始");
}

// Only a lower-case "http" or "https" scheme followed by a host is accepted. Other schemes, an
// upper-case scheme, a leading dash, a space, a newline or an empty string are all refused.
TEST(WebAddress, OnlyPlainHttpAndHttpsAddressesAreOpened) {
  struct Case {
    const char* address;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"https://doi.org/10.1000/xyz", true}, {"http://example.com/a?b=c#d", true},
      {"https://", false},                   {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},        {"HTTPS://example.com", false},
      {"-https://example.com", false},       {"https://example.com/a b", false},
      {"https://example.com/\n--help", false}, {"ftp://example.com", false},
      {"", false},
  };
  for (const Case& test : cases) EXPECT_EQ(is_web_address(test.address), test.accepted) << test.address;
}

}  // namespace
}  // namespace zuvo::app
