/*
 * Tests for building the app snapshot, the state object that `to_value` turns into JSON. Each test
 * builds a `RuntimeShared` block holding three stored baselines, sets the running flag, the open
 * source and a `SnapshotContext`, then calls `gather_snapshot` at a fixed morning time. The first
 * test checks which baseline is reported and when. The other two check the JSON members and their
 * values for a running app and a stopped one.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/snapshot.h"
#include "support/session_fixture.h"

namespace zuvo::app {
namespace {

using nlohmann::json;
using testing::kTestMorningMs;

// Builds a baseline stamped `at`, with a range, a drop and a yaw each present only when its flag
// is set, so each case can leave out exactly the parts it needs.
core::Baseline stored_baseline(std::int64_t at, bool range, bool drop, bool yaw) {
  core::Baseline baseline;
  baseline.at = at;
  if (range) baseline.range = core::Range{0.8, 0.5, 0.6, 0.5};
  if (drop) baseline.drop = 0.1;
  if (yaw) baseline.yaw = 2.0;
  return baseline;
}

// The three baselines are keyed by source or camera id. "cam-a" has every part, "cam-b" has a drop
// but no yaw, and "sequence" has a yaw but no drop. The path does not exist and the day files live
// only in memory.
std::unique_ptr<runtime::RuntimeShared> shared_block() {
  runtime::BaselineMap baselines;
  baselines["cam-a"] = stored_baseline(111, true, true, true);
  baselines["cam-b"] = stored_baseline(222, false, true, false);
  baselines["sequence"] = stored_baseline(333, true, false, true);
  return std::make_unique<runtime::RuntimeShared>(
      "/nonexistent", testing::test_session(std::make_shared<testing::DayFilesInMemory>()), std::move(baselines));
}

TEST(Snapshot, ReportsTheBaselineOfTheOpenSourceElseOfTheChosenCamera) {
  const auto shared = shared_block();
  const struct {
    const char* name;
    std::optional<std::string> source_id;
    std::optional<std::string> camera_id;
    std::optional<std::int64_t> at;
    bool has_range;
    bool has_head;
  } cases[] = {
      {"nothing open, no camera chosen", std::nullopt, std::nullopt, std::nullopt, false, false},
      {"chosen camera with a full baseline", std::nullopt, "cam-a", 111, true, true},
      {"drop without yaw is no head", std::nullopt, "cam-b", 222, false, false},
      {"chosen camera without a baseline", std::nullopt, "cam-x", std::nullopt, false, false},
      {"the open source wins over the setting", "sequence", "cam-a", 333, true, false},
      {"open source without a baseline", "cam-y", "cam-a", std::nullopt, false, false},
  };
  // The block is shared across cases, so the open source is set or cleared each time. Otherwise
  // one case's source would leak into the next.
  for (const auto& c : cases) {
    if (c.source_id) {
      shared->current_source = runtime::SourceInfo{.id = *c.source_id, .label = "x", .width = 640, .height = 480, .fps = 30};
    } else {
      shared->current_source.reset();
    }
    SnapshotContext context;
    context.settings.cameraId = c.camera_id;
    // An open source decides the lookup even when it has no stored baseline. The "cam-y" case
    // falls back to nothing, not to the chosen "cam-a".
    const Snapshot snapshot = gather_snapshot(*shared, std::move(context), kTestMorningMs);
    EXPECT_EQ(snapshot.baselineAt, c.at) << c.name;
    EXPECT_EQ(snapshot.baselineHasRange, c.has_range) << c.name;
    // The head flag needs both drop and yaw: "cam-b" with drop alone and "sequence" with yaw alone
    // both report false.
    EXPECT_EQ(snapshot.baselineHasHead, c.has_head) << c.name;
    // The count is the size of the whole map, whichever baseline is chosen.
    EXPECT_EQ(snapshot.baselineCount, 3u) << c.name;
  }
}

TEST(Snapshot, RunningAppCarriesItsSourceSessionAndFlags) {
  const auto shared = shared_block();
  shared->running = true;
  shared->current_source = runtime::SourceInfo{.id = "cam-a", .label = "Cam", .width = 1280, .height = 720, .fps = 30};
  shared->session.pending = core::pending_invite(core::nudge_invite(core::NudgeId::furrow), 0);
  SnapshotContext context;
  context.exercise_in_app = true;
  context.version = "1.0.0";
  context.update = UpdateView{.minimumVersion = "2.0.0", .currentVersion = "1.0.0", .storeName = std::nullopt, .canOpenStore = true};
  context.list_cameras = [] {
    return std::expected<std::vector<runtime::CameraInfo>, std::string>(
        std::vector<runtime::CameraInfo>{{"cam-a", "Cam"}, {"1", "Other"}});
  };
  // Because the open source is "cam-a", baselineAt reads 111 from that camera's baseline.
  const json value = to_value(gather_snapshot(*shared, std::move(context), kTestMorningMs));
  EXPECT_TRUE(value["running"]);
  EXPECT_EQ(value["source"]["id"], "cam-a");
  EXPECT_EQ(value["cameras"], json::parse(R"([{"id":"cam-a","label":"Cam"},{"id":"1","label":"Other"}])"));
  EXPECT_EQ(value["invite"]["nudge"], "furrow");
  EXPECT_TRUE(value["exerciseInApp"]);
  EXPECT_EQ(value["baselineAt"], 111);
  EXPECT_EQ(value["update"]["minimumVersion"], "2.0.0");
  EXPECT_EQ(value["version"], "1.0.0");
  EXPECT_FALSE(value["calibrating"]);
}

TEST(Snapshot, StoppedAppWithoutCamerasStillAnswersEveryKey) {
  const auto shared = shared_block();
  SnapshotContext context;
  context.version = "1.0.0";
  // A lister that fails still yields an empty camera list, not an error.
  context.list_cameras = [] { return std::expected<std::vector<runtime::CameraInfo>, std::string>(std::unexpected("x")); };
  const json value = to_value(gather_snapshot(*shared, std::move(context), kTestMorningMs));
  const std::vector<std::string> keys = {
      "baselineAt", "baselineCount", "baselineHasHead", "baselineHasRange", "calibrating", "cameras",
      "exercise",   "exerciseInApp", "fpsChoices",      "frequencies",      "habit",       "invite",
      "languages",  "routines",      "running",         "settings",         "soundAvailable", "source",
      "update",     "version",       "waveAvailable"};
  std::vector<std::string> actual;
  for (const auto& item : value.items()) actual.push_back(item.key());
  EXPECT_EQ(actual, keys);  // byte order, every member present
  EXPECT_FALSE(value["running"]);
  EXPECT_TRUE(value["source"].is_null());
  EXPECT_TRUE(value["cameras"].empty());
  EXPECT_TRUE(value["update"].is_null());
  EXPECT_TRUE(value["exercise"].is_null());
  // These are defaults with no settings stored: fps 15, a first invite in 3600 seconds, and a zero
  // streak and zero count for today.
  EXPECT_EQ(value["fpsChoices"], json::parse("[5,10,15,30]"));
  EXPECT_FALSE(value["waveAvailable"]);
  EXPECT_FALSE(value["soundAvailable"]);
  EXPECT_EQ(value["habit"], json::parse(R"({"nextInviteSec":3600,"streak":0,"today":0})"));
  EXPECT_EQ(value["settings"]["fps"], 15);

  SnapshotContext recorded;  // a recorded-frame folder: no lister, no cameras
  EXPECT_TRUE(gather_snapshot(*shared, std::move(recorded), kTestMorningMs).cameras.empty());
}

}  // namespace
}  // namespace zuvo::app
