// The shell's event sink through the fake desktop: what reaches the pages, the tray, the coach
// panel and the notifications for each runtime event.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "support/fake_shell.h"
#include "support/test_state.h"
#include "zuvo/app/app_event_sink.h"
#include "zuvo/app/tray_face.h"
#include "zuvo/core/translation.h"

namespace zuvo::app {
namespace {

using core::Language;
using nlohmann::json;
using testing::FakeShell;

// The prefix of a disconnection message. The tests append a further phrase and a raw cause, to
// check that each part is translated on its own and that the cause is kept.
constexpr const char* kDisconnected = "カメラとの接続が切れました。つなぎ直してから、もう一度開始してください: ";

class EventSink : public ::testing::Test {
 protected:
  // The state is built for English and registered with the fake shell before the sink is made from
  // both.
  void SetUp() override {
    state_ = testing::make_test_state(data_.path(), Language::en);
    shell_.register_state(state_);
    sink_ = std::make_shared<AppEventSink>(shell_, state_);
  }
  void set_notify(bool notify) {
    std::lock_guard lock(state_->settings_lock);
    state_->settings.notify = notify;
  }
  // Expected texts come from the translation table, so the tests do not depend on the English
  // wording.
  std::string en(const char* text) { return core::translate(Language::en, text); }

