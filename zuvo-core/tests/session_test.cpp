#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_day_clock.h"
#include "support/fake_day_store.h"
#include "zuvo/core/day_file.h"
#include "zuvo/core/day_views.h"
#include "zuvo/core/session.h"
#include "zuvo/testing/temp_folder.h"

namespace zuvo::core {
namespace {

using testing::FakeDayFiles;
using testing::FakeDayStore;
using testing::fixed_clock;
using testing::utc_ms;

const std::int64_t kDay = utc_ms(2026, 12, 15);
const std::int64_t k0905 = kDay + 545 * kMsPerMinute;  // 09:05 at UTC+00:00
constexpr RoutineId kAllGoals[] = {RoutineId::face, RoutineId::eyes};

Observation face(double smile = 0, double furrow = 0) {
  Observation o;
  o.signals.smile = smile;
  o.signals.furrow = furrow;
  return o;
}

Observation head(double distance, double pitch, double roll, double yaw, double drop) {
  Observation o;
  o.distance = distance;
  o.pitch = pitch;
  o.roll = roll;
  o.yaw = yaw;
  o.drop = drop;
  return o;
}

Baseline upright_baseline() {
  Baseline b;
  b.distance = 50;
  b.pitch = 0;
  b.roll = 0;
  b.yaw = 0;
  b.drop = 0;
  b.frames = 100;
  b.at = 1;
  b.range = Range{0.8, 0.5, 0.6, 0.5};
  return b;
}

std::vector<std::string> types_of(const std::vector<SessionEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.emplace_back(session_event_type(e));
  return out;
}

template <typename T>
std::vector<T> all_of(const std::vector<std::vector<SessionEvent>>& ticks) {
  std::vector<T> out;
  for (const auto& tick : ticks) {
    for (const auto& e : tick) {
      if (const T* v = std::get_if<T>(&e)) out.push_back(*v);
    }
  }
  return out;
}

// Drives one session with frames at a steady step; monotonic and wall time move together.
class Driver {
 public:
  Driver(Session& session, std::int64_t wall, double now = 1000) : session_(session), now_(now), wall_(wall) {}

  // One frame `step_ms` after the previous one (the first one at the starting time).
  std::vector<SessionEvent>& frame(const std::optional<Observation>& obs, double step_ms = 1000.0 / 30) {
    if (started_) {
      now_ += step_ms;
      wall_ = wall_start_ + static_cast<std::int64_t>(std::floor(now_ - now_start_));
    } else {
      started_ = true;
      now_start_ = now_;
      wall_start_ = wall_;
    }
    ticks.push_back(session_tick(session_, now_, wall_, obs));
    return ticks.back();
  }
  void frames(int n, const std::optional<Observation>& obs, double step_ms = 1000.0 / 30) {
    for (int i = 0; i < n; ++i) frame(obs, step_ms);
  }
  // Frames until the wall clock reaches `until` (exclusive).
  void frames_until(std::int64_t until, const std::optional<Observation>& obs, double step_ms = 1000.0 / 30) {
    while (!started_ || wall_ + static_cast<std::int64_t>(step_ms) < until) frame(obs, step_ms);
  }
  double now() const { return now_; }
  std::int64_t wall() const { return wall_; }

  std::vector<std::vector<SessionEvent>> ticks;

 private:
  Session& session_;
  bool started_ = false;
  double now_;
  double now_start_ = 0;
  std::int64_t wall_;
  std::int64_t wall_start_ = 0;
};

class SessionTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeDayFiles> files_ = std::make_shared<FakeDayFiles>();

