#include "zuvo/runtime/runner.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

#include "support/recorded_folder.h"
#include "support/recording_sink.h"
#include "zuvo/core/day_clock.h"
#include "zuvo/core/session.h"
#include "zuvo/runtime/clock.h"
#include "zuvo/runtime/frame_clock.h"
#include "zuvo/runtime/frame_sequence.h"
#include "zuvo/testing/temp_folder.h"

namespace zuvo::runtime {
namespace {

using nlohmann::json;
using testing::RecordedEvent;
using testing::RecordingSink;
using namespace std::chrono_literals;

// How long a test waits for what a run must do: models load and frames are analysed on a
// machine that may be running much else, so only a run that is stuck takes this long.
constexpr auto kPatience = 180s;
// A calibration is some 85 analysed frames: on a machine loaded many times over, each can
// take a second.
constexpr auto kCalibrationPatience = 600s;

constexpr const char* kCameraLost = "カメラとの接続が切れました。つなぎ直してから、もう一度開始してください: ";

bool is_live(const RunEvent& event) {
  const auto* session = std::get_if<core::SessionEvent>(&event);
  return session != nullptr && std::holds_alternative<core::Live>(*session);
}

std::filesystem::path models_dir() {
  if (const char* from_environment = std::getenv("ZUVO_MODELS_DIR"); from_environment && *from_environment) {
    return from_environment;
  }
  return ZUVO_MODELS_DIR;
}

// Models load once per process, as in the app: every test with the real models shares it.
std::shared_ptr<EngineCache> shared_engine_cache() {
  static const auto cache = std::make_shared<EngineCache>();
  return cache;
}

class FunctionOpener final : public SourceOpener {
 public:
  explicit FunctionOpener(std::function<std::expected<OpenedSource, std::string>()> open) : open_(std::move(open)) {}
  std::expected<OpenedSource, std::string> open() override { return open_(); }

 private:
  std::function<std::expected<OpenedSource, std::string>()> open_;
};

std::unique_ptr<SourceOpener> folder_opener(const std::filesystem::path& folder, std::uint32_t rate = 30,
                                            std::optional<std::string> note = std::nullopt) {
  return std::make_unique<FunctionOpener>([folder, rate, note]() -> std::expected<OpenedSource, std::string> {
    auto source = open_frame_sequence(folder.string(), rate);
    if (!source) return std::unexpected(source.error());
    return OpenedSource{.source = std::move(*source), .note = note};
  });
}

// The folder's frames, each moving `clock` on by one step: every frame is analysed at its
// own time, whatever the machine's speed. `rate` only paces the delivery.
std::unique_ptr<SourceOpener> clocked_folder_opener(const std::filesystem::path& folder,
                                                    std::shared_ptr<FrameClock> clock, std::uint32_t rate = 1000) {
  return std::make_unique<FunctionOpener>([folder, clock, rate]() -> std::expected<OpenedSource, std::string> {
    auto source = open_frame_sequence(folder.string(), rate);
    if (!source) return std::unexpected(source.error());
    return OpenedSource{.source = std::make_unique<ClockedSource>(std::move(*source), clock), .note = std::nullopt};
  });
}

RunnerConfig clocked_config(const std::shared_ptr<FrameClock>& clock) {
  RunnerConfig config;
  config.clock = run_clock_of(clock);
  return config;
}

// A source that never yields a frame, like a camera unplugged after it opened.
class NoFrameSource final : public FrameSource {
 public:
  SourceInfo info() const override { return {.id = "cam-0", .label = "Cam", .width = 640, .height = 480, .fps = 30}; }
  std::expected<Frame, std::string> next_frame() override { return std::unexpected(std::string("no frames here")); }
};

std::vector<RecordedEvent> named(const std::vector<RecordedEvent>& events, std::string_view name) {
  std::vector<RecordedEvent> found;
  for (const auto& event : events) {
    if (event.name == name) found.push_back(event);
  }
  return found;
}

std::vector<json> session_events_of_type(const std::vector<RecordedEvent>& events, std::string_view type) {
  std::vector<json> found;
  for (const auto& event : events) {
    if (event.name == "session" && event.payload.is_object() && event.payload["type"] == type) {
      found.push_back(event.payload);
    }
  }
  return found;
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static constexpr core::RoutineId kGoals[] = {core::RoutineId::face};
    core::Session session = core::session_new(core::Frequency::medium, kGoals, core::ScoreThresholds{}, 30,
                                              std::nullopt, nullptr, std::make_shared<core::LocalDayClock>());
    shared_ = std::make_shared<RuntimeShared>(scratch_.path(), std::move(session), BaselineMap{});
    shared_->fps = 30;
    sink_ = std::make_shared<RecordingSink>();
  }
  void TearDown() override { EXPECT_EQ(sink_->texts_unlike_payload(), 0U); }

