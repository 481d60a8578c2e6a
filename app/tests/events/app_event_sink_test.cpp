// The shell's event sink through the fake desktop: what reaches the pages, the tray, the coach
// panel and the notifications for each runtime event.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "events/app_event_sink.h"
#include "support/fake_shell.h"
#include "support/test_state.h"
#include "tray/tray_face.h"
#include "zuvo/core/translation.h"

namespace zuvo::app {
namespace {

using core::Language;
using testing::FakeShell;

// The same prefix key as in the routing tests, so the sink's stop message can be built from it.
constexpr const char* kDisconnected = "カメラとの接続が切れました。つなぎ直してから、もう一度開始してください: ";

// Each test gets a state whose data lives in a temporary folder and whose language is English, a
// fake shell that records what reaches the desktop, and a sink writing to both.
class EventSink : public ::testing::Test {
 protected:
  // The order matters: the state must exist before the shell registers it and before the sink is
  // built from the shell and the state.
  void SetUp() override {
    state_ = testing::make_test_state(data_.path(), Language::en);
    shell_.register_state(state_);
    sink_ = std::make_shared<AppEventSink>(shell_, state_);
  }
  // Settings are written under settings_lock, the lock that sits beside them in AppState.
  void set_notify(bool notify) {
    std::lock_guard lock(state_->settings_lock);
    state_->settings.notify = notify;
  }
  // The expected English text of a key, so the tests hold no translated wording.
  std::string en(const char* text) { return core::translate(Language::en, text); }

