// set_settings and apply_settings against the fake shell: what is stored, what the
// running parts take over, and which of "settings" and "locale-changed" the pages get.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <unistd.h>
#include <mutex>
#include <thread>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app_state.h"
#include "commands/measuring.h"
#include "commands/settings_application.h"
#include "support/command_runner.h"
#include "support/fake_shell.h"
#include "support/test_state.h"
#include "tray/tray_face.h"
#include "zuvo/core/translation.h"
#include "zuvo/runtime/settings.h"

namespace zuvo::app {
namespace {

using nlohmann::json;

// Each test gets a fresh Japanese state in its own folder, and TearDown stops any run a test
// started.
class SettingsApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("LANGUAGE", "ja_JP", 1);  // the system's language decides when nothing else does
    state_ = testing::make_test_state(data_.path(), core::Language::ja);
    shell_.register_state(state_);
  }
  void TearDown() override { stop_measuring_body(*state_); }

  // Converts settings to nlohmann JSON by way of their dumped text, so that they compare directly
  // with replies and event payloads.
  json settings_json(const runtime::AppSettings& settings) { return json::parse(runtime::settings_to_json(settings).dump()); }
  // Sends set_settings through the command runner and returns the reply's value.
  json set(const runtime::AppSettings& settings) { return run_.value("set_settings", {{"settings", settings_json(settings)}}); }

  testing::TempFolder data_;
  testing::FakeShell shell_;
  std::shared_ptr<AppState> state_;
  testing::CommandRunner run_{shell_};
};

TEST_F(SettingsApplication, UnchangedSettingsAreStoredAgainAndSentAsTheSnapshot) {
  // Default settings change nothing, yet settings.json is still written. One settings event equal
  // to the reply goes out, no reload is asked for, and the tray gets labels.
  const json reply = set(runtime::default_settings());
  EXPECT_TRUE(std::filesystem::exists(data_.path() / "settings.json"));
  const auto sent = shell_.events_named("settings");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, reply);
  EXPECT_TRUE(shell_.events_named("locale-changed").empty());
  EXPECT_FALSE(shell_.tray_labels().empty()) << "the tray is relabelled";
  EXPECT_EQ(reply["settings"], settings_json(runtime::default_settings())) << "pages' settings object";
}

TEST_F(SettingsApplication, TheSnapshotEventGoesOutBeforeTheReply) {
  std::mutex lock;
  std::condition_variable done;
  std::optional<std::size_t> events_at_reply;
  const CommandBodies bodies = all_command_bodies();
  // The reply callback counts the settings events at the moment it runs; a count of one shows that
  // the event was sent before the reply.
  ASSERT_TRUE(invoke_command(shell_, bodies, "set_settings", {{"settings", json::object()}}, [&](CommandReply reply) {
    EXPECT_TRUE(reply.ok()) << reply.text();
    std::lock_guard guard(lock);
    events_at_reply = shell_.events_named("settings").size();
    done.notify_all();
  }));
  std::unique_lock guard(lock);
  ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(60), [&] { return events_at_reply.has_value(); }));
  EXPECT_EQ(*events_at_reply, 1u);
}