  RunnerHandle start(std::unique_ptr<SourceOpener> opener, RunnerConfig config = {},
                     std::shared_ptr<EngineCache> cache = shared_engine_cache()) {
    if (config.models_dir.empty()) config.models_dir = models_dir();
    return start_runner(std::move(opener), shared_, std::move(cache), std::move(config), sink_);
  }

  zuvo::testing::TempFolder scratch_;
  std::shared_ptr<RuntimeShared> shared_;
  std::shared_ptr<RecordingSink> sink_;
};

TEST(RunnerRateCap, DropsFramesThatComeTooSoonAfterTheLastAnalysis) {
  struct Case {
    std::optional<double> last;
    double now;
    std::uint32_t fps;
    bool drops;
  };
  const Case cases[] = {
      {std::nullopt, 0, 30, false},                            // nothing analysed yet
      {1000, 1029.3, 30, true},                                // limit 1000 / 30 − 4 = 29.33 ms
      {1000, 1029.4, 30, false},    {1000, 1062.6, 15, true},  // 62.67 ms
      {1000, 1062.7, 15, false},    {1000, 1995.9, 0, true},   // 0 counts as 1: 996 ms
      {1000, 1996.0, 0, false},     {1000, 1995.9, 1, true},    {1000, 1195.9, 5, true},  // 196 ms
      {1000, 1196.0, 5, false},     {1000, 1000.0, 250, false},  // 1000 / 250 − 4 = 0: nothing is too soon
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rate_cap_drops(c.last, c.now, c.fps), c.drops) << c.now << " at fps " << c.fps;
  }
}

TEST(RunnerConfigDefaults, ALostCameraIsGivenFiveSeconds) {
  EXPECT_EQ(RunnerConfig{}.no_frame_limit, 5000ms);
  EXPECT_FALSE(RunnerConfig{}.hand_detector_factory);
}

