// How the event sink reads a runtime event: translation, the desktop's reactions, cue points.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include <nlohmann/json.hpp>

#include "events/event_routing.h"
#include "zuvo/core/translation.h"
#include "zuvo/runtime/run_event_json.h"

namespace zuvo::app {
namespace {

using core::Language;

// The sink's state for one run, as the router reads and writes it.
struct RunState {
  // EventRouter takes this lock and last_step on each router() call, so the stored step carries
  // from one router to the next across a run.
  std::mutex lock;
  std::optional<std::uint64_t> last_step;
  // Incremented by the cue callback, one per cue point reached.
  int cues = 0;
  EventRouter router() {
    return EventRouter(lock, last_step, [this] { ++cues; });
  }
};
using nlohmann::json;

// The prefix key that stop messages are built from in the cases below.
constexpr const char* kDisconnected = "カメラとの接続が切れました。つなぎ直してから、もう一度開始してください: ";

// The event name, the payload before, the language, and the payload expected after
// translate_event_payload rewrites it in place.
struct TranslationCase {
  const char* name;
  json payload;
  Language language;
  json expected;
};

TEST(TranslateEventPayload, TranslatesEveryEventButMeshAndPerf) {
  const std::string en_start = core::translate(Language::en, "計測を開始");
  const std::string en_title = core::translate(Language::en, "まばたきが減っています");
  // Without an English entry for this key, the array case would show no change and prove nothing.
  ASSERT_NE(en_start, "計測を開始");
  const std::string en_disconnected = core::translate(Language::en, kDisconnected);
  const std::string en_decode = core::translate(Language::en, "映像を読み解けません: ");
  const std::vector<TranslationCase> cases = {
      // Per-frame events carry no texts and are never touched, not even a key inside them.
      {"mesh", {{"points", json::array()}, {"seq", 4}, {"x", "計測を開始"}}, Language::en,
       {{"points", json::array()}, {"seq", 4}, {"x", "計測を開始"}}},
      {"perf", {{"fps", 15}, {"inferMs", 12.5}, {"x", "計測を開始"}}, Language::en,
       {{"fps", 15}, {"inferMs", 12.5}, {"x", "計測を開始"}}},
      // A stop message: the known prefixes are translated one after the other, the final
      // cause (no key) stays as it is.
      {"stopped", {{"message", std::string(kDisconnected) + "映像を読み解けません: bad marker"}}, Language::en,
       {{"message", en_disconnected + en_decode + "bad marker"}}},
      {"stopped", {{"message", nullptr}}, Language::en, {{"message", nullptr}}},
      // Whole-key strings at any depth; ids and labels that are no keys stay.
      {"session",
       {{"type", "invite"}, {"invite", {{"routine", "eyes"}, {"title", "まばたきが減っています"}}}},
       Language::en,
       {{"type", "invite"}, {"invite", {{"routine", "eyes"}, {"title", en_title}}}}},
      {"started", {{"note", nullptr}, {"source", {{"id", "sequence"}, {"label", "Cam 計測を開始"}}}}, Language::en,
       {{"note", nullptr}, {"source", {{"id", "sequence"}, {"label", "Cam 計測を開始"}}}}},
      // In Japanese nothing changes.
      {"stopped", {{"message", std::string(kDisconnected) + "x"}}, Language::ja,
       {{"message", std::string(kDisconnected) + "x"}}},
      // Payloads that are no objects still pass.
      {"session", json::array({"計測を開始", 3}), Language::en, json::array({en_start, 3})},
      {"started", nullptr, Language::en, nullptr},
  };
  // Each payload is copied because the call rewrites it in place.
  for (const auto& c : cases) {
    json payload = c.payload;
    translate_event_payload(c.name, payload, c.language);
    EXPECT_EQ(payload, c.expected) << c.name << " " << c.payload.dump();
  }
}

// A step event with only its index set and every other member left at its default.
core::ExerciseState step(std::uint64_t index) {
  core::ExerciseState state;
  state.index = index;
  return state;
}

// The payload the sink makes of an event before it routes it.
EventActions route(RunState& run, const runtime::RunEvent& event, Language language, json* routed = nullptr) {
  json payload = runtime::run_event_value(event);
  EventActions actions = run.router().route(event, payload, language);
  // Moved out only after route, which may rewrite the payload.
  if (routed != nullptr) *routed = std::move(payload);
  return actions;
}

// Expected reactions. The tray face is reduced to its mode, and the invitation is the notification
// built from the invite's texts.
struct RouteCase {
  const char* label;
  runtime::RunEvent event;
  std::optional<std::string> log_line;
  std::optional<TrayFaceMode> tray_face;
  bool labels;
  bool open_coach;
  bool close_coach;
  std::optional<InviteNotification> invitation;
  bool clear_exercise_in_app;
};

TEST(EventRouter, ReactsToEachEventAsTheShellMust) {
  const core::Invite invite{
      .routine = core::RoutineId::posture, .nudge = std::nullopt, .title = "画面に近づいています", .body = "体を起こして"};
  // A Live with only present set is enough for face mode.
  core::Live face;
  face.present = true;
  // Routed in Japanese, so log lines hold the texts as they are. The serialized payloads list
  // every field with its default, such as fps 0 in the source and elapsedMs 0.0, so the expected
  // lines are longer than what the events set. An expired close, like a snoozed one, leaves the
  // in-app exercise, and seconds and calibration events do nothing.
  const std::vector<RouteCase> cases = {
      {"started logs, starts the face, relabels", runtime::StartedEvent{.source = {.id = "sequence"}},
       R"(started {"baselineAt":null,"note":null,"source":{"fps":0,"height":0,"id":"sequence","label":"","width":0}})",
       TrayFaceMode::starting, true, false, false, std::nullopt, false},
      {"stopped also closes the coach panel", runtime::StoppedEvent{}, R"(stopped {"message":null})",
       TrayFaceMode::idle, true, false, true, std::nullopt, false},
      {"live moves the face only", core::SessionEvent(face), std::nullopt, TrayFaceMode::face, false, false, false,
       std::nullopt, false},
      {"live without a face shows the dashed ring", core::SessionEvent(core::Live{}), std::nullopt,
       TrayFaceMode::starting, false, false, false, std::nullopt, false},
      {"invite opens the panel and offers a notification", core::SessionEvent(core::InviteEvent{.invite = invite}),
       R"(お誘い {"body":"体を起こして","nudge":null,"routine":"posture","title":"画面に近づいています"})", std::nullopt,
       false, true, false, InviteNotification{"画面に近づいています", "体を起こして"}, false},
      {"accepted invitation ends the in-app exercise",
       core::SessionEvent(core::InviteClosedEvent{.reason = core::InviteEnd::accepted}),
       R"({"reason":"accepted","type":"inviteClosed"})", std::nullopt, false, false, false, std::nullopt, true},
      {"snoozed invitation leaves it", core::SessionEvent(core::InviteClosedEvent{.reason = core::InviteEnd::snoozed}),
       R"({"reason":"snoozed","type":"inviteClosed"})", std::nullopt, false, false, false, std::nullopt, false},
      {"expired invitation leaves it", core::SessionEvent(core::InviteClosedEvent{.reason = core::InviteEnd::expired}),
       R"({"reason":"expired","type":"inviteClosed"})", std::nullopt, false, false, false, std::nullopt, false},
      {"cancelled routine is logged", core::SessionEvent(core::ExerciseCancelledEvent{}),
       R"({"type":"exerciseCancelled"})", std::nullopt, false, false, false, std::nullopt, false},
      {"finished routine is logged", core::SessionEvent(core::ExerciseDoneEvent{.routine = core::RoutineId::face}),
       R"(ケアが終わった {"elapsedMs":0.0,"routine":"face","streak":0,"today":0,"type":"exerciseDone"})", std::nullopt,
       false, false, false, std::nullopt, false},
      {"a second does nothing", core::SessionEvent(core::SecondEvent{}), std::nullopt, std::nullopt, false, false,
       false, std::nullopt, false},
      {"a calibration step does nothing", core::SessionEvent(core::CalibrationPhaseProgress{}), std::nullopt,
       std::nullopt, false, false, false, std::nullopt, false},
      {"a failed calibration does nothing", core::SessionEvent(core::CalibrationFailedEvent{}), std::nullopt,
       std::nullopt, false, false, false, std::nullopt, false},
      {"mesh does nothing", runtime::MeshEvent{.seq = 9}, std::nullopt, std::nullopt, false, false, false,
       std::nullopt, false},
      {"perf does nothing", runtime::PerfEvent{.infer_ms = 3, .fps = 15}, std::nullopt, std::nullopt, false, false,
       false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // A fresh RunState per case, so no stored step carries over between cases.
    RunState run;
    const EventActions actions = route(run, c.event, Language::ja);
    EXPECT_EQ(actions.log_line, c.log_line) << c.label;
    // Only the mode of the requested face is compared; presets, tones and parameters are covered
    // by the live face tests.
    EXPECT_EQ(actions.tray_face ? std::optional(actions.tray_face->mode) : std::nullopt, c.tray_face) << c.label;
    EXPECT_EQ(actions.refresh_tray_labels, c.labels) << c.label;
    EXPECT_EQ(actions.open_coach, c.open_coach) << c.label;
    EXPECT_EQ(actions.close_coach, c.close_coach) << c.label;
    EXPECT_EQ(actions.invitation, c.invitation) << c.label;
    EXPECT_EQ(actions.clear_exercise_in_app, c.clear_exercise_in_app) << c.label;
  }
}

// In English the notification title is translated, the body "a", which is no key, stays as it is,
// and the routed payload keeps the translated title.
TEST(EventRouter, LogsAndOffersTheTranslatedTexts) {
  RunState run;
  const core::InviteEvent invite{.invite = {.title = "まばたきが減っています", .body = "a"}};
  json payload;
  const EventActions actions = route(run, core::SessionEvent(invite), Language::en, &payload);
  const std::string title = core::translate(Language::en, "まばたきが減っています");
  // Guards against a title with no English entry, which would make the later checks pass without
  // translation.
  ASSERT_NE(title, "まばたきが減っています");
  ASSERT_TRUE(actions.invitation.has_value());
  EXPECT_EQ(actions.invitation->title, title);
  EXPECT_EQ(actions.invitation->body, "a");
  EXPECT_NE(actions.log_line->find(title), std::string::npos);
  EXPECT_EQ(payload["invite"]["title"], title);
}

// The events of one run, in order, and how many cue points each reaches.
struct CueStep {
  // A typed session event; step(n) converts to one through SessionEvent.
  core::SessionEvent event;
  int cues;
};

// The same rules as the JSON version hold. The sequence also shows that an expired close ends the
// routine: otherwise step(1) after step(5) would be a change and would cue.
TEST(EventRouter, CuesAStepChangeTheEndOfARoutineAndAnInvitation) {
  const std::vector<CueStep> run = {
      {core::InviteEvent{}, 1},
      {step(0), 0},  // the first step of a routine: no cue
      {step(0), 0},  // the same step again
      {step(1), 1},
      {step(2), 1},
      {core::ExerciseDoneEvent{}, 1},
      {step(0), 0},  // a new routine starts afresh
      {step(1), 1},
      {core::ExerciseCancelledEvent{}, 0},  // a cancel is no cue and ends the routine
      {step(3), 0},
      {step(3), 0},
      {step(4), 1},
      {core::InviteClosedEvent{.reason = core::InviteEnd::accepted}, 0},  // ends it too
      {step(5), 0},
      {core::InviteClosedEvent{.reason = core::InviteEnd::expired}, 0},
      {step(1), 0},
      {step(0), 1},  // going back is a change as well
  };
  // One state for the whole sequence, since each count depends on the steps routed before it.
  RunState state;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const int before = state.cues;
    route(state, run[i].event, Language::ja);
    EXPECT_EQ(state.cues - before, run[i].cues) << "event " << i << " " << core::session_event_type(run[i].event);
  }
}

TEST(EventRouter, ARoutineOfThreeStepsCuesTheSecondAndThirdStepAndItsEnd) {
  RunState state;
  std::vector<int> after_each;
  for (const core::SessionEvent& event :
       {core::SessionEvent(step(0)), core::SessionEvent(step(1)), core::SessionEvent(step(2)),
        core::SessionEvent(core::ExerciseDoneEvent{})}) {
    route(state, event, Language::ja);
    after_each.push_back(state.cues);
  }
  // Cumulative: step 0 stores its index without a cue, steps 1 and 2 each cue, and exerciseDone
  // adds the third.
  EXPECT_EQ(after_each, (std::vector<int>{0, 1, 2, 3}));
}

// The invite, the language, and the notification expected; a notification is always expected here.
struct NotificationCase {
  const char* label;
  core::Invite invite;
  Language language;
  InviteNotification expected;
};

// invite_notification always returns a notification here and applies the payload's whole-key
// translation to both title and body.
TEST(InviteNotification, TranslatesTheTextsLikeThePayload) {
  const std::string en_title = core::translate(Language::en, "画面に近づいています");
  const std::vector<NotificationCase> cases = {
      {"Japanese keeps the texts", {.title = "画面に近づいています", .body = "B"}, Language::ja,
       {"画面に近づいています", "B"}},
      {"a key is translated, a text that is none stays", {.title = "画面に近づいています", .body = "B"}, Language::en,
       {en_title, "B"}},
      // Only whole keys, as in the payload: no context suffix is cut from a text that is no key.
      {"no context stripping", {.title = "画面に近づいています|x", .body = ""}, Language::en,
       {"画面に近づいています|x", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(invite_notification(c.invite, c.language), c.expected) << c.label;
}

}  // namespace
}  // namespace zuvo::app
