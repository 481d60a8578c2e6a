// How the event sink reads a runtime event: translation, the desktop's reactions, cue points.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "zuvo/app/event_routing.h"
#include "zuvo/core/translation.h"

namespace zuvo::app {
namespace {

using core::Language;

// The sink's state for one run, as the router reads and writes it.
struct RunState {
  // Each call to router() below builds a new EventRouter from these members, so whatever must last
  // from one event to the next in a run, such as the stored step and the cue count, lives here;
  // the cue tests rely on it carrying over between routers.
  std::mutex lock;
  // Index of the routine step seen last. Per the cue test below, it is empty at the start, after a
  // routine ends and after a step with no usable index; a step that arrives while it is empty
  // stores its index without a cue.
  std::optional<std::uint64_t> last_step;
  // Counts the cue points the router reaches, one per call of the callback given in router().
  int cues = 0;
  // The callback captures this, so the RunState must outlive the router; every use here routes
  // within the same scope as the RunState.
  EventRouter router() {
    return EventRouter(lock, last_step, [this] { ++cues; });
  }
};
using nlohmann::json;

// A translation key used as the leading part of stop messages; the cases build a message as this
// key followed by a cause.
constexpr const char* kDisconnected = "カメラとの接続が切れました。つなぎ直してから、もう一度開始してください: ";

// One call of translate_event_payload: the event name, the payload before, the language, and the
// payload expected after the in-place rewrite.
struct TranslationCase {
  const char* name;
  json payload;
  Language language;
  json expected;
};

TEST(TranslateEventPayload, TranslatesEveryEventButMeshAndPerf) {
  // The English texts come from core::translate itself, so the cases check where translation is
  // applied and not the catalogue's wording.
  const std::string en_start = core::translate(Language::en, "計測を開始");
  const std::string en_title = core::translate(Language::en, "まばたきが減っています");
  // If the key had no English entry, the translated array below would equal its input and prove
  // nothing, so the test stops here first.
  ASSERT_NE(en_start, "計測を開始");
  const std::string en_disconnected = core::translate(Language::en, kDisconnected);
  const std::string en_decode = core::translate(Language::en, "映像を読み解けません: ");
  // In the array case the key string is translated and the number 3 passes unchanged; in the
  // started case "Cam " in front of a key makes the label no key, so it is kept whole.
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
  // The case's payload is copied because translate_event_payload rewrites its argument in place;
  // the failure message shows the original.
  for (const auto& c : cases) {
    json payload = c.payload;
    translate_event_payload(c.name, payload, c.language);
    EXPECT_EQ(payload, c.expected) << c.name << " " << c.payload.dump();
  }
}

// Expected reactions to one routed event. Each field mirrors a member of EventActions: labels
// stands for refresh_tray_labels, and invitation is the JSON a notification may be made from.
struct RouteCase {
  const char* label;
  const char* name;
  json payload;
  std::optional<std::string> log_line;
  TrayFaceChange tray_face;
  bool labels;
  bool open_coach;
  bool close_coach;
  std::optional<json> invitation;
  bool clear_exercise_in_app;
};

// Routing is done in Japanese, so no text changes and the expected log lines hold the payload
// strings as they are. Logged payloads are compact, with keys in alphabetical order, since
// nlohmann::json keeps object keys sorted.
TEST(EventRouter, ReactsToEachEventAsTheShellMust) {
  const json invite = {{"body", "体を起こして"}, {"routine", "posture"}, {"title", "画面に近づいています"}};
  // An invite without its invite member still opens the panel and offers a null invitation rather
  // than none. inviteClosed and exerciseCancelled are logged as bare JSON with no prefix, and only
  // an accepted close clears the in-app exercise.
  const std::vector<RouteCase> cases = {
      {"started logs, starts the face, relabels", "started",
       {{"baselineAt", nullptr}, {"note", nullptr}, {"source", {{"id", "sequence"}}}},
       R"(started {"baselineAt":null,"note":null,"source":{"id":"sequence"}})", TrayFaceChange::starting, true,
       false, false, std::nullopt, false},
      {"stopped also closes the coach panel", "stopped", {{"message", nullptr}}, R"(stopped {"message":null})",
       TrayFaceChange::idle, true, false, true, std::nullopt, false},
      {"live moves the face only", "session", {{"type", "live"}, {"present", true}}, std::nullopt,
       TrayFaceChange::from_live, false, false, false, std::nullopt, false},
      {"invite opens the panel and offers a notification", "session", {{"type", "invite"}, {"invite", invite}},
       "お誘い " + invite.dump(), TrayFaceChange::none, false, true, false, invite, false},
      {"invite without its member still opens the panel", "session", {{"type", "invite"}}, "お誘い null",
       TrayFaceChange::none, false, true, false, json(nullptr), false},
      {"accepted invitation ends the in-app exercise", "session", {{"reason", "accepted"}, {"type", "inviteClosed"}},
       R"({"reason":"accepted","type":"inviteClosed"})", TrayFaceChange::none, false, false, false, std::nullopt,
       true},
      {"snoozed invitation leaves it", "session", {{"reason", "snoozed"}, {"type", "inviteClosed"}},
       R"({"reason":"snoozed","type":"inviteClosed"})", TrayFaceChange::none, false, false, false, std::nullopt,
       false},
      {"cancelled routine is logged", "session", {{"type", "exerciseCancelled"}},
       R"({"type":"exerciseCancelled"})", TrayFaceChange::none, false, false, false, std::nullopt, false},
      {"finished routine is logged", "session", {{"routine", "face"}, {"type", "exerciseDone"}},
       R"(ケアが終わった {"routine":"face","type":"exerciseDone"})", TrayFaceChange::none, false, false, false,
       std::nullopt, false},
      {"other session types do nothing", "session", {{"type", "second"}}, std::nullopt, TrayFaceChange::none, false,
       false, false, std::nullopt, false},
      {"a type that is no string does nothing", "session", {{"type", 3}}, std::nullopt, TrayFaceChange::none, false,
       false, false, std::nullopt, false},
      {"a session payload that is no object does nothing", "session", json::array({"invite"}), std::nullopt,
       TrayFaceChange::none, false, false, false, std::nullopt, false},
      {"mesh does nothing", "mesh", {{"points", nullptr}, {"seq", 9}}, std::nullopt, TrayFaceChange::none, false,
       false, false, std::nullopt, false},
      {"perf does nothing", "perf", {{"fps", 15}}, std::nullopt, TrayFaceChange::none, false, false, false,
       std::nullopt, false},
  };
  // A fresh RunState per case keeps one case's stored step or cues from leaking into the next.
  for (const auto& c : cases) {
    RunState run;
    json payload = c.payload;
    // The payload is copied for the same reason as above: route may rewrite it in place.
    const EventActions actions = run.router().route(c.name, payload, Language::ja);
    EXPECT_EQ(actions.log_line, c.log_line) << c.label;
    EXPECT_EQ(actions.tray_face, c.tray_face) << c.label;
    EXPECT_EQ(actions.refresh_tray_labels, c.labels) << c.label;
    EXPECT_EQ(actions.open_coach, c.open_coach) << c.label;
    EXPECT_EQ(actions.close_coach, c.close_coach) << c.label;
    EXPECT_EQ(actions.invitation, c.invitation) << c.label;
    EXPECT_EQ(actions.clear_exercise_in_app, c.clear_exercise_in_app) << c.label;
  }
}

// In English, the offered invitation and the log line both carry the translated title, and the
// payload is left translated. The texts are therefore rewritten in place before the router reads
// them.
TEST(EventRouter, LogsAndOffersTheTranslatedTexts) {
  RunState run;
  json payload = {{"type", "invite"}, {"invite", {{"title", "まばたきが減っています"}, {"body", "a"}}}};
  const EventActions actions = run.router().route("session", payload, Language::en);
  const std::string title = core::translate(Language::en, "まばたきが減っています");
  // ASSERT stops the test here, since the lines after it dereference the invitation.
  ASSERT_TRUE(actions.invitation.has_value());
  EXPECT_EQ((*actions.invitation)["title"], title);
  EXPECT_NE(actions.log_line->find(title), std::string::npos);
  EXPECT_EQ(payload["invite"]["title"], title);
}

// The events of one run, in order, and how many cue points each reaches.
struct CueStep {
  json payload;
  // How many times the cue callback must fire for this event alone.
  int cues;
};

TEST(EventRouter, CuesAStepChangeTheEndOfARoutineAndAnInvitation) {
  // Builds an exercise step payload; the index is taken as json so that null, negative and
  // fractional values can be tried.
  auto exercise = [](json index) { return json{{"type", "exercise"}, {"index", index}}; };
  // An invitation, a step change and exerciseDone each cue once. exerciseDone, a cancel and an
  // accepted close clear the stored step, so the next step only stores its index. For example,
  // after exercise(5), exercise(-1) cues because 5 gives way to no index, and exercise(1.5) then
  // finds nothing stored.
  const std::vector<CueStep> run = {
      {{{"type", "invite"}, {"invite", nullptr}}, 1},
      {exercise(0), 0},  // the first step of a routine: no cue
      {exercise(0), 0},  // the same step again
      {exercise(1), 1},
      {exercise(2), 1},
      {{{"type", "exerciseDone"}}, 1},
      {exercise(0), 0},  // a new routine starts afresh
      {exercise(1), 1},
      {{{"type", "exerciseCancelled"}}, 0},  // a cancel is no cue and ends the routine
      {exercise(3), 0},
      {exercise(nullptr), 1},  // a step without an index is still a change
      {exercise(nullptr), 0},  // none stored: nothing to compare with
      {exercise(4), 0},
      {{{"reason", "accepted"}, {"type", "inviteClosed"}}, 0},
      {exercise(5), 0},
      {exercise(-1), 1},  // not a whole number from 0 up: no index
      {exercise(1.5), 0},
  };
  // One RunState serves the whole sequence, since each expected count depends on the steps routed
  // before it.
  RunState state;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const int before = state.cues;
    json payload = run[i].payload;
    state.router().route("session", payload, Language::ja);
    // Only the difference in cues is checked, so each event's count stands on its own.
    EXPECT_EQ(state.cues - before, run[i].cues) << "event " << i << " " << run[i].payload.dump();
  }
}

TEST(EventRouter, ARoutineOfThreeStepsCuesTheSecondAndThirdStepAndItsEnd) {
  RunState state;
  std::vector<int> after_each;
  // The loop variable is a copy because route takes the payload by non-const reference.
  for (json payload : {json{{"type", "exercise"}, {"index", 0}}, json{{"type", "exercise"}, {"index", 1}},
                       json{{"type", "exercise"}, {"index", 2}}, json{{"type", "exerciseDone"}}}) {
    state.router().route("session", payload, Language::ja);
    after_each.push_back(state.cues);
  }
  // The counts are cumulative: step 0 stores its index without a cue, steps 1 and 2 each change
  // it, and exerciseDone adds the third cue.
  EXPECT_EQ(after_each, (std::vector<int>{0, 1, 2, 3}));
}

// The invitation JSON, the notify setting, and the notification expected, or none.
struct NotificationCase {
  const char* label;
  json invitation;
  bool notify;
  std::optional<InviteNotification> expected;
};

// A notification results only when notify is on and the invitation is an object whose title and
// body are both strings. An empty string still counts, while a missing, null or numeric member, or
// a null or array invitation, yields none.
TEST(InviteNotification, NeedsTheSettingAndTwoTexts) {
  const std::vector<NotificationCase> cases = {
      {"on, both texts", {{"title", "T"}, {"body", "B"}}, true, InviteNotification{"T", "B"}},
      {"off", {{"title", "T"}, {"body", "B"}}, false, std::nullopt},
      {"no body", {{"title", "T"}}, true, std::nullopt},
      {"no title", {{"body", "B"}}, true, std::nullopt},
      {"title not a text", {{"title", 5}, {"body", "B"}}, true, std::nullopt},
      {"body null", {{"title", "T"}, {"body", nullptr}}, true, std::nullopt},
      {"no invitation", nullptr, true, std::nullopt},
      {"invitation not an object", json::array({"T", "B"}), true, std::nullopt},
      {"empty texts are texts", {{"title", ""}, {"body", ""}}, true, InviteNotification{"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(invite_notification(c.invitation, c.notify), c.expected) << c.label;
}

// The newline inside the string must come out escaped, as backslash and n in the raw literal, so
// the result stays on one line.
TEST(CompactJson, IsOneLineAndSurvivesInvalidText) {
  EXPECT_EQ(compact_json(json{{"a", json::array({1, "b\nc"})}}), R"({"a":[1,"b\nc"]})");
  // These bytes are not valid UTF-8. nlohmann's dump with its default error handler throws on such
  // text, so compact_json must handle them without throwing.
  EXPECT_NO_THROW(compact_json(json(std::string("\xff\xfe"))));
}

}  // namespace
}  // namespace zuvo::app