TEST_F(RunnerTest, MeasuresARecordedFaceAndStopsOnRequest) {
  auto folder = testing::face_motion_folder();
  ASSERT_TRUE(folder.has_value()) << folder.error();
  shared_->mesh = true;
  shared_->preview = true;

  // Frames 1/30 s apart on the run's clock, delivered at 30 per second: the rate cap lets
  // every one through, so three "perf" events follow some 90 analysed frames.
  const auto clock = std::make_shared<FrameClock>(1000.0 / 30.0);
  RunnerHandle handle = start(clocked_folder_opener(*folder, clock, 30), clocked_config(clock));
  EXPECT_TRUE(shared_->running.load());
  ASSERT_TRUE(sink_->wait_for_count("perf", 3, kPatience)) << "events so far: " << sink_->events().size();
  {
    const std::lock_guard lock(shared_->current_source_lock);
    ASSERT_TRUE(shared_->current_source.has_value());
    EXPECT_EQ(shared_->current_source->id, "sequence");
  }
  std::shared_ptr<const PreviewFrame> preview;
  {
    const std::lock_guard lock(shared_->preview_slot_lock);
    preview = shared_->preview_slot;
  }
  stop_and_join_runner(handle);
  const std::vector<RecordedEvent> events = sink_->events();

  // "started" first, with the source in its JSON form.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().name, "started");
  EXPECT_EQ(events.front().thread_name, "zuvo-runner");
  const json& started = events.front().payload;
  EXPECT_EQ(
      started.dump().rfind(R"({"baselineAt":null,"note":null,"source":{"fps":30,"height":320,"id":"sequence",)", 0), 0U)
      << started.dump();
  EXPECT_EQ(started["source"]["width"], 320);
  EXPECT_EQ(started["source"]["label"], "連続画像（" + folder->string() + "）");
  EXPECT_EQ(named(events, "started").size(), 1U);

  // "stopped" last, null after a requested stop; the run's state is cleared by then.
  EXPECT_EQ(events.back().name, "stopped");
  EXPECT_EQ(events.back().payload.dump(), R"({"message":null})");
  EXPECT_EQ(named(events, "stopped").size(), 1U);
  EXPECT_FALSE(shared_->running.load());
  EXPECT_FALSE(shared_->current_source.has_value());
  EXPECT_EQ(shared_->preview_slot, nullptr);
  EXPECT_FALSE(shared_->session.lastTick.has_value()) << "the session was not finished";

  // Live events: the face is found in nearly every frame, with scores in range.
  const std::vector<json> lives = session_events_of_type(events, "live");
  // At least two whole seconds of frames at 30 per second.
  ASSERT_GE(lives.size(), 60U);
  std::size_t present = 0;
  for (const json& live : lives) {
    if (!live["present"].get<bool>()) continue;
    ++present;
    for (const char* score : {"smile", "browEase", "eyeEase", "mouthEase"}) {
      const double value = live["scores"][score].get<double>();
      EXPECT_GE(value, 0.0) << score;
      EXPECT_LE(value, 1.0) << score;
    }
    EXPECT_GT(live["distance"].get<double>(), 5.0);
    EXPECT_LT(live["distance"].get<double>(), 300.0);
  }
  EXPECT_GT(present, lives.size() * 9 / 10);

  // Mesh: 478 points as fractions of the frame, numbered from 1 with the analysed frames.
  const std::vector<RecordedEvent> meshes = named(events, "mesh");
  ASSERT_FALSE(meshes.empty());
  EXPECT_EQ(meshes.front().payload["seq"], 1);
  std::uint64_t last_seq = 0;
  for (const auto& mesh : meshes) {
    const std::uint64_t seq = mesh.payload["seq"].get<std::uint64_t>();
    EXPECT_GT(seq, last_seq);
    last_seq = seq;
    if (mesh.payload["points"].is_null()) continue;
    ASSERT_EQ(mesh.payload["points"].size(), 478U);
    for (const json& point : mesh.payload["points"]) {
      for (const json& coordinate : point) {
        ASSERT_GE(coordinate.get<double>(), -0.1);
        ASSERT_LE(coordinate.get<double>(), 1.1);
        // Four decimals: the value times 10^4 is a whole number (tolerance for the binary form).
        const double scaled = coordinate.get<double>() * 10'000.0;
        ASSERT_NEAR(scaled, std::round(scaled), 1e-6);
      }
    }
  }
  EXPECT_LE(last_seq, lives.size());
  // The preview held during the run was an analysed frame with its sequence number.
  ASSERT_NE(preview, nullptr);
  EXPECT_GE(preview->seq, 1U);
  EXPECT_EQ(preview->frame.width, 320U);
  EXPECT_EQ(preview->frame.data.size(), 320U * 320U * 3U);

  // "perf" after each frame whose events held a "second", counting the frames since the last.
  std::size_t seconds_in_loop = 0;
  std::size_t frames_since_perf = 0;
  std::size_t perf_seen = 0;
  bool second_in_frame = false;
  for (const auto& event : events) {
    if (event.name == "session" && event.payload["type"] == "live") {
      ++frames_since_perf;
      second_in_frame = false;
    }
    if (event.name == "session" && event.payload["type"] == "second") {
      second_in_frame = true;
      ++seconds_in_loop;
    }
    if (event.name == "perf") {
      EXPECT_TRUE(second_in_frame) << "perf without a second in its frame";
      EXPECT_EQ(event.payload["fps"].get<std::size_t>(), frames_since_perf);
      // A whole second between two "perf" events holds 30 frames; none was dropped.
      if (perf_seen++ > 0) {
        EXPECT_NEAR(static_cast<double>(frames_since_perf), 30.0, 1.0);
      }
      const double infer_ms = event.payload["inferMs"].get<double>();
      EXPECT_GT(infer_ms, 0.0);
      EXPECT_NEAR(infer_ms * 10.0, std::round(infer_ms * 10.0), 1e-6);
      frames_since_perf = 0;
    }
  }
  // The session's final second (after the loop) brings no "perf".
  const bool final_second = events.size() >= 2 && events[events.size() - 2].name == "session" &&
                            events[events.size() - 2].payload["type"] == "second";
  EXPECT_EQ(named(events, "perf").size(), seconds_in_loop - (final_second ? 1 : 0));
}

