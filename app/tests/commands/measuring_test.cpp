// Starting and stopping real measuring runs from recorded frames, with the events reaching
// the pages through the fake shell.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>

#include "commands/measuring.h"
#include "events/app_event_sink.h"
#include "support/fake_shell.h"
#include "support/test_state.h"
#include "zuvo/core/translation.h"

namespace zuvo::app {
namespace {

using testing::FakeShell;

// Each test gets a fresh state in its own temporary folder, registered with the fake shell.
// TearDown stops whatever run a test left going, including after a failed assertion.
class Measuring : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = testing::make_test_state(data_.path());
    shell_.register_state(state_);
  }
  void TearDown() override { stop_measuring_body(*state_); }

  testing::TempFolder data_;
  FakeShell shell_;
  std::shared_ptr<AppState> state_;
};

TEST_F(Measuring, ARunFromRecordedFramesStartsForwardsItsEventsAndStops) {
  testing::write_grey_frames(data_.path() / "frames", 4);
  // With fake_frames_dir set, the run reads recorded frames from that folder, and the started
  // event names the source "sequence" with the folder in its label.
  state_->fake_frames_dir = data_.path() / "frames";
  start_measuring_body(shell_, *state_);
  // running is already set when start returns, before any event has been awaited.
  EXPECT_TRUE(state_->runtime->running.load());
  ASSERT_TRUE(shell_.wait_for_events("started", 1));
  ASSERT_TRUE(shell_.wait_for_events("session", 1));
  const auto started = shell_.events_named("started").front().payload;
  EXPECT_EQ(started["source"]["id"], "sequence");
  EXPECT_EQ(started["source"]["label"], "連続画像（" + (data_.path() / "frames").string() + "）");
  EXPECT_TRUE(started["note"].is_null());

  // A second start while the run goes starts nothing.
  start_measuring_body(shell_, *state_);
  // Stopping returns only once the run is down. running is false, exactly one stopped event with
  // no message has gone out, and it is the last event.
  stop_measuring_body(*state_);
  EXPECT_FALSE(state_->runtime->running.load());
  const auto stopped = shell_.events_named("stopped");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_TRUE(stopped.front().payload["message"].is_null());
  EXPECT_EQ(shell_.events_named("started").size(), 1u);
  EXPECT_EQ(shell_.events().back().name, "stopped");
}

TEST_F(Measuring, OnFrameTimeEveryRecordedFrameMovesTheClocksOnAndNothingElseDoes) {
  testing::write_grey_frames(data_.path() / "frames", 4);
  state_->fake_frames_dir = data_.path() / "frames";
  // Each frame handed over moves the frame clock on by one frame period, and the session clock
  // reads its time from that frame clock.
  state_->frame_clock = std::make_shared<runtime::FrameClock>(1000.0 / kRecordedFrameRate);
  state_->clock = runtime::run_clock_of(state_->frame_clock);
  const double start_ms = state_->clock.now_ms();
  start_measuring_body(shell_, *state_);
  // One session event per analysed frame at least; the rate cap (15 a second) lets every
  // other frame of 30 through, so a few events mean a few frames handed over.
  ASSERT_TRUE(shell_.wait_for_events("session", 3));
  stop_measuring_body(*state_);
  const std::uint64_t steps = state_->frame_clock->steps();
  EXPECT_GE(steps, 3u);
  // The clock has moved by exactly steps frame periods. If kRecordedFrameRate is 30, for example,
  // 6 steps put it 200 ms on.
  EXPECT_DOUBLE_EQ(state_->clock.now_ms(), start_ms + static_cast<double>(steps) * 1000.0 / kRecordedFrameRate);
  // Without a run the session's time stands still.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(state_->frame_clock->steps(), steps);
}

TEST_F(Measuring, ASourceThatCannotOpenEndsTheRunWithItsTextAndNoStarted) {
  // A folder that does not exist makes the source fail to open. The run ends with a stopped event
  // whose message mentions index.json, and no started event is sent.
  state_->fake_frames_dir = data_.path() / "no-such-folder";
  start_measuring_body(shell_, *state_);
  ASSERT_TRUE(shell_.wait_for_events("stopped", 1));
  const auto stopped = shell_.events_named("stopped").front().payload;
  ASSERT_TRUE(stopped["message"].is_string());
  EXPECT_NE(stopped["message"].get<std::string>().find("index.json"), std::string::npos);
  EXPECT_TRUE(shell_.events_named("started").empty());
  // The finished run's handle is joined by the next start, which then runs again.
  testing::write_grey_frames(data_.path() / "no-such-folder", 2);
  start_measuring_body(shell_, *state_);
  EXPECT_TRUE(shell_.wait_for_events("started", 1));
}

TEST_F(Measuring, NothingStartsWhileAnUpdateIsRequired) {
  testing::write_grey_frames(data_.path() / "frames", 2);
  state_->fake_frames_dir = data_.path() / "frames";
  // A minimum version of 9 is required here, so start only presents the main window. No run starts
  // and no runner is kept.
  state_->update_slot = core::Requirements{.min_version = {9}, .store_url = std::nullopt};
  start_measuring_body(shell_, *state_);
  EXPECT_FALSE(state_->runtime->running.load());
  EXPECT_FALSE(state_->runner_slot.has_value());
  EXPECT_EQ(shell_.calls(), std::vector<std::string>{"present_main"});
}

TEST_F(Measuring, TheSinkDropsEverythingOnceTheAppIsShuttingDown) {
  AppEventSink sink(shell_, state_);
  // Events go through until shutting_down is set and are dropped after that. The perf payload uses
  // the keys fps and inferMs.
  sink.emit(runtime::PerfEvent{.infer_ms = 1.5, .fps = 3});
  state_->shutting_down = true;
  sink.emit(runtime::StoppedEvent{});
  const auto events = shell_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events.front().name, "perf");
  EXPECT_EQ(events.front().payload, (nlohmann::json{{"fps", 3}, {"inferMs", 1.5}}));
}

TEST(FallbackCameraNote, NamesTheStoredLabelOrTheChosenCamera) {
  // An empty label is replaced by the generic camera text, and in English that text is translated.
  EXPECT_EQ(fallback_camera_note("Desk cam", core::Language::ja), "「Desk cam」が見つからないため、既定のカメラを使っています。");
  EXPECT_EQ(fallback_camera_note("", core::Language::ja), "「選んだカメラ」が見つからないため、既定のカメラを使っています。");
  const std::string english = fallback_camera_note("", core::Language::en);
  EXPECT_NE(english.find(core::translate(core::Language::en, "選んだカメラ")), std::string::npos) << english;
}

}  // namespace
}  // namespace zuvo::app
