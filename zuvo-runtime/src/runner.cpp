#include "zuvo/runtime/runner.h"

#include <pthread.h>
#include <zuvo/face/engine.h>
#include <zuvo/face/head_pose.h>
#include <zuvo/face/pipeline.h>

#include <array>
#include <cmath>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zuvo/core/features.h"
#include "zuvo/runtime/clock.h"
#include "zuvo/core/diagnostics.h"
#include "zuvo/runtime/run_event.h"

namespace zuvo::runtime {

using core::log_diagnostic;
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kModelsFailed = "顔認識のモデルを読み込めません: ";
constexpr const char* kCameraLost = "カメラとの接続が切れました。つなぎ直してから、もう一度開始してください: ";
constexpr const char* kWaveStopped = "手を振ったので、計測を止めました。";
constexpr const char* kAnalysisFailed = "解析中にエラーが起きたため停止しました: ";
constexpr const char* kAbnormalEnd = "解析の途中で異常終了したため、停止しました。";
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// Backend 0 (the library picks the provider) with one intra-op thread: the analysis runs
// beside the user's own work and must not take over the machine.
constexpr std::uint8_t kInferenceBackend = 0;
constexpr std::size_t kIntraOpThreads = 1;

// Blendshape positions the session reads beside the seven signals.
constexpr std::size_t kMouthFunnel = 32;
constexpr std::size_t kMouthPucker = 38;
constexpr std::size_t kMouthStretchLeft = 46;
constexpr std::size_t kMouthStretchRight = 47;

struct RunContext {
  std::unique_ptr<SourceOpener> opener;
  std::shared_ptr<RuntimeShared> shared;
  std::shared_ptr<EngineCache> engine_cache;
  RunnerConfig config;
  std::shared_ptr<EventSink> sink;
  std::shared_ptr<std::atomic<bool>> stop;
};

double ms_between(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

float blendshape_at(const std::vector<float>& scores, std::size_t index) {
  return index < scores.size() ? scores[index] : 0.0F;
}

std::optional<double> if_valid(const face::HeadPose& pose, float value) {
  if (!pose.ok) return std::nullopt;
  return static_cast<double>(value);
}

core::Observation observe(const face::FaceResult& result, std::uint64_t frame_height) {
  const face::HeadPose pose = face::head_pose(result.landmarks, frame_height);
  const std::vector<float>& scores = result.blendshapes;
  core::Observation observation;
  observation.distance = if_valid(pose, pose.distance);
  observation.pitch = if_valid(pose, pose.pitch);
  observation.roll = if_valid(pose, pose.roll);
  observation.yaw = if_valid(pose, pose.yaw);
  observation.drop = if_valid(pose, pose.drop);
  observation.signals = core::features_from_blendshapes(scores);
  observation.pucker = blendshape_at(scores, kMouthPucker);
  observation.funnel = blendshape_at(scores, kMouthFunnel);
  observation.stretch =
      (static_cast<double>(blendshape_at(scores, kMouthStretchLeft)) + blendshape_at(scores, kMouthStretchRight)) * 0.5;
  return observation;
}

// Fractions of the frame, divided in single precision like the pages' own drawing, then
// rounded half away from zero to four decimals.
double mesh_fraction(float position, float extent) {
  const float fraction = position / extent;
  return std::round(static_cast<double>(fraction) * 10'000.0) / 10'000.0;
}

// Refills the run's one mesh event, so that its point list keeps its storage from frame to
// frame.
void fill_mesh(MeshEvent& mesh, const std::vector<face::Landmark>& landmarks, const Frame& frame, std::uint64_t seq) {
  const auto width = static_cast<float>(frame.width);
  const auto height = static_cast<float>(frame.height);
  std::vector<MeshPoint>& points = mesh.points ? *mesh.points : mesh.points.emplace();
  points.clear();
  for (const face::Landmark& landmark : landmarks) {
    points.push_back({mesh_fraction(landmark.x, width), mesh_fraction(landmark.y, height)});
  }
  mesh.seq = seq;
}

PerfEvent perf_event(double analysis_ms_sum, std::uint32_t frames) {
  const double mean = frames == 0 ? 0.0 : std::round(analysis_ms_sum / frames * 10.0) / 10.0;
  return PerfEvent{.infer_ms = mean, .fps = frames};
}

void store_preview(RuntimeShared& shared, std::shared_ptr<const PreviewFrame> frame) {
  std::shared_ptr<const PreviewFrame> previous;
  {
    const std::lock_guard lock(shared.preview_slot_lock);
    previous = std::exchange(shared.preview_slot, std::move(frame));
  }
  // `previous` goes out of scope here, outside the lock: freeing a frame takes a moment.
}

// The body of one run; returns the stop message, none after a requested stop.
std::optional<std::string> run_analysis(RunContext& run) {
  RuntimeShared& shared = *run.shared;
  EventSink& sink = *run.sink;

  auto opened = run.opener->open();
  run.opener.reset();
  if (!opened) return std::move(opened.error());
  std::unique_ptr<FrameSource> source = std::move(opened->source);
  const SourceInfo info = source->info();

  std::unique_lock engine_lock(run.engine_cache->lock);
  if (!run.engine_cache->pipeline) {
    auto engine = face::load_engine(run.config.models_dir, kInferenceBackend, kIntraOpThreads);
    if (!engine) return kModelsFailed + engine.error();
    run.engine_cache->pipeline.emplace(face::new_pipeline(std::move(*engine)));
  }
  face::Pipeline& pipeline = *run.engine_cache->pipeline;
  face::reset_tracking(pipeline);

  std::optional<core::Baseline> baseline;
  {
    const std::lock_guard lock(shared.baselines_lock);
    if (const auto found = shared.baselines.find(info.id); found != shared.baselines.end()) {
      baseline = found->second;
    }
  }
  {
    const std::lock_guard lock(shared.session_lock);
    core::session_begin(shared.session, baseline);
  }
  {
    const std::lock_guard lock(shared.current_source_lock);
    shared.current_source = info;
  }
  sink.emit(StartedEvent{.source = info,
                         .note = std::move(opened->note),
                         .baseline_at = baseline ? std::optional<std::int64_t>(baseline->at) : std::nullopt});

  std::uint64_t seq = 0;
  std::uint32_t frames_since_perf = 0;
  double analysis_ms_sum = 0;
  std::optional<double> last_analysis_start;
  std::optional<double> first_failure_ms;
  const RunClock& clock = run.config.clock;
  const double no_frame_limit_ms = static_cast<double>(run.config.no_frame_limit.count());
  bool previous_had_face = false;
  HandWaveStop hands(run.config.hand_detector_factory);
  std::vector<core::SessionEvent> events;
  RunEvent mesh_event = MeshEvent{};
  std::optional<std::string> message;

  while (true) {
    if (run.stop->load(std::memory_order_relaxed)) break;

    auto next = source->next_frame();
    if (!next) {
      const double now_ms = clock.now_ms();
      if (!first_failure_ms) first_failure_ms = now_ms;
      if (now_ms - *first_failure_ms >= no_frame_limit_ms) {
        message = kCameraLost + next.error();
        break;
      }
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    first_failure_ms.reset();
    Frame frame = std::move(*next);
    const auto arrived = SteadyClock::now();
    const double t = clock.now_ms();

    if (hands.offer_frame(frame, shared.wave_stop.load(std::memory_order_relaxed), t)) {
      message = kWaveStopped;
      break;
    }

    if (rate_cap_drops(last_analysis_start, t, shared.fps.load(std::memory_order_relaxed))) continue;
    last_analysis_start = t;
    const std::int64_t wall = clock.wall_ms();

    const face::ImageView image{.data = frame.data, .width = frame.width, .height = frame.height, .channels = 3};
    const auto analysis_start = SteadyClock::now();
    auto result = face::process_frame(pipeline, image, true, t);
    const double analysis_ms = ms_between(analysis_start, SteadyClock::now());
    if (!result) {
      message = kAnalysisFailed + result.error();
      break;
    }

    std::optional<core::Observation> observation;
    const std::optional<face::FaceResult>& face_result = *result;
    if (face_result) {
      if (hands.worker_running()) hands.note_face_position(t, face_position_of(face_result->landmarks, frame.height));
      observation = observe(*face_result, frame.height);
    }

    events.clear();
    {
      const std::lock_guard lock(shared.session_lock);
      core::session_tick(shared.session, t, wall, observation, events);
    }
    ++seq;
    ++frames_since_perf;
    analysis_ms_sum += analysis_ms;

    bool perf_due = false;
    for (core::SessionEvent& event : events) {
      if (std::holds_alternative<core::SecondEvent>(event)) perf_due = true;
      if (const auto* done = std::get_if<core::CalibrationDoneEvent>(&event)) {
        const std::lock_guard lock(shared.baselines_lock);
        shared.baselines.insert_or_assign(info.id, done->baseline);
        // A failed save leaves the baseline in memory; the next calibration writes it again.
        (void)save_baselines(shared.data_dir, shared.baselines);
      }
      sink.emit(RunEvent(std::move(event)));
    }

    if (shared.mesh.load(std::memory_order_relaxed)) {
      if (face_result) {
        fill_mesh(std::get<MeshEvent>(mesh_event), face_result->landmarks, frame, seq);
        sink.emit(mesh_event);
      } else if (previous_had_face) {
        sink.emit(MeshEvent{.seq = seq, .points = std::nullopt});
      }
    }
    previous_had_face = face_result.has_value();

    if (shared.preview.load(std::memory_order_relaxed)) {
      store_preview(shared, std::make_shared<const PreviewFrame>(PreviewFrame{.frame = std::move(frame), .seq = seq}));
    } else {
      store_preview(shared, nullptr);
    }

    if (perf_due) {
      sink.emit(perf_event(analysis_ms_sum, frames_since_perf));
      frames_since_perf = 0;
      analysis_ms_sum = 0;
    }

    if (run.config.frame_timing) {
      run.config.frame_timing(
          FrameTiming{.seq = seq, .analysis_ms = analysis_ms, .frame_ms = ms_between(arrived, SteadyClock::now())});
    }
  }

  store_preview(shared, nullptr);
  std::vector<core::SessionEvent> final_events;
  {
    const std::lock_guard lock(shared.session_lock);
    final_events = core::session_finish(shared.session);
  }
  for (core::SessionEvent& event : final_events) sink.emit(RunEvent(std::move(event)));
  hands.stop();
  engine_lock.unlock();
  source.reset();
  return message;
}

void runner_thread_main(RunContext run) {
  pthread_setname_np(pthread_self(), "zuvo-runner");
  std::optional<std::string> message;
  try {
    message = run_analysis(run);
  } catch (const std::exception& failure) {
    log_diagnostic(std::string("analysis thread failed: ") + failure.what());
    message = kAbnormalEnd;
  } catch (...) {
    log_diagnostic("analysis thread failed");
    message = kAbnormalEnd;
  }
  try {
    // After an unexpected failure the loop's own clean-up did not run; a stale frame must
    // not keep being served as the preview.
    if (message.has_value() && *message == kAbnormalEnd) store_preview(*run.shared, nullptr);
    {
      const std::lock_guard lock(run.shared->current_source_lock);
      run.shared->current_source.reset();
    }
    run.shared->running.store(false);
    run.sink->emit(StoppedEvent{.message = std::move(message)});
  } catch (...) {
    // Nothing may leave a thread's entry; the run is over either way.
    run.shared->running.store(false);
    log_diagnostic("the end of a run could not be reported");
  }
}

}  // namespace

bool rate_cap_drops(std::optional<double> last_analysis_start_ms, double now_ms, std::uint32_t fps) {
  if (!last_analysis_start_ms) return false;
  const double rate = fps == 0 ? 1.0 : static_cast<double>(fps);
  return 1000.0 / rate - 4.0 > now_ms - *last_analysis_start_ms;
}

RunnerHandle start_runner(std::unique_ptr<SourceOpener> opener, std::shared_ptr<RuntimeShared> shared,
                          std::shared_ptr<EngineCache> engine_cache, RunnerConfig config,
                          std::shared_ptr<EventSink> sink) {
  RunnerHandle handle;
  shared->running.exchange(true);
  RunContext run{.opener = std::move(opener),
                 .shared = shared,
                 .engine_cache = std::move(engine_cache),
                 .config = std::move(config),
                 .sink = sink,
                 .stop = handle.stop};
  try {
    handle.thread.emplace(runner_thread_main, std::move(run));
  } catch (const std::exception& failure) {
    log_diagnostic(std::string("analysis thread could not start: ") + failure.what());
    shared->running.store(false);
    try {
      sink->emit(StoppedEvent{.message = std::string(kAbnormalEnd)});
    } catch (...) {
      log_diagnostic("the end of a run could not be reported");
    }
  }
  return handle;
}

void request_stop(RunnerHandle& handle) {
  if (handle.stop) handle.stop->store(true);
}

void stop_and_join_runner(RunnerHandle& handle) {
  request_stop(handle);
  if (handle.thread && handle.thread->joinable()) {
    // Joining oneself would deadlock; only the run's own sink could try, and it must not.
    if (handle.thread->get_id() == std::this_thread::get_id()) {
      handle.thread->detach();
    } else {
      handle.thread->join();
    }
  }
  handle.thread.reset();
}

RunnerHandle& RunnerHandle::operator=(RunnerHandle&& other) noexcept {
  if (this != &other) {
    stop_and_join_runner(*this);
    stop = std::move(other.stop);
    thread = std::move(other.thread);
  }
  return *this;
}

RunnerHandle::~RunnerHandle() { stop_and_join_runner(*this); }

}  // namespace zuvo::runtime