TEST_F(RunnerTest, MeshPointsAreFractionsOfWidthAndHeight) {
  // lisa-1 (600 × 800): the nose tip, landmark 1, sits near (304, 478) in pixels.
  auto folder = testing::still_folder("lisa-1.jpg", 10);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  shared_->mesh = true;
  RunnerHandle handle = start(folder_opener(*folder));
  ASSERT_TRUE(sink_->wait_for_count("mesh", 5, kPatience));
  stop_and_join_runner(handle);
  const auto meshes = named(sink_->events(), "mesh");
  const json& nose = meshes.back().payload["points"][1];
  // The photographs' reference values come from another preprocessing; 2 % of the frame covers it.
  EXPECT_NEAR(nose[0].get<double>(), 304.0 / 600.0, 0.02);
  EXPECT_NEAR(nose[1].get<double>(), 478.0 / 800.0, 0.02);
}

TEST_F(RunnerTest, AFaceLostIsReportedOnceWithNullPoints) {
  // Three frames with a face, then three grey ones, played in a loop.
  auto face = testing::decode_still(testing::faces_dir() / "lisa-1.jpg");
  ASSERT_TRUE(face.has_value()) << face.error();
  testing::RgbaImage grey{
      .rgba = std::vector<std::uint8_t>(face->rgba.size(), 128), .width = face->width, .height = face->height};
  const std::vector<testing::RgbaImage> frames = {*face, *face, *face, grey, grey, grey};
  const auto folder = scratch_.path() / "lost";
  ASSERT_TRUE(testing::write_recorded_folder(folder, frames).has_value());
  shared_->mesh = true;
  // Every frame is analysed, so each loop shows three faceless frames after the faces.
  const auto clock = std::make_shared<FrameClock>(1000.0 / 30.0);
  RunnerHandle handle = start(clocked_folder_opener(folder, clock), clocked_config(clock));
  ASSERT_TRUE(sink_->wait_until(
      [](const std::vector<RecordedEvent>& events) {
        std::size_t lost = 0;
        for (const auto& event : events) lost += event.name == "mesh" && event.payload["points"].is_null() ? 1 : 0;
        return lost >= 2;
      },
      kPatience));
  stop_and_join_runner(handle);

  const auto events = sink_->events();
  // Per analysed frame: was there a face (live.present), and what mesh came with it.
  bool previous_face = false;
  std::size_t lost_reports = 0;
  std::size_t faceless_frames = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].name != "session" || events[i].payload["type"] != "live") continue;
    const bool face_now = events[i].payload["present"].get<bool>();
    std::optional<json> mesh;
    for (std::size_t j = i + 1; j < events.size(); ++j) {
      if (events[j].name == "session" && events[j].payload["type"] == "live") break;
      if (events[j].name == "mesh") mesh = events[j].payload;
    }
    if (face_now) {
      ASSERT_TRUE(mesh.has_value());
      EXPECT_EQ((*mesh)["points"].size(), 478U);
    } else if (previous_face) {
      ASSERT_TRUE(mesh.has_value());
      EXPECT_TRUE((*mesh)["points"].is_null());
      ++lost_reports;
    } else {
      EXPECT_FALSE(mesh.has_value()) << "a mesh for a second frame without a face";
      ++faceless_frames;
    }
    previous_face = face_now;
  }
  EXPECT_GE(lost_reports, 2U);
  // Two more grey frames follow each report, but perhaps not the last one before the stop.
  EXPECT_GE(faceless_frames, 2 * (lost_reports - 1));
}

// Notes which frame of the clock each analysed frame was: a frame's live event goes out
// before the source is asked for the next one.
class AnalysedFrames final : public EventSink {
 public:
  AnalysedFrames(std::shared_ptr<FrameClock> clock, std::shared_ptr<RecordingSink> record)
      : clock_(std::move(clock)), record_(std::move(record)) {}
  void emit(const RunEvent& event) override {
    if (is_live(event)) {
      const std::lock_guard lock(lock_);
      frames_.push_back(clock_->steps());
    }
    record_->emit(event);
  }
  std::vector<std::uint64_t> frames() const {
    const std::lock_guard lock(lock_);
    return frames_;
  }

 private:
  std::shared_ptr<FrameClock> clock_;
  std::shared_ptr<RecordingSink> record_;
  mutable std::mutex lock_;
  std::vector<std::uint64_t> frames_;
};

