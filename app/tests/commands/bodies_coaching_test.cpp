// The coaching and day commands through the whole dispatch, against the fake shell: no
// display, no camera; "measuring" is the running flag set by the test.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>

#include "app_state.h"
#include "commands/bodies_coaching.h"
#include "commands/day_export.h"
#include "support/command_runner.h"
#include "support/fake_shell.h"
#include "support/session_fixture.h"
#include "support/test_state.h"
#include "zuvo/core/translation.h"
#include "zuvo/runtime/clock.h"

namespace zuvo::app {
namespace {

using nlohmann::json;

// Each test gets its own data folder, an in-memory day store shared with the session, and
// main-thread work that is held until drained.
class CoachingCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state is made for English, and then its runtime is replaced so that the session saves
    // its days into files_.
    state_ = testing::make_test_state(data_.path(), core::Language::en);
    // Day files in memory, so a test can make removing one fail.
    state_->runtime = std::make_shared<runtime::RuntimeShared>(
        data_.path(), testing::test_session(files_, core::Frequency::demo), runtime::BaselineMap{});
    shell_.register_state(state_);
    shell_.queue_main_work(true);  // posted work waits, as it would behind a running command
  }

  core::Session& session() { return state_->runtime->session; }
  void measuring(bool on) { state_->runtime->running = on; }
  // Runs the held main-thread work before looking, so a posted close_coach is counted.
  bool coach_closed() {
    shell_.drain_main();
    const auto calls = shell_.calls();
    return std::find(calls.begin(), calls.end(), "close_coach") != calls.end();
  }

  testing::TempFolder data_;
  std::shared_ptr<testing::DayFilesInMemory> files_ = std::make_shared<testing::DayFilesInMemory>();
  testing::FakeShell shell_;
  std::shared_ptr<AppState> state_;
  testing::CommandRunner run_{shell_};
};

// calibrate answers false, with no calibration and the panel left alone, when not measuring or
// while a routine runs. Otherwise it starts a calibration, or keeps the one already running, and
// answers true.
TEST_F(CoachingCommands, CalibrateAnswersWhetherACalibrationNowRuns) {
  EXPECT_EQ(run_.value("calibrate"), false) << "not measuring";
  EXPECT_FALSE(session().calibration);
  EXPECT_FALSE(coach_closed());

  measuring(true);
  // The calibration must drop this pending invitation.
  session().pending = core::pending_invite(core::rotation_invite(core::RoutineId::face), 0);
  EXPECT_EQ(run_.value("calibrate"), true);
  ASSERT_TRUE(session().calibration);
  EXPECT_FALSE(session().pending) << "the invitation is dropped";
  EXPECT_TRUE(coach_closed());

  // Copied so that the second call can be checked not to restart the phase.
  const core::Calibration before = *session().calibration;
  shell_.clear();
  EXPECT_EQ(run_.value("calibrate"), true) << "a running calibration goes on";
  EXPECT_EQ(session().calibration->phaseStart, before.phaseStart);
  EXPECT_TRUE(coach_closed());

  // calibrate_cancel answers null whether or not a calibration was running.
  EXPECT_EQ(run_.value("calibrate_cancel"), nullptr);
  EXPECT_FALSE(session().calibration);
  EXPECT_EQ(run_.value("calibrate_cancel"), nullptr) << "nothing to cancel";

  core::start_routine(session(), core::RoutineId::eyes);
  shell_.clear();
  EXPECT_EQ(run_.value("calibrate"), false) << "a routine runs";
  EXPECT_FALSE(session().calibration);
  EXPECT_FALSE(coach_closed());
}

// Without measuring, exercise_start answers null and changes nothing. While measuring, it cancels
// a calibration, marks the exercise as in the app and closes the panel.
TEST_F(CoachingCommands, ExerciseStartRunsOnlyWhileMeasuring) {
  EXPECT_EQ(run_.value("exercise_start", {{"routine", "neck"}}), nullptr);
  EXPECT_FALSE(session().routine);
  EXPECT_FALSE(state_->exercise_in_app);

  measuring(true);
  ASSERT_TRUE(core::start_calibration(session(), runtime::monotonic_ms()));
  // The routine may also be given as an object whose single key names it, with a null value.
  const json started = run_.value("exercise_start", {{"routine", {{"circle", nullptr}}}});
  EXPECT_EQ(started["routine"], "circle");
  EXPECT_EQ(started["routineTitle"], core::translate(core::Language::en, core::routine_of(core::RoutineId::circle).title))
      << "translated";
  EXPECT_FALSE(session().calibration) << "the calibration is cancelled";
  EXPECT_TRUE(state_->exercise_in_app);
  EXPECT_TRUE(coach_closed());

  EXPECT_EQ(run_.value("exercise_cancel"), nullptr);
  EXPECT_FALSE(session().routine);
  // Cancelling the routine does not clear exercise_in_app.
  EXPECT_TRUE(state_->exercise_in_app) << "left as it was";
  EXPECT_EQ(run_.value("exercise_cancel"), nullptr) << "nothing to cancel";
}

