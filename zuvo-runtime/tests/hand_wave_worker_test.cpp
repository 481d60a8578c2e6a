#include "zuvo/runtime/hand_wave_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zuvo/testing/eventually.h"
#include "zuvo/testing/process_threads.h"

namespace zuvo::runtime {
namespace {

using namespace std::chrono_literals;

// How long a test waits for the worker thread; only a stuck thread takes this long, however
// busy the machine.
constexpr auto kPatience = 60s;

// ---------------------------------------------------------------------------------------------
// A fake camera scene and a fake detector. The red byte of a frame's first pixel says what the
// frame shows; the detector reads it back from the subsampled image.

enum Scene : std::uint8_t {
  kEmpty = 0,      // no hand
  kHandLeft = 1,   // an open hand held up, wrist at x 0.30 of the width
  kHandRight = 2,  // the same hand, wrist at x 0.45
  kFails = 3,      // the detector reports a failure
  kThrows = 4,     // the detector throws
  kGated = 5,      // the detector waits until the test opens its gate, then sees no hand
};

// 64 x 48: aspect 4 / 3, so the two hand positions are 0.2 apart in the common unit.
Frame frame_showing(Scene scene) {
  Frame frame{.data = std::vector<std::uint8_t>(64 * 48 * 3, 0), .width = 64, .height = 48};
  frame.data[0] = scene;
  return frame;
}

// An upright open hand: fingers straight up, one hand size from the wrist to the knuckles.
core::HandKeypoints open_hand_at(float wrist_x) {
  constexpr float kWristY = 0.8F;
  constexpr float kSize = 0.1F;
  core::HandKeypoints hand;
  hand.points[0] = {wrist_x, kWristY, 0.9F};
  for (int finger = 0; finger < 5; ++finger) {
    const float x = wrist_x + 0.015F * static_cast<float>(finger - 2);
    const float lengths[4] = {1.0F, 1.4F, 1.7F, 2.0F};
    for (int joint = 0; joint < 4; ++joint) {
      hand.points[1 + finger * 4 + joint] = {x, kWristY - lengths[joint] * kSize, 0.9F};
    }
  }
  hand.points[9].x = wrist_x;
  return hand;
}

struct DetectorScript {
  std::mutex lock;
  std::condition_variable changed;
  int built = 0;       // detectors the factory made
  int detections = 0;  // calls to detect
  bool gate_open = false;
  bool in_gate = false;
  std::size_t last_width = 0;

  void open_gate() {
    std::lock_guard guard(lock);
    gate_open = true;
    changed.notify_all();
  }
  bool wait_in_gate() {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, kPatience, [&] { return in_gate; });
  }
};

class FakeHandDetector final : public HandDetector {
 public:
  explicit FakeHandDetector(std::shared_ptr<DetectorScript> script) : script_(std::move(script)) {}

  std::expected<std::vector<core::HandKeypoints>, std::string> detect(const BgraImage& image) override {
    {
      std::lock_guard guard(script_->lock);
      ++script_->detections;
      script_->last_width = image.width;
    }
    switch (static_cast<Scene>(image.data.at(2))) {
      case kHandLeft: return std::vector{open_hand_at(0.30F)};
      case kHandRight: return std::vector{open_hand_at(0.45F)};
      case kFails: return std::unexpected(std::string("手が見えません"));
      case kThrows: throw std::runtime_error("detector broke");
      case kGated: {
        std::unique_lock guard(script_->lock);
        script_->in_gate = true;
        script_->changed.notify_all();
        script_->changed.wait(guard, [&] { return script_->gate_open; });
        return std::vector<core::HandKeypoints>{};
      }
      case kEmpty: break;
    }
    return std::vector<core::HandKeypoints>{};
  }