TEST_F(RunnerTest, RateCapKeepsTheAnalysisAtTheChosenRate) {
  auto folder = testing::still_folder("lisa-2.jpg", 4);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  shared_->fps = 5;  // frames closer than 196 ms to the last analysis are dropped
  // Frames 7 ms apart, far above the cap: the first is analysed, then every 28th, the one
  // exactly 196 ms after the last analysis.
  const auto clock = std::make_shared<FrameClock>(7.0);
  const auto watch = std::make_shared<AnalysedFrames>(clock, sink_);
  RunnerConfig config = clocked_config(clock);
  config.models_dir = models_dir();
  RunnerHandle handle =
      start_runner(clocked_folder_opener(*folder, clock), shared_, shared_engine_cache(), std::move(config), watch);
  ASSERT_TRUE(sink_->wait_until(
      [](const std::vector<RecordedEvent>& events) { return session_events_of_type(events, "live").size() >= 4; },
      kPatience));
  stop_and_join_runner(handle);
  const std::vector<std::uint64_t> analysed = watch->frames();
  ASSERT_GE(analysed.size(), 4U);
  for (std::size_t i = 0; i < analysed.size(); ++i) EXPECT_EQ(analysed[i], 1 + 28 * i) << "analysed frame " << i;
  // Nothing after the last analysis came as far as the cap again.
  EXPECT_LT(clock->steps(), analysed.back() + 28);
}

TEST_F(RunnerTest, ASourceWithoutFramesEndsTheRunAsALostCamera) {
  RunnerConfig config;
  config.no_frame_limit = 300ms;  // the app's 5 s, shortened
  const auto begun = std::chrono::steady_clock::now();
  RunnerHandle handle = start(std::make_unique<FunctionOpener>([]() -> std::expected<OpenedSource, std::string> {
                                return OpenedSource{.source = std::make_unique<NoFrameSource>(), .note = "fallback"};
                              }),
                              std::move(config));
  ASSERT_TRUE(sink_->wait_for_count("stopped", 1, kPatience));
  const auto waited = std::chrono::steady_clock::now() - begun;
  stop_and_join_runner(handle);
  const auto events = sink_->events();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].name, "started");
  EXPECT_EQ(events[0].payload["note"], "fallback");
  EXPECT_EQ(events[1].payload["message"], std::string(kCameraLost) + "no frames here");
  EXPECT_GE(waited, 300ms);
  EXPECT_FALSE(shared_->running.load());
  EXPECT_FALSE(shared_->current_source.has_value());
}

// Fails five times, yields one grey frame, and fails ever after.
class OneFrameSource final : public FrameSource {
 public:
  SourceInfo info() const override { return {.id = "cam-0", .label = "Cam", .width = 64, .height = 64, .fps = 30}; }
  std::expected<Frame, std::string> next_frame() override {
    ++calls_;
    if (calls_ == 6) return Frame{.data = std::vector<std::uint8_t>(64 * 64 * 3, 128), .width = 64, .height = 64};
    return std::unexpected(std::string(calls_ < 6 ? "not yet" : "gone again"));
  }

 private:
  int calls_ = 0;
};

TEST_F(RunnerTest, OneGoodFrameStartsTheLostCameraCountAfresh) {
  // Each call to the source is 50 ms on the run's clock: failures at 50 to 250 ms, the frame
  // at 300, failures again from 350. Counted afresh from 350, the 300 ms run out at 650 ms,
  // with the thirteenth call; counted from the first failure they would have at 350.
  const auto clock = std::make_shared<FrameClock>(50.0);
  RunnerConfig config = clocked_config(clock);
  config.no_frame_limit = 300ms;
  RunnerHandle handle = start(std::make_unique<FunctionOpener>([clock]() -> std::expected<OpenedSource, std::string> {
                                return OpenedSource{
                                    .source = std::make_unique<ClockedSource>(std::make_unique<OneFrameSource>(), clock),
                                    .note = std::nullopt};
                              }),
                              std::move(config));
  ASSERT_TRUE(sink_->wait_for_count("stopped", 1, kPatience));
  stop_and_join_runner(handle);
  EXPECT_EQ(clock->steps(), 13U);
  EXPECT_EQ(session_events_of_type(sink_->events(), "live").size(), 1U);
  EXPECT_EQ(sink_->events().back().payload["message"], std::string(kCameraLost) + "gone again");
}

