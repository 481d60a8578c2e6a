// The analysis thread end to end on a recorded folder of a real moving face, with the real
// models, the session at 30 fps, mesh and preview on, and a sink that turns every payload into
// JSON text as the shell does. The source delivers as fast as it is asked and the rate cap is
// lifted, so the figures show what one analysis thread can do:
//   - frames analysed per second of wall time;
//   - median and p90 of the face analysis per frame;
//   - the work outside the face analysis (pose, features, tick, events and their JSON, preview
//     slot) as a share of each frame's time (goal: under 5 %);
//   - resident memory after warm-up and after the last frame (goal: no growth), and the peak;
//   - one preview JPEG of a 640 × 480 frame (goal: under 2 ms).
// Prints figures only; asserts nothing.
//
//   runner_bench [--frames N]   N analysed frames (default 600)
//   runner_bench --long         10,000 frames, to show that memory stays flat
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "zuvo/core/day_clock.h"
#include "zuvo/core/session.h"
#include "zuvo/runtime/frame_sequence.h"
#include "zuvo/runtime/preview_jpeg.h"
#include "zuvo/runtime/run_event_json.h"
#include "zuvo/runtime/runner.h"

// The bench binary is built from this file alone; the folder maker is shared with the tests.
#include "support/recorded_folder.h"