// Out-of-range values come back repaired. fps 7 comes back as 15, goals are de-duplicated and put
// in the known order, a smile of 2.0 becomes 0.95, and an empty camera id becomes null.
TEST_F(SettingsApplication, TheSettingsAreRepairedStoredAndTakenOverByTheRunningParts) {
  json sent = settings_json(runtime::default_settings());
  sent["fps"] = 7;
  sent["mesh"] = false;
  sent["waveStop"] = false;
  sent["frequency"] = "high";
  sent["goals"] = json::array({"neck", "face", "neck"});
  sent["knownGoals"] = json::array({"face", "eyes", "neck", "posture", "circle", "voice"});
  sent["thresholds"]["smile"] = 2.0;
  sent["cameraId"] = "";
  sent["liveIcon"] = false;
  sent["unknown"] = 1;
  testing::TempFolder icons;
  // A tray host that does nothing, so the tray face can run without a real tray; the liveIcon
  // value of false must still reach it.
  TrayIconHost host{.run_on_main = [](std::function<void()>) { return false; },
                    .set_icon = [](const std::string&) {},
                    .icon_size = [] { return 22u; },
                    .now_ms = [] { return 0.0; }};
  // The tray face is spawned for this process with 22-pixel icons kept in a temporary folder.
  state_->tray_face = TrayFace::spawn(true, 22, host, icons.path(), ::getpid());
  const json reply = run_.value("set_settings", {{"settings", sent}});
  EXPECT_EQ(reply["settings"]["fps"], 15);
  EXPECT_EQ(reply["settings"]["goals"], json::array({"face", "neck"}));
  EXPECT_DOUBLE_EQ(reply["settings"]["thresholds"]["smile"].get<double>(), 0.95);
  EXPECT_TRUE(reply["settings"]["cameraId"].is_null());
  // After the repair, the file and the settings in force match.
  EXPECT_EQ(runtime::load_settings(data_.path()), current_settings(*state_)) << "settings.json holds what is in force";
  EXPECT_FALSE(state_->tray_face->state()->snapshot().live);
  state_->tray_face.reset();  // before its folder goes
  // The running parts take over the frame rate, mesh, wave stop and the session's frequency; the
  // frequency is read under session_lock.
  EXPECT_EQ(state_->runtime->fps.load(), 15u);
  EXPECT_FALSE(state_->runtime->mesh.load());
  EXPECT_FALSE(state_->runtime->wave_stop.load());
  std::lock_guard lock(state_->runtime->session_lock);
  EXPECT_EQ(state_->runtime->session.frequency, core::Frequency::high);
}

// A page cannot store a camera text longer than the limit (counted in characters, so
// Japanese labels get as many as ASCII ones); nothing of a refused call is kept.
TEST_F(SettingsApplication, CameraTextsBeyondTheirLimitsAreRefusedAndNotStored) {
  const auto repeat = [](std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
  };
  json at_limit = settings_json(runtime::default_settings());
  // Limits count code points, not bytes. 255 two-byte characters for the id and 128 three-byte
  // characters for the label are both accepted.
  at_limit["cameraId"] = repeat("é", runtime::kMostCameraIdCodePoints);
  at_limit["cameraLabel"] = repeat("カ", runtime::kMostCameraLabelCodePoints);
  const json reply = run_.value("set_settings", {{"settings", at_limit}});
  EXPECT_EQ(reply["settings"]["cameraLabel"], at_limit["cameraLabel"]);
  EXPECT_EQ(runtime::load_settings(data_.path()).cameraId, at_limit["cameraId"].get<std::string>());

  struct Case {
    const char* key;
    std::string text;
    std::string refusal;
  };
  // Refusals report the length in characters. 256 four-byte emoji read as 256, and ten million
  // ASCII bytes read as 10000000.
  const std::vector<Case> cases = {
      {"cameraLabel", repeat("カ", runtime::kMostCameraLabelCodePoints + 1),
       "invalid args `settings` for command `set_settings`: `cameraLabel`: invalid length 129, expected a text of at "
       "most 128 characters"},
      {"cameraLabel", std::string(10'000'000, 'x'),
       "invalid args `settings` for command `set_settings`: `cameraLabel`: invalid length 10000000, expected a text "
       "of at most 128 characters"},
      {"cameraId", repeat("😀", runtime::kMostCameraIdCodePoints + 1),
       "invalid args `settings` for command `set_settings`: `cameraId`: invalid length 256, expected a text of at "
       "most 255 characters"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.key);
    // Events are cleared each round, so an empty list of settings events shows that this call sent
    // none.
    shell_.clear();
    json sent = settings_json(runtime::default_settings());
    sent[test.key] = test.text;
    EXPECT_EQ(run_.rejection("set_settings", {{"settings", sent}}), test.refusal);
    // A refused call leaves both the settings in force and the file at the label that was
    // accepted.
    EXPECT_EQ(current_settings(*state_).cameraLabel, at_limit["cameraLabel"].get<std::string>());
    EXPECT_EQ(runtime::load_settings(data_.path()).cameraLabel, at_limit["cameraLabel"].get<std::string>());
    EXPECT_TRUE(shell_.events_named("settings").empty());
  }
}