TEST_F(RunnerTest, ASourceThatCannotOpenEndsTheRunWithItsText) {
  RunnerHandle handle = start(std::make_unique<FunctionOpener>([]() -> std::expected<OpenedSource, std::string> {
    return std::unexpected(std::string("カメラが見つかりません。"));
  }));
  stop_and_join_runner(handle);
  const auto events = sink_->events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name, "stopped");
  EXPECT_EQ(events[0].payload.dump(), R"({"message":"カメラが見つかりません。"})");
  EXPECT_FALSE(shared_->running.load());
  EXPECT_FALSE(shared_->current_source.has_value());
}

TEST_F(RunnerTest, ModelsThatCannotLoadEndTheRunAndStayUnloaded) {
  auto folder = testing::still_folder("lisa-1.jpg", 10);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  const auto empty_cache = std::make_shared<EngineCache>();
  RunnerConfig config;
  config.models_dir = scratch_.path() / "no-models";
  RunnerHandle handle = start(folder_opener(*folder), std::move(config), empty_cache);
  stop_and_join_runner(handle);
  const auto events = sink_->events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name, "stopped");
  EXPECT_EQ(events[0].payload["message"].get<std::string>().rfind("顔認識のモデルを読み込めません: ", 0), 0U)
      << events[0].payload.dump();
  EXPECT_FALSE(empty_cache->pipeline.has_value());
  EXPECT_FALSE(shared_->running.load());
}

// Looks at the shared block at the moment "calibrationDone" is emitted, on the analysis thread.
class CalibrationWatch final : public EventSink {
 public:
  CalibrationWatch(std::shared_ptr<RuntimeShared> shared, std::shared_ptr<RecordingSink> record)
      : shared_(std::move(shared)), record_(std::move(record)) {}
  void emit(const RunEvent& event) override {
    const auto* session = std::get_if<core::SessionEvent>(&event);
    if (session != nullptr && std::holds_alternative<core::CalibrationDoneEvent>(*session)) {
      const std::lock_guard lock(shared_->baselines_lock);
      stored_before_event = shared_->baselines.contains("sequence");
      file_before_event = std::filesystem::exists(shared_->data_dir / "baselines.json");
    }
    record_->emit(event);
  }
  bool stored_before_event = false;
  bool file_before_event = false;

 private:
  std::shared_ptr<RuntimeShared> shared_;
  std::shared_ptr<RecordingSink> record_;
};

TEST_F(RunnerTest, AFinishedCalibrationIsStoredBeforeItIsAnnouncedAndUsedByTheNextRun) {
  auto folder = testing::still_folder("lisa-4.jpg", 10);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  const auto watch = std::make_shared<CalibrationWatch>(shared_, sink_);
  // Five frames a second on the run's clock: the 17 s of calibration are some 85 frames,
  // 25 of them in the neutral phase, however long the machine takes over each.
  const auto clock = std::make_shared<FrameClock>(200.0);
  RunnerConfig config = clocked_config(clock);
  config.models_dir = models_dir();
  RunnerHandle handle =
      start_runner(clocked_folder_opener(*folder, clock), shared_, shared_engine_cache(), std::move(config), watch);
  ASSERT_TRUE(sink_->wait_for_count("started", 1, kPatience));
  {
    const std::lock_guard lock(shared_->session_lock);
    ASSERT_TRUE(core::start_calibration(shared_->session, clock->now_ms()));
  }
  // Five phases, 17 s in all.
  ASSERT_TRUE(sink_->wait_until(
      [](const std::vector<RecordedEvent>& events) {
        return !session_events_of_type(events, "calibrationDone").empty() ||
               !session_events_of_type(events, "calibrationFailed").empty();
      },
      kCalibrationPatience));
  stop_and_join_runner(handle);
  const auto done = session_events_of_type(sink_->events(), "calibrationDone");
  ASSERT_EQ(done.size(), 1U);
  EXPECT_TRUE(watch->stored_before_event);
  EXPECT_TRUE(watch->file_before_event);
  const std::int64_t at = done[0]["baseline"]["at"].get<std::int64_t>();
  EXPECT_EQ(load_baselines(shared_->data_dir).at("sequence").at, at);

  // The next run of the same source begins with that baseline.
  const auto second_sink = std::make_shared<RecordingSink>();
  RunnerConfig again = clocked_config(clock);  // the session's time goes on where it stood
  again.models_dir = models_dir();
  RunnerHandle next = start_runner(clocked_folder_opener(*folder, clock), shared_, shared_engine_cache(),
                                   std::move(again), second_sink);
  ASSERT_TRUE(second_sink->wait_for_count("started", 1, kPatience));
  stop_and_join_runner(next);
  EXPECT_EQ(second_sink->events().front().payload["baselineAt"], at);
}

