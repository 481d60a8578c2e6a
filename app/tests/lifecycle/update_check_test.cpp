// The forced update against the fake shell: what happens, in which order, once and only
// once, and what is left out while the application exits.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>

#include "app_state.h"
#include "commands/measuring.h"
#include "lifecycle/update_check.h"
#include "support/command_runner.h"
#include "support/fake_shell.h"
#include "support/test_state.h"
#include "zuvo/core/translation.h"

namespace zuvo::app {
namespace {

using nlohmann::json;

// Fixture: an English test state using four grey frames as its camera source, registered with the
// fake shell; run_ sends commands through that same shell.
class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = testing::make_test_state(data_.path(), core::Language::en);
    testing::write_grey_frames(data_.path() / "frames", 4);
    state_->fake_frames_dir = data_.path() / "frames";
    shell_.register_state(state_);
  }
  // Stops any run a test started, so no run thread outlives the fixture's state.
  void TearDown() override { stop_measuring_body(*state_); }

  // Keeps the recorded calls that start with any wanted name, in call order; the loop does not
  // break, so a call matching two prefixes is listed twice.
  std::vector<std::string> calls_among(std::initializer_list<std::string_view> wanted) {
    std::vector<std::string> found;
    for (const std::string& call : shell_.calls()) {
      for (const std::string_view name : wanted) {
        if (call.starts_with(name)) found.push_back(call);
      }
    }
    return found;
  }

  const core::Requirements required_{.min_version = {2, 0, 0}, .store_url = "https://apps.microsoft.com/detail/x"};
  testing::TempFolder data_;
  testing::FakeShell shell_;
  std::shared_ptr<AppState> state_;
  testing::CommandRunner run_{shell_};
};

TEST_F(UpdateCheck, StopsTheRunClosesThePanelsBlocksTheTrayAndTellsThePages) {
  start_measuring_body(shell_, *state_);
  ASSERT_TRUE(shell_.wait_for_events("started", 1));
  shell_.clear();

  // The run stops synchronously: running is already false on return. With the run's own session,
  // mesh and perf events set aside, just "stopped" (null message) then "update-required" remain.
  // The tray toggle label becomes the English translation of the update-required text.
  on_update_required(shell_, *state_, required_);
  EXPECT_FALSE(state_->runtime->running.load());
  std::vector<testing::EmittedEvent> events;
  for (const auto& event : shell_.events()) {
    if (event.name != "session" && event.name != "mesh" && event.name != "perf") events.push_back(event);
  }
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "stopped");
  EXPECT_TRUE(events[0].payload["message"].is_null());
  EXPECT_EQ(events[1].name, "update-required");
  EXPECT_EQ(events[1].payload, json::parse(R"({"minimumVersion":"2.0.0","currentVersion":"1.0.0",
      "storeName":"Microsoft Store","canOpenStore":true})"));
  // The run's "stopped" closes the coach panel first, then the update closes both panels.
  EXPECT_EQ(calls_among({"close_coach", "close_settings", "toggle_enabled", "present_main"}),
            (std::vector<std::string>{"close_coach", "close_coach", "close_settings", "toggle_enabled 0",
                                      "present_main"}));
  ASSERT_FALSE(shell_.tray_labels().empty());
  EXPECT_EQ(shell_.tray_labels().back().toggle, core::translate(core::Language::en, "アップデートが必要です"));

  // After the switch, the snapshot carries the update view. start_measuring answers null and
  // starts nothing, and the main window is brought forward instead.
  EXPECT_EQ(run_.value("snapshot")["update"]["minimumVersion"], "2.0.0");
  shell_.clear();
  EXPECT_EQ(run_.value("start_measuring"), nullptr);
  EXPECT_FALSE(state_->runtime->running.load()) << "no new run";
  EXPECT_TRUE(shell_.wait_for_call("present_main"));

  shell_.clear();
  // A second requirement, even a higher one, is ignored: no events, and the stored view keeps
  // 2.0.0.
  on_update_required(shell_, *state_, core::Requirements{.min_version = {3}, .store_url = std::nullopt});
  EXPECT_TRUE(shell_.events().empty()) << "entered once";
  EXPECT_EQ(build_update_view(*state_)->minimumVersion, "2.0.0");
}

// While shutting down, the update is still recorded and the panels close. The pages get no event,
// the tray labels stay untouched, the toggle is not disabled and the main window is not presented.
TEST_F(UpdateCheck, WhileExitingOnlyTheRunStopsAndThePanelsClose) {
  state_->shutting_down = true;
  on_update_required(shell_, *state_, required_);
  EXPECT_TRUE(update_required(*state_));
  EXPECT_TRUE(shell_.events_named("update-required").empty());
  EXPECT_TRUE(shell_.tray_labels().empty());
  EXPECT_EQ(calls_among({"close_coach", "close_settings", "toggle_enabled", "present_main"}),
            (std::vector<std::string>{"close_coach", "close_settings"}));
}

// The pause between two checks is six hours: a test that sees these pauses return has seen
// the requests end them. A request is never lost, and each one ends one pause.
TEST_F(UpdateCheck, ARecheckEndsThePauseWhetherAskedBeforeOrDuringIt) {
  // A recheck asked before the pause starts makes the pause return true, and the flag is cleared.
  recheck_requirements_now(*state_);
  EXPECT_TRUE(pause_requirements_checks(*state_, std::chrono::hours(6)));
  EXPECT_FALSE(state_->recheck);

  // This request may land before or during the pause; either way the pause must end true with the
  // flag cleared.
  std::thread asker([this] { recheck_requirements_now(*state_); });
  EXPECT_TRUE(pause_requirements_checks(*state_, std::chrono::hours(6)));
  asker.join();
  EXPECT_FALSE(state_->recheck);
}

// Before any update is required there is no view, and open_store refuses without opening any
// address.
TEST_F(UpdateCheck, NoViewBeforeAnUpdateIsRequired) {
  EXPECT_FALSE(build_update_view(*state_));
  EXPECT_FALSE(open_store(shell_, *state_));
  EXPECT_TRUE(shell_.opened_urls().empty());
}

}  // namespace
}  // namespace zuvo::app
