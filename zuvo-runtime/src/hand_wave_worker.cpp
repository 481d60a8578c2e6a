#include "zuvo/runtime/hand_wave_worker.h"

#include <cmath>
#include <exception>
#include <limits>
#include <thread>

#include "zuvo/core/diagnostics.h"
#include "zuvo/runtime/checked_size.h"
#include "zuvo/runtime/detached_thread.h"

namespace zuvo::runtime {

using core::log_diagnostic;
namespace {

// Detectors are built for small images; wider frames only cost time.
constexpr std::uint64_t kMaxDetectWidth = 640;
// While a hand is moving, look often enough to catch every turn of a wave (a swing takes at
// least 100 ms); otherwise a glance every 300 ms is enough to notice a hand coming up.
constexpr double kActiveIntervalMs = 60;
constexpr double kIdleIntervalMs = 300;
constexpr double kActiveForMs = 1500;
// A detector that keeps failing is given up on.
constexpr int kFailuresToGiveUp = 5;
// Detections further apart than this cannot tell whether a hand moved.
constexpr double kRecentDetectionMs = 500;
// A hand within this share of its size of where it was has not moved.
constexpr float kStillSizes = 0.3F;

struct WorkerState {
  std::unique_ptr<HandDetector> detector;
  int failures_in_a_row = 0;
  core::WaveDetector waves;
  std::vector<core::HandReading> previous_points;
  double previous_detection_ms = -std::numeric_limits<double>::infinity();
};

std::expected<std::vector<core::HandKeypoints>, std::string> detect_guarded(HandDetector& detector,
                                                                            const BgraImage& image) {
  try {
    return detector.detect(image);
  } catch (const std::exception& error) {
    return std::unexpected(std::string("the hand detector threw: ") + error.what());
  } catch (...) {
    return std::unexpected(std::string("the hand detector threw"));
  }
}

// One detection on a frame taken at `frame_ms`; returns whether a hand was active and the
// wave it completed, if any.
std::pair<bool, std::optional<core::Wave>> read_hands(WorkerState& state,
                                                      const std::vector<core::HandKeypoints>& hands,
                                                      const BgraImage& image, double frame_ms) {
  const float aspect = static_cast<float>(image.width) / static_cast<float>(image.height == 0 ? 1 : image.height);
  std::vector<core::HandReading> readings;
  for (const core::HandKeypoints& hand : hands) {
    if (auto reading = core::open_hand_from_keypoints(hand, aspect)) readings.push_back(*reading);
  }

  const bool recent = frame_ms - state.previous_detection_ms <= kRecentDetectionMs;
  bool active = false;
  std::vector<core::HandReading> points;
  for (const core::HandReading& reading : readings) {
    if (!reading.is_open) continue;
    const core::HandReading* nearest = nullptr;
    float nearest_distance = std::numeric_limits<float>::infinity();
    if (recent) {
      for (const core::HandReading& previous : state.previous_points) {
        const float d = std::hypot(reading.x - previous.x, reading.y - previous.y);
        if (nearest == nullptr || d < nearest_distance) {
          nearest = &previous;
          nearest_distance = d;
        }
      }
    }
    if (nearest != nullptr && nearest_distance < kStillSizes * reading.size) {
      points.push_back(*nearest);
    } else {
      points.push_back(reading);
      active = true;
    }
  }
  state.previous_points = std::move(points);
  state.previous_detection_ms = frame_ms;

  return {active, core::wave_update(state.waves, frame_ms, readings)};
}

void hand_worker_loop(WorkerState& state, HandShared& shared) {
  std::unique_lock guard(shared.lock);
  for (;;) {
    shared.busy = false;
    if (shared.worker_stopped) return;
    if (!shared.pending_frame) {
      shared.wake.wait(guard);
      continue;
    }
    auto [image, frame_ms] = std::move(*shared.pending_frame);
    shared.pending_frame.reset();
    shared.busy = true;
    guard.unlock();

    auto hands = detect_guarded(*state.detector, image);
    if (!hands) {
      if (++state.failures_in_a_row >= kFailuresToGiveUp) {
        log_diagnostic("hand detection given up after five failures in a row; the last: " + hands.error());
        guard.lock();
        shared.worker_stopped = true;
        shared.busy = false;
        return;
      }
      guard.lock();
      continue;
    }
    state.failures_in_a_row = 0;
    const auto [active, wave] = read_hands(state, *hands, image, frame_ms);

    guard.lock();
    if (active) shared.last_activity = frame_ms;
    if (wave) shared.pending_wave = wave;
  }
}

void hand_thread_main(std::unique_ptr<HandDetector> detector, std::shared_ptr<HandShared> shared) {
  try {
    WorkerState state;
    state.detector = std::move(detector);
    hand_worker_loop(state, *shared);
  } catch (const std::exception& error) {
    log_diagnostic(std::string("zuvo-hands ended by a failure: ") + error.what());
  } catch (...) {
    log_diagnostic("zuvo-hands ended by an unknown failure");
  }
  // Whatever ended the loop, the analysis thread must see the worker gone and not busy, so it
  // neither waits for it nor hands it frames.
  std::lock_guard guard(shared->lock);
  shared->worker_stopped = true;
  shared->busy = false;
  shared->pending_frame.reset();
}

void signal_stop(HandShared& shared) {
  {
    std::lock_guard guard(shared.lock);
    shared.worker_stopped = true;
    shared.pending_frame.reset();
  }
  shared.wake.notify_one();
}

}  // namespace

HandWorker& HandWorker::operator=(HandWorker&& other) noexcept {
  if (this != &other) {
    if (shared) signal_stop(*shared);
    last_submit = other.last_submit;
    shared = std::move(other.shared);
  }
  return *this;
}

HandWorker::~HandWorker() {
  if (shared) signal_stop(*shared);
}

HandWorker start_hand_worker(std::unique_ptr<HandDetector> detector) {
  HandWorker worker;
  worker.shared = std::make_shared<HandShared>();
  auto started = start_detached_thread(
      "zuvo-hands", [detector = std::move(detector), shared = worker.shared]() mutable {
        hand_thread_main(std::move(detector), std::move(shared));
      });
  if (!started) {
    log_diagnostic("cannot start zuvo-hands: " + started.error());
    std::lock_guard guard(worker.shared->lock);
    worker.shared->worker_stopped = true;
  }
  return worker;
}

BgraImage downscale_to_bgra(const Frame& frame) {
  const std::uint64_t step = std::max<std::uint64_t>(1, (frame.width + kMaxDetectWidth - 1) / kMaxDetectWidth);
  BgraImage image;
  image.width = static_cast<std::size_t>(frame.width / step);
  image.height = static_cast<std::size_t>(frame.height / step);
  image.data.resize(image.width * image.height * 4);
  std::uint8_t* out = image.data.data();
  for (std::size_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = frame.data.data() + (y * step) * frame.width * 3;
    for (std::size_t x = 0; x < image.width; ++x) {
      const std::uint8_t* pixel = row + x * step * 3;
      out[0] = pixel[2];
      out[1] = pixel[1];
      out[2] = pixel[0];
      out[3] = 255;
      out += 4;
    }
  }
  return image;
}

void submit_hand_frame(HandWorker& worker, const Frame& frame, double time_ms) {
  if (!worker.shared) return;
  HandShared& shared = *worker.shared;
  {
    std::lock_guard guard(shared.lock);
    if (shared.worker_stopped || shared.busy || shared.pending_frame) return;
    const bool active = shared.last_activity && time_ms - *shared.last_activity < kActiveForMs;
    const double interval = active ? kActiveIntervalMs : kIdleIntervalMs;
    if (worker.last_submit && time_ms - *worker.last_submit < interval) return;
  }
  // A frame shorter than its size says would be read past its end.
  const auto needed = checked_product({frame.width, frame.height, 3});
  if (!needed || frame.data.size() < *needed) return;

  BgraImage image = downscale_to_bgra(frame);
  worker.last_submit = time_ms;
  {
    std::lock_guard guard(shared.lock);
    if (shared.worker_stopped) return;
    shared.pending_frame.emplace(std::move(image), time_ms);
  }
  shared.wake.notify_one();
}

std::optional<core::Wave> take_wave(HandWorker& worker) {
  if (!worker.shared) return std::nullopt;
  std::lock_guard guard(worker.shared->lock);
  return std::exchange(worker.shared->pending_wave, std::nullopt);
}

void stop_hand_worker(HandWorker worker) {
  if (!worker.shared) return;
  signal_stop(*worker.shared);
  worker.shared.reset();
}

HandWaveStop::HandWaveStop(HandDetectorFactory factory) : factory_(std::move(factory)) {}

HandWaveStop::~HandWaveStop() { stop(); }

bool HandWaveStop::offer_frame(const Frame& frame, bool wave_stop, double now_ms) {
  if (!wave_stop) {
    stop();
    return false;
  }
  if (!worker_ && !factory_answered_none_) {
    std::unique_ptr<HandDetector> detector = factory_ ? factory_() : nullptr;
    if (detector) {
      worker_.emplace(start_hand_worker(std::move(detector)));
    } else {
      factory_answered_none_ = true;
    }
  }
  if (!worker_) return false;
  submit_hand_frame(*worker_, frame, now_ms);
  const auto wave = take_wave(*worker_);
  return wave && !core::face_moved_between(faces_, *wave);
}

void HandWaveStop::note_face_position(double time_ms, float x) {
  if (worker_) core::push_face_position(faces_, time_ms, x);
}

void HandWaveStop::stop() {
  if (!worker_) return;
  stop_hand_worker(std::move(*worker_));
  worker_.reset();
}

float face_position_of(std::span<const face::Landmark> landmarks, std::uint64_t frame_height) {
  float sum = 0;
  for (const face::Landmark& landmark : landmarks) sum += landmark.x;
  const float count = landmarks.empty() ? 1.0F : static_cast<float>(landmarks.size());
  const float height = frame_height == 0 ? 1.0F : static_cast<float>(frame_height);
  return sum / count / height;
}

}  // namespace zuvo::runtime