  Session make(Frequency frequency = Frequency::low, std::optional<Baseline> baseline = std::nullopt,
               std::uint32_t fps = 30) {
    return session_new(frequency, kAllGoals, ScoreThresholds{}, fps, std::move(baseline),
                       std::make_unique<FakeDayStore>(files_), fixed_clock(0));
  }
};

// ------------------------------------------------------------ live and second

TEST_F(SessionTest, EveryFrameIsLiveAndTheFirstFrameOfASecondReportsThePreviousOne) {
  Session s = make();
  session_begin(s, std::nullopt);
  Driver d(s, k0905 + 500);
  // First tick: dt 0, only starts a second.
  EXPECT_EQ(types_of(d.frame(face(0.5))), std::vector<std::string>{"live"});
  d.frames_until(k0905 + 1000, face(0.5));
  const auto& tick = d.frame(face(0.5));
  ASSERT_EQ(types_of(tick), (std::vector<std::string>{"live", "second"}));
  const auto& second = std::get<SecondEvent>(tick[1]);
  EXPECT_EQ(second.sample.t, k0905);
  EXPECT_EQ(second.sample.frames, 16u);
  EXPECT_TRUE(second.sample.present);
  EXPECT_NEAR(second.sample.smile, 0.5, 1e-12);
  EXPECT_EQ(second.status, session_status(s));

  const Live& live = std::get<Live>(tick[0]);
  EXPECT_TRUE(live.present);
  EXPECT_EQ(live.rel->smile, 0.5) << "without a baseline rel is the observed value";
  EXPECT_EQ(live.closeness, 1.0);
  EXPECT_FALSE(live.posture.has_value());
  EXPECT_EQ(live.faceState, FaceState::smile) << "0.5 is above the default smile gate 0.24";
  EXPECT_EQ(live.tone, Tone::smile);

  EXPECT_EQ(std::get<Live>(d.frame(std::nullopt)[0]), Live{}) << "a frame without a face";
}

TEST_F(SessionTest, RelativeValuesAndPostureFollowTheBaseline) {
  Baseline base = upright_baseline();
  base.signals.smile = 0.2;
  base.signals.furrow = 0.3;
  Session s = make(Frequency::low, base);
  session_begin(s, base);
  Observation obs = head(40, 10, -2, 5, 1);
  obs.signals.smile = 0.5;
  obs.signals.furrow = std::nan("");
  obs.signals.blink = -0.1;
  const Live live = std::get<Live>(session_tick(s, 0, k0905, obs)[0]);
  EXPECT_NEAR(live.rel->smile, 0.3, 1e-12);
  EXPECT_EQ(live.rel->furrow, 0.0) << "a NaN difference becomes 0";
  EXPECT_EQ(live.rel->blink, 0.0);
  EXPECT_EQ(live.raw->smile, 0.5);
  EXPECT_NEAR(live.closeness, 1.25, 1e-12);
  EXPECT_EQ(live.pitch, 10.0);
  EXPECT_EQ(live.roll, -2.0);
  ASSERT_TRUE(live.posture.has_value());
  // lean (1.25 − 1) ÷ 0.3 = 0.833 beats down 10 ÷ 25 = 0.4.
  EXPECT_NEAR(live.posture->score, 1 - 0.25 / 0.3, 1e-12);
  EXPECT_EQ(live.posture->issue, PostureIssue::lean);
}

TEST_F(SessionTest, PostureTakesTheLargestDeviationAndNamesItFrom035) {
  struct {
    const char* name;
    Observation obs;
    std::optional<double> score;
    std::optional<PostureIssue> issue;
  } cases[] = {
      {"lean and turn equal: lean", head(25, 0, 0, 60, 0), 0.0, PostureIssue::lean},
      {"tilt of exactly 0.35", head(50, 0, 7, 0, 0), 0.65, PostureIssue::tilt},
      {"small deviations: no issue", head(50, 5, 0, 0, 0), 0.8, std::nullopt},
      {"up", head(50, -30, 0, 0, 0), 0.0, PostureIssue::up},
      {"drop", head(50, 0, 0, 0, 4), 0.5, PostureIssue::drop},
      {"no head values: no posture", face(), std::nullopt, std::nullopt},
      {"distance 0: no lean", head(0, 0, 0, 0, 0), 1.0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = make(Frequency::low, upright_baseline());
    const Live live = std::get<Live>(session_tick(s, 0, k0905, c.obs)[0]);
    ASSERT_EQ(live.posture.has_value(), c.score.has_value());
    if (!c.score) continue;
    EXPECT_NEAR(live.posture->score, *c.score, 1e-9);
    EXPECT_EQ(live.posture->issue, c.issue);
  }
}

// Blinks: frames every 100 ms; the observed blink value closes and reopens the eye.
std::uint32_t blinks_in(const std::vector<double>& blink_values) {
  auto files = std::make_shared<FakeDayFiles>();
  Session s = session_new(Frequency::low, kAllGoals, ScoreThresholds{}, 5, std::nullopt, nullptr, fixed_clock(0));
  std::uint32_t blinks = 0;
  double now = 0;
  for (double b : blink_values) {
    Observation o = face();
    o.signals.blink = b;
    for (const auto& e : session_tick(s, now, k0905 + static_cast<std::int64_t>(now), o)) {
      if (const auto* sec = std::get_if<SecondEvent>(&e)) blinks += sec->sample.blinks;
    }
    now += 100;
  }
  for (const auto& e : session_finish(s)) blinks += std::get<SecondEvent>(e).sample.blinks;
  return blinks;
}

std::vector<double> closure(int closed_frames, double closed_value = 0.9) {
  std::vector<double> v(5, 0.05);
  v.insert(v.end(), closed_frames, closed_value);
  v.insert(v.end(), 5, 0.05);
  return v;
}

TEST(SessionBlinks, CountsShortClosuresOnlyAtAnyRate) {
  EXPECT_EQ(blinks_in(closure(2)), 1u) << "200 ms closed, counted even at 5 fps";
  EXPECT_EQ(blinks_in(closure(6)), 1u) << "600 ms is still a blink";
  EXPECT_EQ(blinks_in(closure(7)), 0u) << "700 ms is not";
  EXPECT_EQ(blinks_in(closure(52)), 0u) << "beyond 5 s the tracker restarts";
  EXPECT_EQ(blinks_in(closure(2, 0.3)), 0u) << "0.3 never starts a closure";
  std::vector<double> with_nan = closure(2);
  with_nan.insert(with_nan.begin() + 2, std::nan(""));
  const std::vector<double> again = closure(2);
  with_nan.insert(with_nan.end(), again.begin(), again.end());
  EXPECT_EQ(blinks_in(with_nan), 2u) << "a NaN value does not spoil later blinks";
}

TEST_F(SessionTest, StrainToneNeedsThreeSecondsOfATenseFaceWithABaseline) {
  Session s = make(Frequency::low, upright_baseline());
  Driver d(s, k0905);
  Observation tense = head(50, 0, 0, 0, 0);
  tense.signals.frown = 0.4;  // mouthEase 1 − 0.4 ÷ 0.5 = 0.2, below 0.6
  d.frames(80, tense, 25);   // 79 steps of 25 ms: 1,975 ms
  EXPECT_EQ(std::get<Live>(d.ticks.back()[0]).tone, Tone::plain);
  d.frames(41, tense, 25);  // 3,000 ms
  EXPECT_EQ(std::get<Live>(d.ticks.back()[0]).tone, Tone::strain);
  // Relaxed: the flagged timer falls by the step and lets go 600 ms below 3,000.
  d.frames(23, head(50, 0, 0, 0, 0), 25);
  EXPECT_EQ(std::get<Live>(d.ticks.back()[0]).tone, Tone::strain);
  d.frames(2, head(50, 0, 0, 0, 0), 25);
  EXPECT_EQ(std::get<Live>(d.ticks.back()[0]).tone, Tone::plain);

  Session bare = make();
  Driver open(bare, k0905);
  Observation jaw = face();
  jaw.signals.jawOpen = 0.25;
  open.frames(201, jaw, 25);
  EXPECT_EQ(std::get<Live>(open.ticks.back()[0]).tone, Tone::strain) << "5 s of an open jaw, even without a baseline";

  // Without a baseline the ease scores never raise the ease timer.
  Session unmeasured = make();
  Driver frowning(unmeasured, k0905);
  Observation frown = face();
  frown.signals.frown = 0.9;
  frowning.frames(201, frown, 25);
  EXPECT_EQ(std::get<Live>(frowning.ticks.back()[0]).tone, Tone::plain);
  EXPECT_EQ(unmeasured.easeTimer.timeMs, 0.0);
}

// ------------------------------------------------------------ calibration

TEST_F(SessionTest, CalibrationRunsItsFivePhasesAndAdoptsTheBaseline) {
  Session s = make();
  session_begin(s, std::nullopt);
  Driver d(s, k0905, 10'000);
  ASSERT_TRUE(start_calibration(s, d.now()));
  // Neutral 5 s; then each expression shown for its 3 s.
  Observation neutral = head(60, 1, 2, 3, 0);
  neutral.signals = Signals{0.1, 0.05, 0.1, 0.05, 0, 0, 0.1};
  auto pose = [&](double Signals::*field, double value) {
    Observation o = neutral;
    o.signals.*field = value;
    return o;
  };
  d.frames_until(k0905 + 5000, neutral);
  d.frames_until(k0905 + 8000, pose(&Signals::smile, 0.9));
  d.frames_until(k0905 + 11'000, pose(&Signals::furrow, 0.7));
  d.frames_until(k0905 + 14'000, pose(&Signals::squint, 0.2));  // moves 0.1 only: weak
  d.frames_until(k0905 + 17'000, pose(&Signals::frown, 0.55));
  // Each phase starts with the first frame after the previous one ended.
  d.frames(10, neutral);

  const auto progress = all_of<CalibrationPhaseProgress>(d.ticks);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().phase, CalibrationPhase::neutral);
  EXPECT_NEAR(progress.front().totalRemainingMs, 17'000, 1e-9);
  std::vector<CalibrationPhase> phases;
  for (const auto& p : progress) {
    if (phases.empty() || phases.back() != p.phase) phases.push_back(p.phase);
  }
  EXPECT_EQ(phases, (std::vector<CalibrationPhase>{CalibrationPhase::neutral, CalibrationPhase::smile,
                                                   CalibrationPhase::furrow, CalibrationPhase::squint,
                                                   CalibrationPhase::frown}));

  const auto done = all_of<CalibrationDoneEvent>(d.ticks);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].weak, std::vector<CalibrationPhase>{CalibrationPhase::squint});
  const Baseline& b = done[0].baseline;
  EXPECT_EQ(b.signals, neutral.signals);
  EXPECT_EQ(b.distance, 60.0);
  EXPECT_EQ(b.yaw, 3.0);
  ASSERT_TRUE(b.range.has_value());
  // 80th percentile minus the neutral value (tolerance: one subtraction).
  EXPECT_NEAR(b.range->smile, 0.8, 1e-12);
  EXPECT_NEAR(b.range->furrow, 0.65, 1e-12);
  EXPECT_EQ(b.range->squint, 0.6);
  EXPECT_NEAR(b.range->frown, 0.5, 1e-12);
  EXPECT_EQ(s.baseline, b) << "the new baseline is in use at once";
  EXPECT_NEAR(s.gates.smile, 0.3 * 0.8, 1e-12);
  EXPECT_NEAR(s.gates.furrow, 0.3 * 0.65, 1e-12);
  EXPECT_FALSE(s.calibration.has_value());

  // The done event closes the tick's calibration events, after live; no invite during it.
  for (const auto& tick : d.ticks) {
    const auto types = types_of(tick);
    EXPECT_EQ(types.front(), "live");
    EXPECT_EQ(std::count(types.begin(), types.end(), "invite"), 0);
  }
  const Live after = std::get<Live>(d.ticks.back()[0]);
  EXPECT_NEAR(after.rel->smile, 0.0, 1e-12);
  EXPECT_EQ(after.closeness, 1.0);
  EXPECT_EQ(after.pitch, 0.0);
}

TEST_F(SessionTest, CalibrationFailsWithTooFewFacesInTheNeutralPhase) {
  Session s = make();
  Driver d(s, k0905);
  ASSERT_TRUE(start_calibration(s, d.now()));
  d.frames(19, face(), 100);
  d.frames_until(k0905 + 5200, std::nullopt, 100);
  const auto failed = all_of<CalibrationFailedEvent>(d.ticks);
  EXPECT_EQ(failed.size(), 1u);
  EXPECT_FALSE(s.calibration.has_value());
  EXPECT_FALSE(s.baseline.has_value());
}

TEST_F(SessionTest, CalibrationCommandsKeepTheActivitiesApart) {
  Session s = make();
  EXPECT_TRUE(start_calibration(s, 0));
  EXPECT_TRUE(start_calibration(s, 5000));
  EXPECT_EQ(s.calibration->phaseStart, 0) << "a running calibration goes on";
  start_routine(s, RoutineId::eyes);
  EXPECT_FALSE(s.calibration.has_value()) << "a routine cancels the calibration";
  EXPECT_FALSE(start_calibration(s, 6000));
  EXPECT_FALSE(s.calibration.has_value());
  cancel_routine(s);
  EXPECT_FALSE(exercise_status(s).has_value());
  EXPECT_TRUE(start_calibration(s, 7000));
  cancel_calibration(s);
  EXPECT_FALSE(s.calibration.has_value());
}

// ------------------------------------------------------------ invitations

// Demo frequency at 10 fps configured (no low-blink judgement), 30 fps fed: the
// invitation on schedule comes with the 45th present idle second.
class InvitationTest : public SessionTest {
 protected:
  Session s_ = session_new(Frequency::demo, kAllGoals, ScoreThresholds{}, 10, std::nullopt,
                           std::make_unique<FakeDayStore>(files_), fixed_clock(0));
  Driver d_{s_, k0905, 1000};

  // Runs neutral frames until the invite event; returns the tick that carried it.
  std::vector<SessionEvent> run_to_invite() {
    for (int i = 0; i < 30 * 60; ++i) {
      const auto& tick = d_.frame(face());
      if (std::any_of(tick.begin(), tick.end(), [](const auto& e) { return std::holds_alternative<InviteEvent>(e); })) {
        return tick;
      }
    }
    return {};
  }
};

TEST_F(InvitationTest, AnInvitationOnScheduleComesBetweenLiveAndSecond) {
  const auto tick = run_to_invite();
  ASSERT_EQ(types_of(tick), (std::vector<std::string>{"live", "invite", "second"}));
  const auto& invite = std::get<InviteEvent>(tick[1]);
  const auto& second = std::get<SecondEvent>(tick[2]);
  EXPECT_EQ(invite.t, second.sample.t);
  EXPECT_EQ(invite.t, k0905 + 44'000) << "the 45th second";
  EXPECT_EQ(invite.invite.routine, RoutineId::face);
  EXPECT_FALSE(invite.invite.nudge.has_value());
  ASSERT_TRUE(s_.pending.has_value());
  EXPECT_EQ(s_.pending->invite, invite.invite);
}

TEST_F(InvitationTest, AHeldSmileAcceptsOnTheFourthFrame) {
  ASSERT_FALSE(run_to_invite().empty());
  d_.frame(face(0.5), 300);
  d_.frame(face(0.5), 300);
  d_.frame(face(0.2), 300);  // below 0.35: the hold restarts
  d_.frame(std::nullopt, 300);  // no face: the hold stays
  d_.frame(face(0.5), 300);
  d_.frame(face(0.5), 300);
  d_.frame(face(0.5), 300);
  EXPECT_TRUE(s_.pending.has_value());
  const auto& tick = d_.frame(face(0.5), 300);
  ASSERT_GE(tick.size(), 3u);
  EXPECT_EQ(types_of(tick)[0], "inviteClosed");
  EXPECT_EQ(std::get<InviteClosedEvent>(tick[0]).reason, InviteEnd::accepted);
  EXPECT_EQ(std::get<ExerciseState>(tick[1]).routine, RoutineId::face);
  EXPECT_EQ(std::get<ExerciseState>(tick[1]).index, 0u);
  EXPECT_EQ(types_of(tick)[2], "live");
  EXPECT_EQ(std::get<Live>(tick[2]).tone, Tone::plain) << "a routine runs now";
  EXPECT_FALSE(s_.pending.has_value());
  EXPECT_TRUE(s_.routine.has_value());
}

TEST_F(InvitationTest, AnUnansweredInvitationExpiresFirstInItsTickAndHoldsOff) {
  ASSERT_FALSE(run_to_invite().empty());
  const double issued = s_.pending->issuedAt;
  while (d_.now() + 1000.0 / 30 < issued + 25'000) {
    const auto& tick = d_.frame(face());
    ASSERT_NE(types_of(tick)[0], "inviteClosed");
  }
  const auto& tick = d_.frame(face());
  ASSERT_EQ(types_of(tick)[0], "inviteClosed");
  EXPECT_EQ(std::get<InviteClosedEvent>(tick[0]).reason, InviteEnd::expired);
  EXPECT_EQ(types_of(tick)[1], "live");
  EXPECT_EQ(s_.scheduler.holdOff, d_.wall() + 20'000);
  d_.frames(30 * 19, face());
  EXPECT_TRUE(all_of<InviteEvent>(d_.ticks).size() == 1) << "no invitation during the hold-off";
}

TEST_F(InvitationTest, SnoozeAndAcceptByCommandSendNoEvent) {
  EXPECT_FALSE(snooze_invitation(s_, k0905));
  EXPECT_FALSE(s_.scheduler.holdOff.has_value()) << "nothing pending: scheduler untouched";
  EXPECT_FALSE(accept_invitation(s_).has_value());
  ASSERT_FALSE(run_to_invite().empty());
  EXPECT_TRUE(snooze_invitation(s_, 5000));
  EXPECT_EQ(s_.scheduler.holdOff, 25'000);
  EXPECT_FALSE(s_.pending.has_value());
}

TEST_F(InvitationTest, AFiredNudgeIsLoggedAndInvitesAtOnce) {
  Observation furrowed = face(0, 0.5);
  for (int i = 0; i < 30 * 30 && !s_.pending; ++i) d_.frame(furrowed);
  ASSERT_TRUE(s_.pending.has_value());
  EXPECT_EQ(s_.pending->invite.nudge, NudgeId::furrow);
  const auto log = nudge_log_today(s_.timeline, d_.wall());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].second, NudgeId::furrow);
  const auto invites = all_of<InviteEvent>(d_.ticks);
  ASSERT_EQ(invites.size(), 1u);
  EXPECT_EQ(log[0].first, invites[0].t) << "logged with the t of the sample that fired it";
  const auto saved = parse_day_file(files_->files["2026-12-15"]);
  ASSERT_TRUE(saved.has_value()) << "a logged nudge is saved at once";
  EXPECT_EQ(saved->nudges, (std::vector<NudgeLog>{{invites[0].t, NudgeId::furrow}}));
  EXPECT_EQ(session_status(s_).firedCount, 1u);
}

// ------------------------------------------------------------ routines

TEST_F(SessionTest, ARoutineRunsToExerciseDoneAndIsLogged) {
  // Yesterday had a routine too: the streak is 2.
  files_->files["2026-12-14"] = write_day_file(DayData{{}, {}, {ExerciseLog{1, 2, RoutineId::neck}}});
  Session s = make();
  Driver d(s, k0905);
  start_routine(s, RoutineId::face);
  // Every step ends once held, or after twice its hold time and 3 s more.
  Observation pose = face(0.9);
  pose.signals.browUp = 0.9;
  pose.signals.jawOpen = 0.9;
  for (int i = 0; i < 30 * 60 && s.routine; ++i) d.frame(pose);
  ASSERT_FALSE(s.routine.has_value());
  const auto& tick = d.ticks.back();
  ASSERT_EQ(types_of(tick)[0], "exerciseDone");
  const auto done = std::get<ExerciseDoneEvent>(tick[0]);
  EXPECT_EQ(done.routine, RoutineId::face);
  EXPECT_GT(done.elapsedMs, 10'000);
  EXPECT_EQ(done.today, 1u);
  EXPECT_EQ(done.streak, 2u);
  EXPECT_EQ(types_of(tick)[1], "live");
  EXPECT_EQ(all_of<ExerciseState>(d.ticks).size(), d.ticks.size() - 1) << "an exercise event on every other frame";

  const auto saved = parse_day_file(files_->files["2026-12-15"]);
  ASSERT_TRUE(saved.has_value()) << "a finished routine is saved at once";
  EXPECT_EQ(saved->exercises,
            (std::vector<ExerciseLog>{{d.wall(), round_elapsed_ms(done.elapsedMs), RoutineId::face}}));
  EXPECT_FALSE(s.scheduler.holdOff.has_value());
  EXPECT_EQ(s.scheduler.gapCounter, 0u);
}

TEST_F(SessionTest, EightSecondsWithoutAFaceCancelARoutine) {
  Session s = make();
  Driver d(s, k0905);
  start_routine(s, RoutineId::neck);
  d.frame(face());
  d.frames(5, std::nullopt, 1500);  // each counts at most 1,000 ms
  d.frame(face(), 100);             // a face resets the count
  d.frames(7, std::nullopt, 1000);
  EXPECT_TRUE(s.routine.has_value());
  const auto& tick = d.frame(std::nullopt, 1000);
  EXPECT_EQ(types_of(tick)[0], "exerciseCancelled");
  EXPECT_EQ(types_of(tick)[1], "live");
  EXPECT_FALSE(s.routine.has_value());
  EXPECT_EQ(s.scheduler.holdOff, d.wall() + 3'600'000) << "held off like a snooze (low frequency)";
  EXPECT_TRUE(parse_day_file(files_->files["2026-12-15"]).value_or(DayData{}).exercises.empty());
}

// ------------------------------------------------------------ the day

TEST_F(SessionTest, TheDayFileHoldsExactlyWhatWasMeasured) {
  Session s = make(Frequency::low, upright_baseline());
  session_begin(s, upright_baseline());
  Driver d(s, k0905);
  Observation close_smile = head(40, 0, 0, 0, 0);  // closeness 1.25, posture off (lean)
  close_smile.signals.smile = 0.5;
  d.frames_until(k0905 + 10'000, close_smile);
  d.frames_until(k0905 + 60'000, head(50, 0, 0, 0, 0));
  EXPECT_EQ(files_->saves, 0);
  d.frames_until(k0905 + 61'000, std::nullopt);
  d.frame(std::nullopt);  // closes the first second of 09:06
  ASSERT_EQ(files_->saves, 1);
  const std::string t0 = std::to_string(k0905);
  const std::string t1 = std::to_string(k0905 + 60'000);
  EXPECT_EQ(files_->files["2026-12-15"],
            "{\"minutes\":{\"545\":{\"t\":" + t0 +
                ",\"stepMs\":60000,\"present\":60,\"smile\":10,\"furrow\":0,\"close\":10,\"blinks\":0,\"posture\":60,"
                "\"postureOff\":10},\"546\":{\"t\":" + t1 +
                ",\"stepMs\":60000,\"present\":0,\"smile\":0,\"furrow\":0,\"close\":0,\"blinks\":0,\"posture\":0,"
                "\"postureOff\":0}},\"nudges\":[],\"exercises\":[]}");

  // The views of the same day.
  const Summary summary = day_summary(s.timeline, d.wall());
  EXPECT_EQ(summary.presentSec, 60u);
  EXPECT_NEAR(summary.smileRatio.value(), 10.0 / 60, 1e-12);
  EXPECT_NEAR(summary.postureRatio.value(), 50.0 / 60, 1e-12);
  EXPECT_EQ(summary.blinkPerMin, 0.0);
  const auto bins = day_buckets(s.timeline, d.wall(), 5);
  ASSERT_EQ(bins.size(), 1u);
  EXPECT_EQ(bins[0].t, k0905);
  EXPECT_NEAR(bins[0].presentRatio, 60.0 / 300, 1e-12);
  const auto recent = recent_buckets(s.timeline, d.wall(), 60);
  EXPECT_EQ(recent[53].t, k0905);
  EXPECT_EQ(recent[53].smileRatio, 1.0);
  EXPECT_EQ(recent[54].smileRatio, 0.0);
  EXPECT_EQ(exercise_streak(s.timeline, d.wall()), 0u);

  // The end of the run writes the unfinished second too.
  const auto finish = session_finish(s);
  ASSERT_EQ(types_of(finish), std::vector<std::string>{"second"});
  EXPECT_EQ(files_->saves, 2);
  EXPECT_TRUE(session_finish(s).empty()) << "nothing pending the second time";
  EXPECT_EQ(files_->saves, 2) << "nothing new to write";
}

TEST_F(SessionTest, FinishSavesTheDayEvenWithoutASecondToReport) {
  Session s = make();
  Driver d(s, k0905);
  files_->fail_saves = true;
  d.frames_until(k0905 + 2000, face());
  ASSERT_EQ(types_of(session_finish(s)), std::vector<std::string>{"second"});
  EXPECT_TRUE(s.timeline.dirty()) << "the save failed";
  files_->fail_saves = false;
  EXPECT_TRUE(session_finish(s).empty());
  EXPECT_FALSE(s.timeline.dirty());
  const auto saved = parse_day_file(files_->files["2026-12-15"]);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->minutes.at(545).present, 3u);
}

TEST(SessionOnDisk, KeepsADamagedFileAsBadAndWritesTheDayDurably) {
  namespace fs = std::filesystem;
  const zuvo::testing::TempFolder folder;
  const fs::path days = folder.path() / "days";
  fs::create_directories(days);
  {
    std::ofstream(days / "2026-12-15.json") << "{\"minutes\":{\"5\":3.5}}";
  }
  Session s = session_new(Frequency::low, kAllGoals, ScoreThresholds{}, 30, std::nullopt,
                          std::make_unique<FileDayStore>(days), fixed_clock(0));
  Driver d(s, k0905 + 58'000);
  d.frames_until(k0905 + 61'000, face(0.5));
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(days / "2026-12-15.json.bad"), "{\"minutes\":{\"5\":3.5}}");
  const std::string t0 = std::to_string(k0905);
  const std::string t1 = std::to_string(k0905 + 60'000);
  EXPECT_EQ(read(days / "2026-12-15.json"),
            "{\"minutes\":{\"545\":{\"t\":" + t0 +
                ",\"stepMs\":60000,\"present\":2,\"smile\":2,\"furrow\":0,\"close\":0,\"blinks\":0,\"posture\":0,"
                "\"postureOff\":0},\"546\":{\"t\":" + t1 +
                ",\"stepMs\":60000,\"present\":1,\"smile\":1,\"furrow\":0,\"close\":0,\"blinks\":0,\"posture\":0,"
                "\"postureOff\":0}},\"nudges\":[],\"exercises\":[]}");
  EXPECT_FALSE(fs::exists(days / "2026-12-15.json.tmp"));
  EXPECT_TRUE(s.timeline.clear_today(d.wall()));
  EXPECT_FALSE(fs::exists(days / "2026-12-15.json"));
  EXPECT_TRUE(fs::exists(days / "2026-12-15.json.bad")) << "clearing the day keeps what was set aside";
}

TEST_F(SessionTest, MidnightMovesTheRecordToTheNewDay) {
  Session s = make();
  const std::int64_t midnight = utc_ms(2026, 12, 16);
  Driver d(s, midnight - 3000);
  d.frames_until(midnight + 2000, face(0.5));
  const auto old_day = parse_day_file(files_->files["2026-12-15"]);
  ASSERT_TRUE(old_day.has_value());
  EXPECT_EQ(old_day->minutes.at(1439).present, 3u);
  const auto new_day = parse_day_file(files_->files["2026-12-16"]);
  ASSERT_TRUE(new_day.has_value()) << "the changed minute saves the new day at once";
  EXPECT_EQ(new_day->minutes.at(0).t, midnight);
  EXPECT_EQ(*s.timeline.day_key(), "2026-12-16");
}

TEST_F(SessionTest, ADamagedDayFileIsKeptAsideAndClearingTheDayReportsFailure) {
  files_->files["2026-12-15"] = "{\"minutes\":{\"5\":{\"t\":1}}";
  Session s = make();
  Driver d(s, k0905);
  d.frames_until(k0905 + 3000, face());
  session_finish(s);
  EXPECT_EQ(files_->set_aside["2026-12-15"], "{\"minutes\":{\"5\":{\"t\":1}}");
  ASSERT_TRUE(parse_day_file(files_->files["2026-12-15"]).has_value());

  files_->fail_removes = true;
  EXPECT_FALSE(s.timeline.clear_today(d.wall()));
  files_->fail_removes = false;
  EXPECT_TRUE(s.timeline.clear_today(d.wall()));
  EXPECT_FALSE(files_->files.contains("2026-12-15"));
  EXPECT_EQ(day_summary(s.timeline, d.wall()), Summary{});
}

TEST_F(SessionTest, ReconfigureKeepsTheActivitiesAndClearsTheHoldOff) {
  Session s = make(Frequency::demo);
  start_routine(s, RoutineId::voice);
  s.scheduler.holdOff = 123;
  ScoreThresholds t;
  t.smile = 0.5;
  session_reconfigure(s, Frequency::high, kAllGoals, t, 10);
  EXPECT_TRUE(s.routine.has_value());
  EXPECT_FALSE(s.scheduler.holdOff.has_value());
  EXPECT_NEAR(s.gates.smile, 0.4, 1e-12);
  EXPECT_FALSE(s.detector.blinkCounting);
  EXPECT_EQ(next_invite_seconds(s), 1800u);
}

}  // namespace
}  // namespace zuvo::core