namespace zuvo::runtime {
namespace {

using Clock = std::chrono::steady_clock;

struct Stats {
  double median = 0;
  double p90 = 0;
  double mean = 0;
};

Stats stats_of(std::vector<double> values) {
  Stats stats;
  if (values.empty()) return stats;
  std::sort(values.begin(), values.end());
  stats.median = values[values.size() / 2];
  stats.p90 = values[std::min(values.size() - 1, values.size() * 9 / 10)];
  double sum = 0;
  for (double v : values) sum += v;
  stats.mean = sum / static_cast<double>(values.size());
  return stats;
}

double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages_total = 0;
  long pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return static_cast<double>(pages_resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peak_resident_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Writes every payload as text, as the shell's sink does before handing it to the pages.
class SerialisingSink final : public EventSink {
 public:
  void emit(const RunEvent& event) override {
    text_ = run_event_text(event);
    bytes += text_.size();
    ++count;
    if (const auto* stopped = std::get_if<StoppedEvent>(&event)) stopped_message = stopped->message.value_or("null");
  }
  std::size_t bytes = 0;
  std::size_t count = 0;
  std::string stopped_message;

 private:
  std::string text_;
};

class FolderOpener final : public SourceOpener {
 public:
  explicit FolderOpener(std::string folder) : folder_(std::move(folder)) {}
  std::expected<OpenedSource, std::string> open() override {
    // 100,000 fps: the source never waits, so the analysis sets the pace.
    auto source = open_frame_sequence(folder_, 100'000);
    if (!source) return std::unexpected(source.error());
    return OpenedSource{.source = std::move(*source), .note = std::nullopt};
  }

 private:
  std::string folder_;
};

struct Record {
  std::mutex lock;
  std::condition_variable done;
  std::vector<double> analysis_ms;
  std::vector<double> frame_ms;
  Clock::time_point first;
  Clock::time_point last;
  double rss_after_warmup = 0;
  double rss_at_end = 0;
  bool finished = false;
};

constexpr std::uint64_t kWarmupFrames = 100;

void bench_preview_jpeg() {
  auto still = testing::decode_still(testing::faces_dir() / "london-031-neutral.jpg");
  if (!still || still->width < 640 || still->height < 480) {
    std::printf("preview JPEG: no 640x480 picture (%s)\n", still ? "too small" : still.error().c_str());
    return;
  }
  Frame frame{.data = std::vector<std::uint8_t>(640 * 480 * 3), .width = 640, .height = 480};
  for (std::size_t y = 0; y < 480; ++y) {
    for (std::size_t x = 0; x < 640; ++x) {
      const std::uint8_t* in = still->rgba.data() + (y * still->width + x) * 4;
      std::uint8_t* out = frame.data.data() + (y * 640 + x) * 3;
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
  std::vector<double> times;
  std::size_t bytes = 0;
  for (int i = 0; i < 300; ++i) {
    const auto begin = Clock::now();
    auto jpeg = encode_preview_jpeg(frame);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    if (!jpeg) {
      std::printf("preview JPEG failed: %s\n", jpeg.error().c_str());
      return;
    }
    bytes = jpeg->jpeg.size();
  }
  const Stats stats = stats_of(times);
  std::printf("preview JPEG 640x480 q70: median %.3f ms, p90 %.3f ms, %zu bytes (goal: under 2 ms)\n", stats.median,
              stats.p90, bytes);
}

int run(std::uint64_t frames) {
  auto folder = testing::face_motion_folder();
  if (!folder) {
    std::printf("no recorded folder: %s\n", folder.error().c_str());
    return 1;
  }
  const char* from_environment = std::getenv("ZUVO_MODELS_DIR");
  const std::filesystem::path models = from_environment && *from_environment ? from_environment : ZUVO_MODELS_DIR;

  static constexpr core::RoutineId kGoals[] = {core::RoutineId::face};
  auto shared =
      std::make_shared<RuntimeShared>(std::filesystem::temp_directory_path(),
                                      core::session_new(core::Frequency::medium, kGoals, core::ScoreThresholds{}, 30,
                                                        std::nullopt, nullptr, std::make_shared<core::LocalDayClock>()),
                                      BaselineMap{});
  shared->fps = 250;  // 1000 / 250 − 4 = 0 ms: the rate cap never drops a frame
  shared->mesh = true;
  shared->preview = true;

  const double rss_before = resident_mib();
  Record record;
  record.analysis_ms.reserve(frames);
  record.frame_ms.reserve(frames);
  RunnerConfig config;
  config.models_dir = models;
  config.frame_timing = [&record, frames](const FrameTiming& timing) {
    if (timing.seq > frames) return;
    const auto now = Clock::now();
    if (timing.seq == 1) record.first = now;
    if (timing.seq == kWarmupFrames) record.rss_after_warmup = resident_mib();
    record.analysis_ms.push_back(timing.analysis_ms);
    record.frame_ms.push_back(timing.frame_ms);
    if (timing.seq == frames) {
      record.last = now;
      record.rss_at_end = resident_mib();
      const std::lock_guard lock(record.lock);
      record.finished = true;
      record.done.notify_all();
    }
  };
  auto sink = std::make_shared<SerialisingSink>();
  RunnerHandle handle = start_runner(std::make_unique<FolderOpener>(folder->string()), shared,
                                     std::make_shared<EngineCache>(), std::move(config), sink);
  {
    std::unique_lock lock(record.lock);
    record.done.wait(lock, [&] { return record.finished || !shared->running.load(); });
  }
  stop_and_join_runner(handle);
  if (!record.finished) {
    std::printf("the run ended early: %s\n", sink->stopped_message.c_str());
    return 1;
  }

  const Stats analysis = stats_of(record.analysis_ms);
  const Stats frame = stats_of(record.frame_ms);
  double analysis_sum = 0;
  double frame_sum = 0;
  for (std::size_t i = 0; i < record.frame_ms.size(); ++i) {
    analysis_sum += record.analysis_ms[i];
    frame_sum += record.frame_ms[i];
  }
  const double wall_s = std::chrono::duration<double>(record.last - record.first).count();
  std::printf("recorded folder: %s (320x320, real face)\n", folder->c_str());
  std::printf("frames analysed: %llu, session at 30 fps, mesh and preview on, no rate cap\n",
              static_cast<unsigned long long>(frames));
  std::printf("throughput: %.1f frames per second of wall time (%.2f ms per frame incl. the source)\n",
              static_cast<double>(frames - 1) / wall_s, wall_s * 1000.0 / static_cast<double>(frames - 1));
  std::printf("face analysis per frame: median %.2f ms, p90 %.2f ms, mean %.2f ms\n", analysis.median, analysis.p90,
              analysis.mean);
  std::printf("whole round per frame: median %.2f ms, p90 %.2f ms\n", frame.median, frame.p90);
  std::printf(
      "outside the face analysis (pose, features, tick, events, JSON, preview slot): %.3f ms per frame, "
      "%.2f %% of frame time (goal: under 5 %%)\n",
      (frame_sum - analysis_sum) / static_cast<double>(record.frame_ms.size()),
      100.0 * (frame_sum - analysis_sum) / frame_sum);
  std::printf("events: %zu, %.1f KiB of JSON text\n", sink->count, static_cast<double>(sink->bytes) / 1024.0);
  std::printf(
      "resident memory: %.1f MiB before the run, %.1f MiB after %llu frames, %.1f MiB after %llu frames "
      "(growth %+.1f MiB); peak %.1f MiB\n",
      rss_before, record.rss_after_warmup, static_cast<unsigned long long>(kWarmupFrames), record.rss_at_end,
      static_cast<unsigned long long>(frames), record.rss_at_end - record.rss_after_warmup,
      std::max({peak_resident_mib(), record.rss_at_end, record.rss_after_warmup}));
  bench_preview_jpeg();
  return 0;
}

}  // namespace
}  // namespace zuvo::runtime

int main(int argc, char** argv) {
  const char* usage =
      "usage: runner_bench [--frames N | --long]\n"
      "Runs the analysis thread on a recorded moving face with the real models and prints throughput,\n"
      "per-frame times, the work outside the face analysis, resident memory and the preview JPEG time.\n"
      "  --frames N   N analysed frames (default 600)\n"
      "  --long       10,000 frames, to show that memory stays flat\n";
  std::uint64_t frames = 600;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help") {
      std::fputs(usage, stdout);
      return 0;
    }
    if (argument == "--long") {
      frames = 10'000;
    } else if (argument == "--frames" && i + 1 < argc) {
      frames = std::max<std::uint64_t>(std::strtoull(argv[++i], nullptr, 10), zuvo::runtime::kWarmupFrames + 1);
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  return zuvo::runtime::run(frames);
}