 private:
  std::shared_ptr<DetectorScript> script_;
};

HandDetectorFactory fake_factory(std::shared_ptr<DetectorScript> script) {
  return [script]() -> std::unique_ptr<HandDetector> {
    {
      std::lock_guard guard(script->lock);
      ++script->built;
    }
    return std::make_unique<FakeHandDetector>(script);
  };
}

// Waits until the worker has finished with every frame handed to it (or has ended).
bool wait_idle(HandShared& shared) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard guard(shared.lock);
      if (shared.worker_stopped || (!shared.busy && !shared.pending_frame)) return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Offers a frame and lets the worker finish with it, so each step of a test is deterministic.
void submit_and_settle(HandWorker& worker, Scene scene, double t) {
  submit_hand_frame(worker, frame_showing(scene), t);
  ASSERT_TRUE(wait_idle(*worker.shared));
}

using zuvo::testing::threads_named;

// Detached workers wind down by themselves; give them time.
bool wait_threads_named(const std::string& name, int count) {
  return zuvo::testing::eventually([&] { return threads_named(name) == count; }, kPatience);
}

// ---------------------------------------------------------------------------------------------

TEST(DownscaleToBgra, SubsamplesToAtMost640PixelsWide) {
  struct Case {
    std::uint64_t width, height, out_width, out_height, step;
  };
  const Case cases[] = {
      {1920, 7, 640, 2, 3}, {1280, 5, 640, 2, 2}, {641, 5, 320, 2, 2},
      {640, 3, 640, 3, 1},  {5, 3, 5, 3, 1},      {0, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Frame frame{.data = std::vector<std::uint8_t>(c.width * c.height * 3), .width = c.width, .height = c.height};
    // Each pixel carries its own position: red = x, green = y, blue = x + y (mod 256).
    for (std::uint64_t y = 0; y < c.height; ++y) {
      for (std::uint64_t x = 0; x < c.width; ++x) {
        std::uint8_t* pixel = frame.data.data() + (y * c.width + x) * 3;
        pixel[0] = static_cast<std::uint8_t>(x);
        pixel[1] = static_cast<std::uint8_t>(y);
        pixel[2] = static_cast<std::uint8_t>(x + y);
      }
    }
    const BgraImage image = downscale_to_bgra(frame);
    ASSERT_EQ(image.width, c.out_width);
    ASSERT_EQ(image.height, c.out_height);
    ASSERT_EQ(image.data.size(), c.out_width * c.out_height * 4);
    for (std::uint64_t y = 0; y < c.out_height; ++y) {
      for (std::uint64_t x = 0; x < c.out_width; ++x) {
        const std::uint8_t* pixel = image.data.data() + (y * c.out_width + x) * 4;
        const std::uint64_t sx = x * c.step;
        const std::uint64_t sy = y * c.step;
        ASSERT_EQ(pixel[0], static_cast<std::uint8_t>(sx + sy)) << x << "," << y;
        ASSERT_EQ(pixel[1], static_cast<std::uint8_t>(sy));
        ASSERT_EQ(pixel[2], static_cast<std::uint8_t>(sx));
        ASSERT_EQ(pixel[3], 255);
      }
    }
  }
}

// The submission rule alone, on a handle without a thread: nothing takes the frame, so each
// case starts from a clean state.
TEST(SubmitHandFrame, PacesAndNeverQueues) {
  struct Case {
    std::string name;
    std::optional<double> last_activity;
    std::optional<double> last_submit;
    double t;
    bool busy = false;
    bool pending = false;
    bool stopped = false;
    bool submitted;
  };
  const std::vector<Case> cases = {
      {.name = "first_frame", .last_activity = {}, .last_submit = {}, .t = 0, .submitted = true},
      {.name = "idle_299ms", .last_activity = {}, .last_submit = 1000, .t = 1299, .submitted = false},
      {.name = "idle_300ms", .last_activity = {}, .last_submit = 1000, .t = 1300, .submitted = true},
      {.name = "active_1000ms_ago_59ms", .last_activity = 1000, .last_submit = 1941, .t = 2000, .submitted = false},
      {.name = "active_1000ms_ago_60ms", .last_activity = 1000, .last_submit = 1940, .t = 2000, .submitted = true},
      {.name = "active_1500ms_ago_60ms", .last_activity = 500, .last_submit = 1940, .t = 2000, .submitted = false},
      {.name = "active_1500ms_ago_300ms", .last_activity = 500, .last_submit = 1700, .t = 2000, .submitted = true},
      {.name = "busy", .last_activity = {}, .last_submit = {}, .t = 0, .busy = true, .submitted = false},
      {.name = "frame_waiting", .last_activity = {}, .last_submit = {}, .t = 0, .pending = true, .submitted = false},
      {.name = "stopped", .last_activity = {}, .last_submit = {}, .t = 0, .stopped = true, .submitted = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandWorker worker;
    worker.shared = std::make_shared<HandShared>();
    worker.last_submit = c.last_submit;
    worker.shared->last_activity = c.last_activity;
    worker.shared->busy = c.busy;
    worker.shared->worker_stopped = c.stopped;
    if (c.pending) worker.shared->pending_frame.emplace(BgraImage{}, -1.0);

    submit_hand_frame(worker, frame_showing(kEmpty), c.t);
    if (c.submitted) {
      EXPECT_EQ(worker.last_submit, c.t);
      ASSERT_TRUE(worker.shared->pending_frame.has_value());
      EXPECT_EQ(worker.shared->pending_frame->second, c.t);
      EXPECT_EQ(worker.shared->pending_frame->first.width, 64u);
    } else {
      EXPECT_EQ(worker.last_submit, c.last_submit);
      if (!c.pending) {
        EXPECT_FALSE(worker.shared->pending_frame.has_value());
      }
    }
  }
}

TEST(SubmitHandFrame, RefusesAFrameShorterThanItsSize) {
  HandWorker worker;
  worker.shared = std::make_shared<HandShared>();
  Frame frame = frame_showing(kEmpty);
  frame.data.resize(frame.data.size() - 1);
  submit_hand_frame(worker, frame, 0);
  EXPECT_FALSE(worker.shared->pending_frame.has_value());
  EXPECT_FALSE(worker.last_submit.has_value());
}

TEST(HandWorkerThread, HandsOverNothingWhileBusy) {
  auto script = std::make_shared<DetectorScript>();
  HandWorker worker = start_hand_worker(std::make_unique<FakeHandDetector>(script));
  submit_hand_frame(worker, frame_showing(kGated), 0);
  ASSERT_TRUE(script->wait_in_gate());
  submit_hand_frame(worker, frame_showing(kEmpty), 400);
  EXPECT_EQ(worker.last_submit, 0);
  {
    std::lock_guard guard(worker.shared->lock);
    EXPECT_TRUE(worker.shared->busy);
    EXPECT_FALSE(worker.shared->pending_frame.has_value());
  }
  script->open_gate();
  ASSERT_TRUE(wait_idle(*worker.shared));
  submit_and_settle(worker, kEmpty, 400);
  EXPECT_EQ(worker.last_submit, 400);
  std::lock_guard guard(script->lock);
  EXPECT_EQ(script->detections, 2);
  EXPECT_EQ(script->last_width, 64u);
}

TEST(HandWorkerThread, MarksHandActivityOnlyWhenAHandAppearsOrMoves) {
  auto script = std::make_shared<DetectorScript>();
  HandWorker worker = start_hand_worker(std::make_unique<FakeHandDetector>(script));
  const auto last_activity = [&] {
    std::lock_guard guard(worker.shared->lock);
    return worker.shared->last_activity;
  };
  submit_and_settle(worker, kEmpty, 0);
  EXPECT_FALSE(last_activity().has_value());
  submit_and_settle(worker, kHandLeft, 300);  // a hand shows up
  EXPECT_EQ(last_activity(), 300);
  submit_and_settle(worker, kHandLeft, 700);  // held still, 400 ms later
  EXPECT_EQ(last_activity(), 300);
  submit_and_settle(worker, kHandLeft, 1300);  // held still, but 600 ms since the last look
  EXPECT_EQ(last_activity(), 1300);
  submit_and_settle(worker, kHandRight, 1360);  // moved
  EXPECT_EQ(last_activity(), 1360);
}

TEST(HandWorkerThread, KeepsOnlyTheLatestUntakenWave) {
  auto script = std::make_shared<DetectorScript>();
  HandWorker worker = start_hand_worker(std::make_unique<FakeHandDetector>(script));
  // The hand jumps sides every 300 ms: turns at 600, 900, 1200, 1500 recognise a wave; the
  // detector then starts afresh and the same happens from 1800 on.
  for (int i = 0; i <= 11; ++i) submit_and_settle(worker, i % 2 == 0 ? kHandLeft : kHandRight, 300.0 * i);
  const auto wave = take_wave(worker);
  ASSERT_TRUE(wave.has_value());
  EXPECT_DOUBLE_EQ(wave->start, 2100);
  EXPECT_DOUBLE_EQ(wave->end, 3300);
  EXPECT_NEAR(wave->amplitude, 0.2F, 1e-5F);  // 0.15 of the width at aspect 4 / 3
  EXPECT_FALSE(take_wave(worker).has_value());
}

TEST(HandWorkerThread, GivesUpAfterFiveFailuresInARow) {
  struct Case {
    std::string name;
    std::vector<Scene> scenes;
    bool stopped;
  };
  const std::vector<Case> cases = {
      {"failure_success_four_failures", {kFails, kEmpty, kFails, kFails, kFails, kFails}, false},
      {"five_failures", {kFails, kFails, kFails, kFails, kFails}, true},
      // A detector that throws fails like one that reports a failure, and the worker stays
      // ready for the next frame.
      {"throw_then_success", {kThrows, kHandLeft}, false},
      {"failures_and_throws", {kFails, kThrows, kFails, kThrows, kThrows}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = std::make_shared<DetectorScript>();
    HandWorker worker = start_hand_worker(std::make_unique<FakeHandDetector>(script));
    double t = 0;
    for (Scene scene : c.scenes) {
      submit_and_settle(worker, scene, t);
      t += 300;
    }
    {
      std::lock_guard guard(worker.shared->lock);
      EXPECT_EQ(worker.shared->worker_stopped, c.stopped);
      EXPECT_FALSE(worker.shared->busy);
    }
    // A stopped worker takes no more frames; a running one does.
    submit_and_settle(worker, kEmpty, t);
    std::lock_guard guard(script->lock);
    EXPECT_EQ(script->detections, static_cast<int>(c.scenes.size()) + (c.stopped ? 0 : 1));
  }
}

// ---------------------------------------------------------------------------------------------
// The analysis thread's side, through a fake detector factory.

struct RunOutcome {
  bool stopped = false;
  double at = -1;
};

// Frames every 60 ms for 4 s while the hand jumps sides every 300 ms; the face is at `face_x`
// of the hand's side (same x for both sides: the face holds still).
RunOutcome wave_at_camera(HandWaveStop& hands, float face_left, float face_right) {
  RunOutcome outcome;
  for (double t = 0; t <= 4000; t += 60) {
    const bool right = static_cast<int>(t / 300) % 2 == 1;
    if (hands.offer_frame(frame_showing(right ? kHandRight : kHandLeft), true, t)) {
      outcome.stopped = true;
      outcome.at = t;
      break;
    }
    EXPECT_TRUE(hands.worker_running());
    EXPECT_TRUE(wait_idle(*hands.worker_state()));
    hands.note_face_position(t, right ? face_right : face_left);
  }
  return outcome;
}

TEST(HandWaveStop, AWaveStopsTheRunUnlessTheFaceMovedWithIt) {
  struct Case {
    std::string name;
    float face_left, face_right;
    bool stops;
  };
  // The hand's palm moves 0.2 (in frame heights) between its sides.
  const std::vector<Case> cases = {
      {"face_still", 0.6F, 0.6F, true},
      {"face_sways_a_little", 0.6F, 0.68F, true},
      {"face_moves_with_the_hand", 0.6F, 0.8F, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = std::make_shared<DetectorScript>();
    HandWaveStop hands(fake_factory(script));
    const RunOutcome outcome = wave_at_camera(hands, c.face_left, c.face_right);
    EXPECT_EQ(outcome.stopped, c.stops);
    // The fourth turn comes with the frame at 1500 ms. The wave is taken right after that
    // frame is handed over, so it is seen with that frame when the worker is already done
    // with it, else with the next one.
    if (c.stops) {
      EXPECT_TRUE(outcome.at == 1500 || outcome.at == 1560) << outcome.at;
    }
    std::lock_guard guard(script->lock);
    EXPECT_EQ(script->built, 1);
  }
}

TEST(HandWaveStop, PacesTheDetectorByHandActivity) {
  auto script = std::make_shared<DetectorScript>();
  HandWaveStop hands(fake_factory(script));
  const auto detections = [&] {
    std::lock_guard guard(script->lock);
    return script->detections;
  };
  // No hand: a look every 300 ms among frames every 30 ms.
  for (double t = 0; t < 1200; t += 30) {
    ASSERT_FALSE(hands.offer_frame(frame_showing(kEmpty), true, t));
    ASSERT_TRUE(wait_idle(*hands.worker_state()));
  }
  EXPECT_EQ(detections(), 4);  // 0, 300, 600, 900
  // A hand moving about: a look every 60 ms.
  for (double t = 1200; t < 1800; t += 30) {
    const bool right = static_cast<int>(t / 60) % 2 == 1;
    ASSERT_FALSE(hands.offer_frame(frame_showing(right ? kHandRight : kHandLeft), true, t));
    ASSERT_TRUE(wait_idle(*hands.worker_state()));
  }
  EXPECT_EQ(detections(), 4 + 10);  // 1200, 1260, ..., 1740
}

TEST(HandWaveStop, StartsAndStopsTheWorkerThread) {
  ASSERT_TRUE(wait_threads_named("zuvo-hands", 0));
  auto script = std::make_shared<DetectorScript>();
  HandWaveStop hands(fake_factory(script));

  EXPECT_FALSE(hands.offer_frame(frame_showing(kEmpty), false, 0));  // wave-stop off: nothing
  EXPECT_FALSE(hands.worker_running());
  EXPECT_EQ(threads_named("zuvo-hands"), 0);

  EXPECT_FALSE(hands.offer_frame(frame_showing(kEmpty), true, 60));
  EXPECT_TRUE(hands.worker_running());
  EXPECT_TRUE(wait_threads_named("zuvo-hands", 1));

  // Switched off: the worker is told to stop and ends by itself.
  EXPECT_FALSE(hands.offer_frame(frame_showing(kEmpty), false, 120));
  EXPECT_FALSE(hands.worker_running());
  EXPECT_TRUE(wait_threads_named("zuvo-hands", 0));

  // Switched on again: the factory is asked again.
  EXPECT_FALSE(hands.offer_frame(frame_showing(kEmpty), true, 180));
  EXPECT_TRUE(wait_threads_named("zuvo-hands", 1));
  hands.stop();
  EXPECT_TRUE(wait_threads_named("zuvo-hands", 0));
  std::lock_guard guard(script->lock);
  EXPECT_EQ(script->built, 2);
}

TEST(HandWaveStop, StopsAWorkerBusyInTheDetectorOnceItReturns) {
  ASSERT_TRUE(wait_threads_named("zuvo-hands", 0));
  auto script = std::make_shared<DetectorScript>();
  {
    HandWaveStop hands(fake_factory(script));
    hands.offer_frame(frame_showing(kGated), true, 0);
    ASSERT_TRUE(script->wait_in_gate());
  }  // the run ends while the detector works: not waited for
  EXPECT_EQ(threads_named("zuvo-hands"), 1);
  script->open_gate();
  EXPECT_TRUE(wait_threads_named("zuvo-hands", 0));
}

TEST(HandWaveStop, WithoutADetectorNoWorkerThreadExists) {
  ASSERT_TRUE(wait_threads_named("zuvo-hands", 0));
  int asked = 0;
  const HandDetectorFactory answers_none = [&asked]() -> std::unique_ptr<HandDetector> {
    ++asked;
    return nullptr;
  };
  for (const HandDetectorFactory& factory : {HandDetectorFactory{}, answers_none}) {
    HandWaveStop hands(factory);
    for (double t = 0; t < 3000; t += 60) {
      const bool wave_stop = t < 1000 || t >= 2000;  // switched off and on again
      EXPECT_FALSE(hands.offer_frame(frame_showing(static_cast<int>(t / 300) % 2 ? kHandRight : kHandLeft),
                                     wave_stop, t));
      hands.note_face_position(t, 0.5F);
    }
    EXPECT_FALSE(hands.worker_running());
    EXPECT_EQ(hands.worker_state(), nullptr);
    EXPECT_EQ(threads_named("zuvo-hands"), 0);
  }
  EXPECT_EQ(asked, 1);  // once it answered none, it is not asked again in the run
}

TEST(FacePositionOf, IsTheMeanLandmarkXOverTheFrameHeight) {
  const std::vector<face::Landmark> landmarks = {{100, 5, 0}, {140, 9, 0}, {180, 1, 0}};
  EXPECT_NEAR(face_position_of(landmarks, 400), 0.35F, 1e-6F);
  EXPECT_NEAR(face_position_of(landmarks, 0), 140.0F, 1e-4F);
  EXPECT_EQ(face_position_of({}, 400), 0.0F);
}

}  // namespace
}  // namespace zuvo::runtime
