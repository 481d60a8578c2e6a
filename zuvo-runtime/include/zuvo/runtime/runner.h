// One measuring run: the analysis thread "zuvo-runner".
//
// The shell starts a run with a source opener, the shared runtime block, the engine cache,
// a small configuration and an event sink. The thread opens the source, loads the face
// models into the engine cache when it is still empty, begins the coaching session with
// the stored baseline of that source and emits "started". Then, per frame: stop flag; next
// frame (a source that yields none is asked again every 50 ms, for up to 5 s); hand-wave
// check; rate cap; face analysis, head pose and features; one session tick; its events as
// "session"; "mesh"; the preview slot; "perf" after a tick with a "second" event. At the end
// it empties the preview slot, finishes the session (its events go out as "session"),
// releases the engine cache and closes the source, clears the current source and the
// running flag, and emits "stopped" last.
//
// Events (run_event.h; the payloads the pages get are run_event_json.h's):
//   StartedEvent   the source, the opener's note, the `at` of the source's stored baseline
//   SessionEvent   one per session event, in the order the tick reported them
//   MeshEvent      the landmarks as fractions of the frame, 4 decimals, while the mesh switch
//                  is on; once without points when the face is lost; `seq` is the frame's
//                  number, 1 for the first analysed
//   PerfEvent      frames analysed since the last one and their mean face analysis time,
//                  one decimal
//   StoppedEvent   why the run ended; none after a requested stop
//
// Stop messages: the opener's failure text; "顔認識のモデルを読み込めません: " + cause;
// "カメラとの接続が切れました。つなぎ直してから、もう一度開始してください: " + cause;
// "手を振ったので、計測を止めました。"; "解析中にエラーが起きたため停止しました: " + cause;
// "解析の途中で異常終了したため、停止しました。" (an unexpected failure, or no thread).
//
// start_runner, request_stop and stop_and_join_runner run on the shell's threads; the sink
// is called only on "zuvo-runner" (or, when that thread cannot start, once by start_runner).
// Never join a run on a thread the sink waits for (the shell's sink waits for the main
// thread on "started" and "stopped").
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "zuvo/runtime/clock.h"
#include "zuvo/runtime/engine_cache.h"
#include "zuvo/runtime/event_sink.h"
#include "zuvo/runtime/frame_source.h"
#include "zuvo/runtime/hand_wave_worker.h"
#include "zuvo/runtime/runtime_shared.h"

namespace zuvo::runtime {

// Times of one analysed frame, in milliseconds, for measuring tools; the app sets no
// observer.
struct FrameTiming {
  std::uint64_t seq = 0;
  double analysis_ms = 0;  // the face analysis alone (what "inferMs" averages)
  double frame_ms = 0;     // from the frame's arrival to the end of its round: analysis, pose,
                           // features, tick, events, preview slot
};

// The clocks a run reads, once per frame: `now_ms` times the rate cap, the session's seconds
// and phases, the hand worker's pacing and the lost-camera bound; `wall_ms` places the
// frame in the day record. The app keeps the process clocks; a test that plays recorded
// frames can give each frame a time of its own, so that what the run decides does not
// hang on how fast the machine analyses.
struct RunClock {
  std::function<double()> now_ms = monotonic_ms;
  std::function<std::int64_t()> wall_ms = wall_clock_ms;
};

struct RunnerConfig {
  std::filesystem::path models_dir;  // the three face model files
  // Supplies the hand detector for wave-stop; empty, or answering nullptr, means none.
  HandDetectorFactory hand_detector_factory;
  // How long a source may yield no frame before the run ends as a lost camera.
  std::chrono::milliseconds no_frame_limit{5000};
  // Called on the analysis thread after each analysed frame, when set.
  std::function<void(const FrameTiming&)> frame_timing;
  RunClock clock;
};

// The shell's hold on a run. Move-only; destroying a handle stops and joins the run.
struct RunnerHandle {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::optional<std::thread> thread;  // none when the thread could not be started

  RunnerHandle() = default;
  RunnerHandle(RunnerHandle&&) noexcept = default;
  RunnerHandle& operator=(RunnerHandle&& other) noexcept;
  RunnerHandle(const RunnerHandle&) = delete;
  RunnerHandle& operator=(const RunnerHandle&) = delete;
  ~RunnerHandle();
};

// Sets `running` and starts "zuvo-runner". Never fails: when the thread cannot be started,
// `running` is cleared, "stopped" is emitted at once (on the caller's thread) with the
// abnormal-end message, and the handle has no thread. The caller makes sure no run goes.
RunnerHandle start_runner(std::unique_ptr<SourceOpener> opener, std::shared_ptr<RuntimeShared> shared,
                          std::shared_ptr<EngineCache> engine_cache, RunnerConfig config,
                          std::shared_ptr<EventSink> sink);

// Raises the stop flag and returns at once. The run stops after the frame in hand.
void request_stop(RunnerHandle& handle);

// Raises the stop flag and waits for the thread, so the run's last "session" events and
// "stopped" have been emitted when it returns. Safe to call twice.
void stop_and_join_runner(RunnerHandle& handle);

// The rate cap: true when a frame arriving at `now_ms` must be dropped because the last
// analysis started less than 1000 / fps − 4 ms before (fps 0 counts as 1). Nothing is
// dropped before the first analysis of a run.
bool rate_cap_drops(std::optional<double> last_analysis_start_ms, double now_ms, std::uint32_t fps);

}  // namespace zuvo::runtime