// When the live event of one frame goes out, the preview slot holds the frame before it;
// records whether that frame's number is the one its "mesh" event carried.
class PreviewWatch final : public EventSink {
 public:
  PreviewWatch(std::shared_ptr<RuntimeShared> shared, std::shared_ptr<RecordingSink> record)
      : shared_(std::move(shared)), record_(std::move(record)) {}
  void emit(const RunEvent& event) override {
    const auto* mesh = std::get_if<MeshEvent>(&event);
    if (mesh != nullptr && mesh->points) last_mesh_seq_ = mesh->seq;
    if (is_live(event)) {
      // One live event per analysed frame: this one belongs to frame `lives_`.
      ++lives_;
      std::shared_ptr<const PreviewFrame> held;
      {
        const std::lock_guard lock(shared_->preview_slot_lock);
        held = shared_->preview_slot;
      }
      if (held && last_mesh_seq_ != 0 && last_mesh_seq_ == lives_ - 1) {
        ++compared;
        if (held->seq != last_mesh_seq_) ++mismatched;
      }
    }
    record_->emit(event);
  }
  std::atomic<std::size_t> compared{0};
  std::atomic<std::size_t> mismatched{0};

 private:
  std::shared_ptr<RuntimeShared> shared_;
  std::shared_ptr<RecordingSink> record_;
  std::uint64_t last_mesh_seq_ = 0;
  std::uint64_t lives_ = 0;
};

TEST_F(RunnerTest, PreviewFollowsItsSwitchAndCarriesTheMeshNumber) {
  auto folder = testing::still_folder("lisa-1.jpg", 10);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  shared_->mesh = true;
  shared_->preview = true;
  const auto watch = std::make_shared<PreviewWatch>(shared_, sink_);
  RunnerConfig config;
  config.models_dir = models_dir();
  RunnerHandle handle = start_runner(folder_opener(*folder), shared_, shared_engine_cache(), std::move(config), watch);
  const auto lives_seen = [&] { return session_events_of_type(sink_->events(), "live").size(); };
  const auto slot = [&] {
    const std::lock_guard lock(shared_->preview_slot_lock);
    return shared_->preview_slot;
  };
  ASSERT_TRUE(sink_->wait_for_count("mesh", 4, kPatience));

  // Switched off: emptied by the next analysed frame (two more live events make sure one
  // whole frame ran after the switch).
  shared_->preview = false;
  std::size_t target = lives_seen() + 2;
  ASSERT_TRUE(sink_->wait_until(
      [&](const auto& events) { return session_events_of_type(events, "live").size() >= target; }, kPatience));
  EXPECT_EQ(slot(), nullptr);

  // Switched on again: filled by the next analysed frame.
  shared_->preview = true;
  target = lives_seen() + 2;
  ASSERT_TRUE(sink_->wait_until(
      [&](const auto& events) { return session_events_of_type(events, "live").size() >= target; }, kPatience));
  EXPECT_NE(slot(), nullptr);
  stop_and_join_runner(handle);

  EXPECT_GE(watch->compared.load(), 3U);
  EXPECT_EQ(watch->mismatched.load(), 0U);
  EXPECT_EQ(slot(), nullptr) << "emptied when the run ends";
}

TEST_F(RunnerTest, ADroppedHandleStopsAndJoinsTheRun) {
  auto folder = testing::still_folder("lisa-1.jpg", 10);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  {
    RunnerHandle handle = start(folder_opener(*folder));
    ASSERT_TRUE(sink_->wait_for_count("session", 1, kPatience));
    RunnerHandle moved = std::move(handle);
  }
  EXPECT_FALSE(shared_->running.load());
  EXPECT_EQ(sink_->events().back().name, "stopped");
}

}  // namespace
}  // namespace zuvo::runtime