  // Declared first, so it is destroyed last, after the state and the sink that use its path.
  testing::TempFolder data_;
  FakeShell shell_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<AppEventSink> sink_;
};

TEST_F(EventSink, ForwardsEveryEventTranslatedExceptMeshAndPerf) {
  sink_->emit(runtime::MeshEvent{.seq = 3, .points = std::vector<runtime::MeshPoint>{{0.5, 0.25}}});
  sink_->emit(runtime::PerfEvent{.infer_ms = 11.5, .fps = 15});
  sink_->emit(runtime::StoppedEvent{.message = std::string(kDisconnected) + "映像を読み解けません: bad marker"});
  core::ExerciseState exercise;
  exercise.routineTitle = "首すじストレッチ";
  sink_->emit(core::SessionEvent(exercise));

  // Four events arrive in emit order. mesh and perf are checked by their compact text, with keys
  // sorted and infer_ms named inferMs; the others are checked by their parsed payload.
  const auto events = shell_.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "mesh");
  EXPECT_EQ(events[0].text, R"({"points":[[0.5,0.25]],"seq":3})");
  EXPECT_EQ(events[1].name, "perf");
  EXPECT_EQ(events[1].text, R"({"fps":15,"inferMs":11.5})");
  EXPECT_EQ(events[2].payload["message"], en(kDisconnected) + en("映像を読み解けません: ") + "bad marker");
  EXPECT_EQ(events[3].name, "session");
  EXPECT_EQ(events[3].payload["routineTitle"], en("首すじストレッチ"));
  // Guards against a title with no English entry, which would let the check above pass without any
  // translation.
  EXPECT_NE(en("首すじストレッチ"), "首すじストレッチ");
}

TEST_F(EventSink, StartedAndStoppedRelabelTheTrayAndStoppedClosesTheCoachPanel) {
  // The run flag is set before each event because the toggle label follows it: running gives "Stop
  // measuring", and stopped gives "Start measuring".
  state_->runtime->running = true;
  sink_->emit(runtime::StartedEvent{.note = "選んだカメラ"});
  ASSERT_EQ(shell_.tray_labels().size(), 1u);
  EXPECT_EQ(shell_.tray_labels().back().toggle, "Stop measuring");
  EXPECT_EQ(shell_.events_named("started").front().payload["note"], en("選んだカメラ"));
  // Started must not close the coach panel; the call list may also be empty.
  EXPECT_TRUE(shell_.calls().empty() || shell_.calls().back() != "close_coach");

  state_->runtime->running = false;
  sink_->emit(runtime::StoppedEvent{});
  ASSERT_EQ(shell_.tray_labels().size(), 2u);
  EXPECT_EQ(shell_.tray_labels().back().toggle, "Start measuring");
  EXPECT_EQ(shell_.tray_labels().back().quit, "Quit");
  EXPECT_EQ(shell_.calls().back(), "close_coach");
  // The labels are set before the pages hear of the change.
  EXPECT_EQ(shell_.events().back().name, "stopped");
}

struct InviteCase {
  const char* label;
  bool notify;
  bool notified;
};

TEST_F(EventSink, AnInvitationOpensThePanelWithoutFocusAndNotifiesOnlyWhenAsked) {
  const core::InviteEvent invite{.invite = {.routine = core::RoutineId::posture,
                                            .title = "画面に近づいています",
                                            .body = "体を起こして、頭を元の位置に戻しましょう。20 秒ほどです。"}};
  const std::vector<InviteCase> cases = {
      {"notify on", true, true},
      {"notify off", false, false},
  };
  for (const auto& c : cases) {
    // Cleared per case, so each case sees only its own calls, notifications and events.
    shell_.clear();
    set_notify(c.notify);
    sink_->emit(core::SessionEvent(invite));
    // The panel opens with focus=0, so the invitation takes no focus, and no other call is made.
    EXPECT_EQ(shell_.calls(), std::vector<std::string>{"open_coach focus=0"}) << c.label;
    const auto shown = shell_.notifications();
    ASSERT_EQ(shown.size(), c.notified ? 1u : 0u) << c.label;
    if (c.notified) {
      EXPECT_EQ(shown[0].title, en("画面に近づいています"));
      EXPECT_EQ(shown[0].body, en("体を起こして、頭を元の位置に戻しましょう。20 秒ほどです。"));
      EXPECT_NE(shown[0].title, "画面に近づいています");
    }
    ASSERT_EQ(shell_.events().size(), 1u) << c.label;
  }
}

TEST_F(EventSink, TheNotificationIsShownOnTheMainThreadNotOnTheCallingOne) {
  set_notify(true);
  // Main-thread work is held in the fake shell until drain_main, so a notification present before
  // the drain would have come from the calling thread.
  shell_.queue_main_work(true);
  sink_->emit(core::SessionEvent(core::InviteEvent{.invite = {.title = "T", .body = "B"}}));
  EXPECT_TRUE(shell_.notifications().empty());
  shell_.drain_main();
  EXPECT_EQ(shell_.notifications().size(), 1u);
}

TEST_F(EventSink, OnlyAnAcceptedInvitationEndsTheInAppExercise) {
  // Each pair is an event and whether exercise_in_app stays set after it; only the accepted close
  // clears the flag.
  const std::vector<std::pair<core::SessionEvent, bool>> cases = {
      {core::InviteClosedEvent{.reason = core::InviteEnd::accepted}, false},
      {core::InviteClosedEvent{.reason = core::InviteEnd::snoozed}, true},
      {core::InviteClosedEvent{.reason = core::InviteEnd::expired}, true},
      {core::ExerciseCancelledEvent{}, true},
      {core::ExerciseDoneEvent{}, true},
  };
  for (const auto& [event, still_in_app] : cases) {
    // The flag is reset to true before every event, so each case is judged alone.
    state_->exercise_in_app = true;
    sink_->emit(event);
    EXPECT_EQ(state_->exercise_in_app.load(), still_in_app) << core::session_event_type(event);
  }
}

TEST_F(EventSink, MovesTheTrayFaceWithTheRunAndItsReadouts) {
  // A tray that never takes an image: only the face's state matters here.
  TrayIconHost host{.run_on_main = [](std::function<void()>) { return false; },
                    .set_icon = [](const std::string&) {},
                    .icon_size = [] { return 16u; },
                    .now_ms = [] { return 0.0; }};
  std::shared_ptr<TrayFace> face = TrayFace::spawn(true, 16, host, data_.path(), 4242);
  state_->tray_face = face;
  // Reads the face's mode from its state snapshot after each event.
  auto mode = [&] { return face->state()->snapshot().mode; };

  sink_->emit(runtime::StartedEvent{});
  EXPECT_EQ(mode(), TrayFaceMode::starting);
  core::Live tense;
  tense.present = true;
  tense.faceState = core::FaceState::tense;
  tense.tone = core::Tone::strain;
  // A tense face with strain tone moves the face to face mode with preset 3 and strain tone, the
  // same mapping parse_live_face shows.
  sink_->emit(core::SessionEvent(tense));
  EXPECT_EQ(mode(), TrayFaceMode::face);
  EXPECT_EQ(face->state()->snapshot().preset, 3);
  EXPECT_EQ(face->state()->snapshot().tone, FaceTone::strain);
  // A readout with no face present drops back to the starting mode.
  sink_->emit(core::SessionEvent(core::Live{}));
  EXPECT_EQ(mode(), TrayFaceMode::starting);
  // A mesh event leaves the face's mode unchanged.
  sink_->emit(runtime::MeshEvent{.seq = 2, .points = std::nullopt});
  EXPECT_EQ(mode(), TrayFaceMode::starting);
  sink_->emit(runtime::StoppedEvent{});
  EXPECT_EQ(mode(), TrayFaceMode::idle);
  // Drops the state's reference to the face before the fixture tears down.
  state_->tray_face.reset();
}

TEST_F(EventSink, DropsEverythingOnceTheAppIsShuttingDown) {
  // With shutting_down set, every event is dropped, even an invitation with notify on, so nothing
  // at all reaches the shell.
  state_->shutting_down = true;
  set_notify(true);
  for (const runtime::RunEvent& event :
       {runtime::RunEvent(runtime::StartedEvent{}), runtime::RunEvent(runtime::StoppedEvent{}),
        runtime::RunEvent(runtime::MeshEvent{}), runtime::RunEvent(runtime::PerfEvent{}),
        runtime::RunEvent(core::SessionEvent(core::InviteEvent{.invite = {.title = "T", .body = "B"}}))}) {
    sink_->emit(event);
  }
  EXPECT_TRUE(shell_.events().empty());
  EXPECT_TRUE(shell_.tray_labels().empty());
  EXPECT_TRUE(shell_.calls().empty());
  EXPECT_TRUE(shell_.notifications().empty());
}

}  // namespace
}  // namespace zuvo::app
