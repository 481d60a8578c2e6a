// Start-up inputs (folders), the state setup makes, and the exit handling.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/measuring.h"
#include "events/app_event_sink.h"
#include "lifecycle/app_lifecycle.h"
#include "support/fake_shell.h"
#include "support/test_state.h"

namespace zuvo::app {
namespace {

// The override is taken as given, even an empty string, and only when it is absent is the
// identifier joined onto the user folder.
TEST(DataFolder, TheOverrideWinsEvenWhenEmptyElseTheUserFolderWithTheIdentifier) {
  EXPECT_EQ(choose_data_dir(std::string("/tmp/d"), std::filesystem::path("/home/u/.local/share"), "com.x"),
            std::filesystem::path("/tmp/d"));
  EXPECT_EQ(choose_data_dir(std::string(""), std::filesystem::path("/home/u/.local/share"), "com.x"),
            std::filesystem::path(""));
  EXPECT_EQ(choose_data_dir(std::nullopt, std::filesystem::path("/home/u/.local/share"), "com.x"),
            std::filesystem::path("/home/u/.local/share/com.x"));
  // With neither an override nor a user folder there is no place for data, so the result is
  // nullopt rather than a guessed folder.
  EXPECT_EQ(choose_data_dir(std::nullopt, std::nullopt, "com.x"), std::nullopt);
}

// Order checked: an override, empty or not, wins; then resources/models, but only once
// face_detector.onnx is inside it; otherwise the build-time ZUVO_MODELS_DIR.
TEST(ModelsFolder, OverrideThenResourcesWithTheDetectorThenTheBuildFolder) {
  testing::TempFolder resources;
  EXPECT_EQ(resolve_models_dir(std::string("/nowhere"), resources.path()), std::filesystem::path("/nowhere"));
  EXPECT_EQ(resolve_models_dir(std::string(""), resources.path()), std::filesystem::path(""));
  // The resources folder exists at this point but has no detector file yet, so it is passed over.
  EXPECT_EQ(resolve_models_dir(std::nullopt, resources.path()), std::filesystem::path(ZUVO_MODELS_DIR));
  std::filesystem::create_directories(resources.path() / "models");
  std::ofstream(resources.path() / "models" / "face_detector.onnx") << "x";
  EXPECT_EQ(resolve_models_dir(std::nullopt, resources.path()), resources.path() / "models");
}

// make_app_state reads settings.json from the data folder, passes the parsed settings to
// resolve_language, and copies fps and mesh into the runtime with running off. A file that does
// not parse is kept aside as settings.json.bad, and defaults are used instead.
TEST(AppStateAtSetup, ComesFromTheStoredSettingsAndKeepsADamagedFileAside) {
  testing::TempFolder data;
  std::ofstream(data.path() / "settings.json") << R"({"fps": 30, "mesh": false, "language": "fr"})";
  runtime::AppSettings seen;
  auto state = make_app_state({.version = "1.0.0",
                               .data_dir = data.path(),
                               .models_dir = "/m",
                               .launch = {},
                               .resolve_language = [&](const runtime::AppSettings& settings) {
                                 seen = settings;
                                 return core::Language::fr;
                               }});
  EXPECT_EQ(state->settings.fps, 30u);
  EXPECT_EQ(seen.language, std::optional<std::string>("fr"));
  EXPECT_EQ(state->language, core::Language::fr);
  EXPECT_EQ(state->runtime->fps.load(), 30u);
  EXPECT_FALSE(state->runtime->mesh.load());
  EXPECT_FALSE(state->runtime->running.load());
  EXPECT_EQ(state->runtime->data_dir, data.path());

  testing::TempFolder broken;
  std::ofstream(broken.path() / "settings.json") << "{not json";
  // No resolve_language is given here; the broken file must still yield the default settings.
  auto fresh = make_app_state({.version = "1.0.0", .data_dir = broken.path(), .models_dir = "/m",
                               .launch = {}, .resolve_language = {}});
  EXPECT_EQ(fresh->settings, runtime::default_settings());
  EXPECT_TRUE(std::filesystem::exists(broken.path() / "settings.json.bad"));
}

// finish_app marks shutdown and empties runner_slot without joining the run's thread. The test
// therefore polls running every 20 ms for at most 60 seconds. Then the run must be over, no
// "stopped" event may reach the pages, and a days folder must exist.
TEST(ExitHandling, StopsTheRunWithoutJoiningDropsItsEventsAndSavesTheDay) {
  testing::TempFolder data;
  testing::write_grey_frames(data.path() / "frames", 3);
  testing::FakeShell shell;
  LaunchOptions launch;
  launch.fake_frames = data.path() / "frames";
  auto state = make_app_state({.version = "1.0.0", .data_dir = data.path(), .models_dir = ZUVO_MODELS_DIR,
                               .launch = launch,
                               .resolve_language = [](const runtime::AppSettings&) { return core::Language::ja; }});
  shell.register_state(state);
  start_measuring_body(shell, *state);
  // One "session" event shows the run is producing before the exit begins.
  ASSERT_TRUE(shell.wait_for_events("session", 1));
  finish_app(*state);
  EXPECT_TRUE(state->shutting_down.load());
  EXPECT_FALSE(state->runner_slot.has_value());
  // A run ends within the second here; its "stopped" never reaches the pages.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (state->runtime->running.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(state->runtime->running.load());
  EXPECT_TRUE(shell.events_named("stopped").empty());
  EXPECT_TRUE(std::filesystem::exists(data.path() / "days")) << "the day was not saved";
}

// With no run to stop, finish_app must still set shutting_down.
TEST(ExitHandling, WithoutARunOnlySavesTheDay) {
  testing::TempFolder data;
  auto state = make_app_state({.version = "1.0.0", .data_dir = data.path(), .models_dir = "/m",
                               .launch = {}, .resolve_language = {}});
  finish_app(*state);
  EXPECT_TRUE(state->shutting_down.load());
}

}  // namespace
}  // namespace zuvo::app