TEST_F(SettingsApplication, ANewLanguageReloadsThePagesInsteadOfSendingTheSnapshot) {
  runtime::AppSettings settings = runtime::default_settings();
  settings.language = "fr";
  const json reply = set(settings);
  // A changed language takes effect. The pages get locale-changed with the code instead of the
  // settings snapshot, the settings window title is translated again, and the reply's labels are
  // in French.
  EXPECT_EQ(current_language(*state_), core::Language::fr);
  EXPECT_TRUE(shell_.events_named("settings").empty());
  const auto changed = shell_.events_named("locale-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload, "fr");
  EXPECT_TRUE(shell_.wait_for_call("title_settings " + core::translate(core::Language::fr, "設定")));
  EXPECT_EQ(reply["frequencies"][0]["label"], core::translate(core::Language::fr, "ひかえめ")) << "reply in French";

  set(settings);  // the same language again: a snapshot, no reload
  EXPECT_EQ(shell_.events_named("settings").size(), 1u);
  EXPECT_EQ(shell_.events_named("locale-changed").size(), 1u);
}

TEST_F(SettingsApplication, TheEnvironmentsLanguageOutranksTheStoredOne) {
  state_->launch.locale = "de";  // ZUVO_LOCALE
  state_->language = core::Language::de;
  runtime::AppSettings settings = runtime::default_settings();
  settings.language = "fr";
  set(settings);
  EXPECT_EQ(current_settings(*state_).language, "fr") << "stored all the same";
  // The launch locale keeps German in force, so the pages get a snapshot and no reload.
  EXPECT_EQ(current_language(*state_), core::Language::de);
  EXPECT_EQ(shell_.events_named("settings").size(), 1u);
  EXPECT_TRUE(shell_.events_named("locale-changed").empty());
}

TEST_F(SettingsApplication, ACameraChangeRestartsOnlyARunningRun) {
  runtime::AppSettings settings = runtime::default_settings();
  settings.cameraId = "";  // stored as none: no change
  set(settings);
  settings.cameraId = "cam-1";
  set(settings);  // not running: only stored
  EXPECT_TRUE(shell_.events_named("started").empty());
  EXPECT_EQ(current_settings(*state_).cameraId, "cam-1");

  testing::write_grey_frames(data_.path() / "frames", 4);
  state_->fake_frames_dir = data_.path() / "frames";
  start_measuring_body(shell_, *state_);
  ASSERT_TRUE(shell_.wait_for_events("started", 1));
  settings.cameraId = "cam-2";
  set(settings);
  // With a run going, a new camera stops that run with no message and starts a new one, which
  // keeps running.
  ASSERT_TRUE(shell_.wait_for_events("started", 2)) << "a new run from the new camera";
  const auto stopped = shell_.events_named("stopped");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_TRUE(stopped[0].payload["message"].is_null());
  EXPECT_TRUE(state_->runtime->running.load());

  set(settings);  // the same camera: no restart
  EXPECT_EQ(shell_.events_named("stopped").size(), 1u);
}

// Three threads apply different frame rates at once, and each call sends its own snapshot.
// Afterwards the file, the settings in force and the last snapshot sent all agree.
TEST_F(SettingsApplication, ConcurrentChangesEachFinishAndTheFileHoldsTheLastStored) {
  std::vector<std::thread> pages;
  for (const std::uint32_t fps : {5u, 10u, 30u}) {
    pages.emplace_back([this, fps] {
      runtime::AppSettings settings = runtime::default_settings();
      settings.fps = fps;
      apply_settings(shell_, *state_, settings);
    });
  }
  for (std::thread& page : pages) page.join();
  EXPECT_EQ(shell_.events_named("settings").size(), 3u);
  EXPECT_EQ(runtime::load_settings(data_.path()), current_settings(*state_));
  EXPECT_EQ(shell_.events_named("settings").back().payload["settings"]["fps"], current_settings(*state_).fps)
      << "the last snapshot sent is the one in force";
}

}  // namespace
}  // namespace zuvo::app