  testing::TempFolder data_;
  FakeShell shell_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<AppEventSink> sink_;
};

TEST_F(EventSink, ForwardsEveryEventTranslatedExceptMeshAndPerf) {
  // Both payloads carry a translatable x. mesh and perf must arrive unchanged, while the x of
  // session is translated.
  const json mesh = {{"points", json::array({json::array({0.5, 0.25})})}, {"seq", 3}, {"x", "計測を開始"}};
  const json perf = {{"fps", 15}, {"inferMs", 11.5}, {"x", "計測を開始"}};
  sink_->emit("mesh", mesh);
  sink_->emit("perf", perf);
  sink_->emit("stopped", json{{"message", std::string(kDisconnected) + "映像を読み解けません: bad marker"}});
  sink_->emit("session", json{{"type", "second"}, {"x", "計測を開始"}});

  const auto events = shell_.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "mesh");
  EXPECT_EQ(events[0].payload, mesh);
  EXPECT_EQ(events[1].payload, perf);
  // The prefix and the phrase are translated separately, and the cause after them is left as it
  // is.
  EXPECT_EQ(events[2].payload["message"], en(kDisconnected) + en("映像を読み解けません: ") + "bad marker");
  EXPECT_EQ(events[3].payload["x"], "Start measuring");
}

// The toggle label follows the running flag set before each event: true gives "Stop measuring" and
// false gives "Start measuring".
TEST_F(EventSink, StartedAndStoppedRelabelTheTrayAndStoppedClosesTheCoachPanel) {
  state_->runtime->running = true;
  sink_->emit("started", json{{"baselineAt", nullptr}, {"note", "選んだカメラ"}, {"source", nullptr}});
  ASSERT_EQ(shell_.tray_labels().size(), 1u);
  EXPECT_EQ(shell_.tray_labels().back().toggle, "Stop measuring");
  EXPECT_EQ(shell_.events_named("started").front().payload["note"], en("選んだカメラ"));
  // Passes when no call was made, or when the last call is not close_coach.
  EXPECT_TRUE(shell_.calls().empty() || shell_.calls().back() != "close_coach");

  state_->runtime->running = false;
  sink_->emit("stopped", json{{"message", nullptr}});
  ASSERT_EQ(shell_.tray_labels().size(), 2u);
  EXPECT_EQ(shell_.tray_labels().back().toggle, "Start measuring");
  EXPECT_EQ(shell_.tray_labels().back().quit, "Quit");
  EXPECT_EQ(shell_.calls().back(), "close_coach");
  // The labels are set before the pages hear of the change.
  EXPECT_EQ(shell_.events().back().name, "stopped");
}

// One invitation case: the notify setting, the invite member (null for none), and whether a
// notification is expected.
struct InviteCase {
  const char* label;
  bool notify;
  json invite;
  bool notified;
};

TEST_F(EventSink, AnInvitationOpensThePanelWithoutFocusAndNotifiesOnlyWhenAskedWithTwoTexts) {
  const json full = {{"body", "体を起こして、頭を元の位置に戻しましょう。20 秒ほどです。"},
                     {"routine", "posture"},
                     {"title", "画面に近づいています"}};
  json no_body = full;
  no_body.erase("body");
  // The panel opens without focus in every case. A notification needs notify on and an invite with
  // both a title and a body.
  const std::vector<InviteCase> cases = {
      {"notify on", true, full, true},
      {"notify off", false, full, false},
      {"no body", true, no_body, false},
      {"no invite member", true, nullptr, false},
  };
  for (const auto& c : cases) {
    shell_.clear();
    set_notify(c.notify);
    json payload = {{"type", "invite"}};
    if (!c.invite.is_null()) payload["invite"] = c.invite;
    sink_->emit("session", payload);
    EXPECT_EQ(shell_.calls(), std::vector<std::string>{"open_coach focus=0"}) << c.label;
    const auto shown = shell_.notifications();
    ASSERT_EQ(shown.size(), c.notified ? 1u : 0u) << c.label;
    if (c.notified) {
      EXPECT_EQ(shown[0].title, en("画面に近づいています"));
      EXPECT_EQ(shown[0].body, en("体を起こして、頭を元の位置に戻しましょう。20 秒ほどです。"));
      // Checks that the notification's title is the translated text, not the Japanese source text.
      EXPECT_NE(shown[0].title, "画面に近づいています");
    }
    ASSERT_EQ(shell_.events().size(), 1u) << c.label;
  }
}

TEST_F(EventSink, TheNotificationIsShownOnTheMainThreadNotOnTheCallingOne) {
  set_notify(true);
  // Posted main-thread work is held until drain_main, so the notification can only appear after
  // that.
  shell_.queue_main_work(true);
  sink_->emit("session", json{{"type", "invite"}, {"invite", {{"title", "T"}, {"body", "B"}}}});
  EXPECT_TRUE(shell_.notifications().empty());
  shell_.drain_main();
  EXPECT_EQ(shell_.notifications().size(), 1u);
}

TEST_F(EventSink, OnlyAnAcceptedInvitationEndsTheInAppExercise) {
  // Only inviteClosed with reason accepted clears the flag. The same reason on another type, or no
  // reason at all, leaves it set.
  const std::vector<std::pair<json, bool>> cases = {
      {{{"type", "inviteClosed"}, {"reason", "accepted"}}, false},
      {{{"type", "inviteClosed"}, {"reason", "snoozed"}}, true},
      {{{"type", "inviteClosed"}, {"reason", "expired"}}, true},
      {{{"type", "exerciseCancelled"}, {"reason", "accepted"}}, false},
      {{{"type", "exerciseDone"}, {"reason", "accepted"}}, true},
      {{{"type", "inviteClosed"}}, true},
  };
  for (const auto& [payload, still_in_app] : cases) {
    state_->exercise_in_app = true;
    sink_->emit("session", payload);
    EXPECT_EQ(state_->exercise_in_app.load(), still_in_app) << payload.dump();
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
  auto mode = [&] { return face->state()->snapshot().mode; };

  sink_->emit("started", json{{"note", nullptr}});
  EXPECT_EQ(mode(), TrayFaceMode::starting);
  sink_->emit("session", json{{"type", "live"}, {"present", true}, {"faceState", "tense"}, {"tone", "strain"}});
  EXPECT_EQ(mode(), TrayFaceMode::face);
  // The test expects the tense face state as preset 3, and the tone as given.
  EXPECT_EQ(face->state()->snapshot().preset, 3);
  EXPECT_EQ(face->state()->snapshot().tone, FaceTone::strain);
  sink_->emit("session", json{{"type", "live"}, {"present", false}});
  EXPECT_EQ(mode(), TrayFaceMode::starting);
  // A mesh with no points leaves the mode as it is.
  sink_->emit("mesh", json{{"points", nullptr}, {"seq", 2}});
  EXPECT_EQ(mode(), TrayFaceMode::starting);
  sink_->emit("stopped", json{{"message", nullptr}});
  EXPECT_EQ(mode(), TrayFaceMode::idle);
  state_->tray_face.reset();
}

TEST_F(EventSink, DropsEverythingOnceTheAppIsShuttingDown) {
  // With the shutting-down flag set, no event, label, call or notification may come through, even
  // with notify on.
  state_->shutting_down = true;
  set_notify(true);
  for (const char* name : {"started", "stopped", "mesh", "perf"}) sink_->emit(name, json::object());
  sink_->emit("session", json{{"type", "invite"}, {"invite", {{"title", "T"}, {"body", "B"}}}});
  EXPECT_TRUE(shell_.events().empty());
  EXPECT_TRUE(shell_.tray_labels().empty());
  EXPECT_TRUE(shell_.calls().empty());
  EXPECT_TRUE(shell_.notifications().empty());
}

}  // namespace
}  // namespace zuvo::app
