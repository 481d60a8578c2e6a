// Clicks on the tray menu's items through the fake desktop, with real runs of recorded frames.
#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

#include "commands/measuring.h"
#include "support/fake_shell.h"
#include "support/test_state.h"
#include "tray/tray_menu.h"

namespace zuvo::app {
namespace {

using core::Language;
using testing::FakeShell;

// Matching is exact: case and trailing spaces matter, and empty or unknown ids give none.
TEST(TrayMenuAction, MatchesTheItemIdsExactly) {
  const std::vector<std::pair<const char*, TrayMenuAction>> cases = {
      {"open", TrayMenuAction::open},     {"toggle", TrayMenuAction::toggle}, {"settings", TrayMenuAction::settings},
      {"quit", TrayMenuAction::quit},     {"Quit", TrayMenuAction::none},     {"quit ", TrayMenuAction::none},
      {"", TrayMenuAction::none},         {"main", TrayMenuAction::none},
  };
  for (const auto& [id, action] : cases) EXPECT_EQ(tray_menu_action(id), action) << id;
}

class TrayMenuClicks : public ::testing::Test {
 protected:
  // State in English, with three grey recorded frames set as the fake frames folder, so a toggled
  // run measures real frames. The state is registered with the fake shell before any click.
  void SetUp() override {
    state_ = testing::make_test_state(data_.path(), Language::en);
    testing::write_grey_frames(data_.path() / "frames", 3);
    state_->fake_frames_dir = data_.path() / "frames";
    shell_.register_state(state_);
  }
  // Stops any run still going, so its work does not outlive the fixture's state and folder.
  void TearDown() override { stop_measuring_body(*state_); }

  // The toggle label of each tray label update the shell received, in order, so a test can check
  // the label's history and not only its last value.
  std::vector<std::string> toggle_labels() const {
    std::vector<std::string> toggles;
    for (const TrayLabels& labels : shell_.tray_labels()) toggles.push_back(labels.toggle);
    return toggles;
  }

  testing::TempFolder data_;
  FakeShell shell_;
  std::shared_ptr<AppState> state_;
};

TEST_F(TrayMenuClicks, ToggleStartsAndStopsARunAndTheLabelFollows) {
  // The first toggle starts a run. The label flips to the stop text only once the run has started.
  on_tray_menu_event(shell_, "toggle");
  ASSERT_TRUE(shell_.wait_for_events("started", 1));
  EXPECT_TRUE(state_->runtime->running.load());
  EXPECT_EQ(toggle_labels(), std::vector<std::string>{"Stop measuring"});

  // The second toggle stops the run. A plain stop carries a null message, the label history gains
  // the start text, and the coach window is closed.
  on_tray_menu_event(shell_, "toggle");
  ASSERT_TRUE(shell_.wait_for_events("stopped", 1));
  EXPECT_TRUE(shell_.events_named("stopped").front().payload["message"].is_null());
  EXPECT_EQ(toggle_labels(), (std::vector<std::string>{"Stop measuring", "Start measuring"}));
  EXPECT_TRUE(shell_.wait_for_call("close_coach"));

  // A third toggle starts again; the single stopped event shows the earlier stop was not delivered
  // twice.
  on_tray_menu_event(shell_, "toggle");
  ASSERT_TRUE(shell_.wait_for_events("started", 2));
  EXPECT_EQ(shell_.events_named("stopped").size(), 1u);
}

TEST_F(TrayMenuClicks, QuitWhileMeasuringDeliversStoppedBeforeAskingToExit) {
  on_tray_menu_event(shell_, "toggle");
  ASSERT_TRUE(shell_.wait_for_events("started", 1));
  // Quit during a run waits for the run to end and only then asks the shell for exit code 0.
  on_tray_menu_event(shell_, "quit");
  ASSERT_TRUE(shell_.wait_for_call("exit 0"));
  // The exit is asked for only after the run has ended, so "stopped" is already out.
  EXPECT_EQ(shell_.events_named("stopped").size(), 1u);
  EXPECT_FALSE(state_->runtime->running.load());
  EXPECT_EQ(shell_.exit_code(), 0);
}

TEST_F(TrayMenuClicks, QuitWithoutARunExitsAtOnce) {
  // With no run there is nothing to stop, so the exit comes without any event.
  on_tray_menu_event(shell_, "quit");
  ASSERT_TRUE(shell_.wait_for_call("exit 0"));
  EXPECT_TRUE(shell_.events().empty());
}

// open presents the main window and marks it visible; settings opens the settings window with its
// English title. An unknown id makes no call at all; clear() between clicks keeps each check to
// its own click.
TEST_F(TrayMenuClicks, OpenAndSettingsShowTheirWindows) {
  on_tray_menu_event(shell_, "open");
  EXPECT_EQ(shell_.calls(), std::vector<std::string>{"present_main"});
  EXPECT_TRUE(state_->main_visible.load());

  shell_.clear();
  on_tray_menu_event(shell_, "settings");
  EXPECT_EQ(shell_.calls(), std::vector<std::string>{"open_settings Settings"});

  shell_.clear();
  on_tray_menu_event(shell_, "other");
  EXPECT_TRUE(shell_.calls().empty());
}

TEST_F(TrayMenuClicks, ToggleWhileAnUpdateIsRequiredOnlyShowsTheMainWindow) {
  {
    // The update slot is set under its lock; a filled slot makes toggle only show the main window,
    // with no run started and no event sent.
    std::lock_guard lock(state_->update_slot_lock);
    state_->update_slot = core::Requirements{};
  }
  on_tray_menu_event(shell_, "toggle");
  ASSERT_TRUE(shell_.wait_for_call("present_main"));
  EXPECT_FALSE(state_->runtime->running.load());
  EXPECT_TRUE(shell_.events().empty());
}

}  // namespace
}  // namespace zuvo::app