// The second accept finds nothing pending and answers null.
TEST_F(CoachingCommands, InviteAcceptTakesThePendingInvitationOnce) {
  state_->exercise_in_app = true;
  session().pending = core::pending_invite(core::rotation_invite(core::RoutineId::eyes), 0);
  const json first = run_.value("invite_accept");
  EXPECT_EQ(first["routine"], "eyes");
  EXPECT_FALSE(state_->exercise_in_app);
  EXPECT_EQ(run_.value("invite_accept"), nullptr);
  EXPECT_FALSE(state_->exercise_in_app);
}

TEST_F(CoachingCommands, InviteSnoozeHoldsTheSchedulerOffOnlyWithAnInvitation) {
  EXPECT_EQ(run_.value("invite_snooze"), nullptr);
  EXPECT_FALSE(session().scheduler.holdOff) << "nothing pending, nothing held off";

  session().pending = core::pending_invite(core::rotation_invite(core::RoutineId::face), 0);
  // The wall clock is read on both sides of the command, so the hold-off can be bounded without
  // knowing its exact moment.
  const std::int64_t before = runtime::wall_clock_ms();
  EXPECT_EQ(run_.value("invite_snooze"), nullptr);
  const std::int64_t after = runtime::wall_clock_ms();
  EXPECT_FALSE(session().pending);
  ASSERT_TRUE(session().scheduler.holdOff);
  EXPECT_GE(*session().scheduler.holdOff, before + 20'000) << "demo holds off 20 s";
  EXPECT_LE(*session().scheduler.holdOff, after + 20'000);
  // Snoozing sends no event to the pages.
  EXPECT_TRUE(shell_.events().empty());
}

// On frame time the analysis thread ticks the session with the frames' times, which fall
// behind the process clocks on a slow machine: a command that read the process clocks would
// start a calibration that the frames never reach, or hold invitations off for ever.
TEST_F(CoachingCommands, CommandsTimeTheSessionWithTheStatesClock) {
  // The frame clock becomes the state's clock, and is advanced five times before its readings are
  // taken.
  state_->frame_clock = std::make_shared<runtime::FrameClock>(100.0);
  state_->clock = runtime::run_clock_of(state_->frame_clock);
  for (int i = 0; i < 5; ++i) state_->frame_clock->advance();
  const double frame_now_ms = state_->frame_clock->now_ms();
  const std::int64_t frame_wall_ms = state_->frame_clock->wall_ms();

  measuring(true);
  EXPECT_EQ(run_.value("calibrate"), true);
  ASSERT_TRUE(session().calibration);
  EXPECT_EQ(session().calibration->phaseStart, frame_now_ms);
  EXPECT_EQ(run_.value("calibrate_cancel"), nullptr);

  session().pending = core::pending_invite(core::rotation_invite(core::RoutineId::face), 0);
  EXPECT_EQ(run_.value("invite_snooze"), nullptr);
  ASSERT_TRUE(session().scheduler.holdOff);
  // The equality is exact: the hold-off is the frame wall time plus the demo's 20 s.
  EXPECT_EQ(*session().scheduler.holdOff, frame_wall_ms + 20'000) << "demo holds off 20 s of frame time";
}

TEST_F(CoachingCommands, CoachStateAndViewsAreTranslatedPayloads) {
  session().pending = core::pending_invite(core::nudge_invite(core::NudgeId::furrow), 0);
  const json coach = run_.value("coach_state");
  EXPECT_EQ(coach["invite"]["nudge"], "furrow");
  EXPECT_EQ(coach["invite"]["title"], core::translate(core::Language::en, core::nudge_invite(core::NudgeId::furrow).title));
  // In this setup the coach reports a smile target of 0.35.
  EXPECT_DOUBLE_EQ(coach["smileWanted"].get<double>(), 0.35);
  EXPECT_TRUE(coach["habit"].contains("streak"));

  session().timeline.log_nudge(runtime::wall_clock_ms(), core::NudgeId::tooClose);
  // The unknown extra argument is ignored.
  const json recent = run_.value("views", {{"range", "recent"}, {"extra", 1}});
  // The recent view has 60 buckets of 10 s each, 600 s in all. It lists the one logged nudge with
  // its translated title.
  ASSERT_EQ(recent["buckets"].size(), 60u);
  EXPECT_EQ(recent["buckets"][0]["stepMs"], 10'000);
  ASSERT_EQ(recent["nudgeLog"].size(), 1u);
  EXPECT_EQ(recent["nudgeLog"][0]["title"], core::translate(core::Language::en, "画面に近づいています"));
  const json day = run_.value("views", {{"range", "day"}});
  EXPECT_TRUE(day["buckets"].empty()) << "no minute recorded today";
}

TEST_F(CoachingCommands, ExportWritesTodayToDownloadsOrSaysWhyNot) {
  testing::TempFolder downloads;
  shell_.downloads = downloads.path();
  session().timeline.log_nudge(runtime::wall_clock_ms(), core::NudgeId::posture);
  const json name = run_.value("export_day");
  ASSERT_TRUE(name.is_string());
  const std::string file = name;
  EXPECT_TRUE(file.starts_with("zuvo-") && file.ends_with(".json")) << file;
  std::ifstream in(downloads.path() / file);
  std::stringstream text;
  text << in.rdbuf();
  const json written = json::parse(text.str());
  // The file is named after the day that is read back from its own contents.
  EXPECT_EQ("zuvo-" + written["day"].get<std::string>() + ".json", file);
  EXPECT_EQ(written["nudges"][0]["id"], "posture");
  // The start of the text also shows that day is the first member.
  EXPECT_TRUE(text.str().starts_with("{\n  \"day\": ")) << "two-space indent";

  shell_.downloads.reset();
  // Without a downloads folder, the rejection is exactly the translated message, with no cause
  // after it.
  EXPECT_EQ(run_.rejection("export_day"), core::translate(core::Language::en, kNoDownloadsFolder));

  // A plain file in place of the folder makes the write fail. The rejection then starts with the
  // translated prefix and adds the cause.
  std::ofstream(downloads.path() / "plain-file") << "x";
  shell_.downloads = downloads.path() / "plain-file";
  const std::string failed = run_.rejection("export_day");
  const std::string prefix = core::translate(core::Language::en, kExportFailed);
  EXPECT_TRUE(failed.starts_with(prefix)) << failed;
  EXPECT_GT(failed.size(), prefix.size()) << "the cause follows";
}

// clear_day empties the record in memory and sends day-cleared with a null payload every time. It
// does so even for an empty day, and even when removing the file fails, in which case it also
// rejects the command.
TEST_F(CoachingCommands, ClearDayEmptiesTodayAndTellsThePagesEvenWhenTheFileStays) {
  const std::int64_t now = runtime::wall_clock_ms();
  session().timeline.log_nudge(now, core::NudgeId::noSmile);
  session().timeline.save_day();
  ASSERT_EQ(files_->files.size(), 1u);

  EXPECT_EQ(run_.value("clear_day"), nullptr);
  EXPECT_TRUE(files_->files.empty());
  EXPECT_TRUE(session().timeline.day_data().nudges.empty());
  EXPECT_EQ(shell_.events_named("day-cleared").size(), 1u);
  EXPECT_TRUE(shell_.events_named("day-cleared")[0].payload.is_null());

  EXPECT_EQ(run_.value("clear_day"), nullptr) << "an empty day clears too";
  EXPECT_EQ(shell_.events_named("day-cleared").size(), 2u);

  session().timeline.log_nudge(now, core::NudgeId::noSmile);
  session().timeline.save_day();
  // From here the in-memory store refuses every removal.
  files_->fail_removes = true;
  EXPECT_EQ(run_.rejection("clear_day"), core::translate(core::Language::en, kDayFileNotRemoved));
  EXPECT_TRUE(session().timeline.day_data().nudges.empty()) << "the record in memory is empty anyway";
  EXPECT_EQ(files_->files.size(), 1u) << "the file stays";
  EXPECT_EQ(shell_.events_named("day-cleared").size(), 3u);
}

// A missing or wrongly typed argument, or an unknown or miscased routine, is rejected with a fixed
// untranslated text, and the session's routine stays unset.
TEST_F(CoachingCommands, BadArgumentsAreRejectedUntranslatedBeforeAnyBodyRuns) {
  const struct {
    const char* command;
    json args;
    const char* rejection_start;
  } cases[] = {
      {"views", json::object(), "command views missing required key range"},
      {"views", {{"range", 5}}, "invalid args `range` for command `views`: "},
      {"exercise_start", json::object(), "command exercise_start missing required key routine"},
      {"exercise_start", {{"routine", "Face"}}, "invalid args `routine` for command `exercise_start`: "},
      {"exercise_start", {{"routine", "stretch"}}, "invalid args `routine` for command `exercise_start`: "},
      {"exercise_start", {{"routine", {{"face", 1}}}}, "invalid args `routine` for command `exercise_start`: "},
  };
  // Measuring is on, so exercise_start would run if its arguments passed.
  measuring(true);
  for (const auto& c : cases) {
    EXPECT_TRUE(run_.rejection(c.command, c.args).starts_with(c.rejection_start)) << c.command << " " << c.args;
  }
  EXPECT_FALSE(session().routine);
}

}  // namespace
}  // namespace zuvo::app
