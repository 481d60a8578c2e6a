// Cost of one runtime event in the shell's event sink, on the analysis thread, up to the
// hand-over of its text to the main thread (a shell that keeps only the text's size):
//   - SinkMesh: a "mesh" of 478 points, written straight to text;
//   - JsonValueMesh: the same mesh the way a JSON-valued event took it: the runner made a
//     JSON value of the points, the sink copied it and dumped the copy;
//   - SinkLive: a live readout with a face, in English (translated, tray face, text).
// Counters: allocations and text bytes per event. Run with --help for Google Benchmark's
// options.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <nlohmann/json.hpp>

#include "events/app_event_sink.h"
#include "support/recorded_run.h"
#include "support/test_state.h"
#include "zuvo/core/json_text.h"
#include "zuvo/runtime/json_forms.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace zuvo::app {
namespace {

class CountingShell final : public Shell {
 public:
  bool emit_event(std::string_view, std::string payload_json) override {
    bytes += payload_json.size();
    return true;
  }
  void present_main_window() override {}
  void hide_main_window() override {}
  void open_coach_panel(bool) override {}
  void close_coach_panel() override {}
  void open_settings_window(std::string) override {}
  void close_settings_window() override {}
  void set_settings_window_title(std::string) override {}
  void set_tray_labels(const TrayLabels&) override {}
  void set_tray_toggle_enabled(bool) override {}
  void set_tray_icon(const std::filesystem::path&) override {}
  std::uint32_t tray_icon_size() override { return 48; }
  bool show_notification(const std::string&, const std::string&) override { return true; }
  bool open_url(const std::string&) override { return false; }
  void request_exit(int) override {}
  bool is_main_thread() const override { return false; }
  bool post_to_main(std::function<void()>) override { return true; }
  bool run_on_main(std::function<void()>, std::chrono::milliseconds) override { return true; }
  std::optional<std::filesystem::path> downloads_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> resources_dir() const override { return std::nullopt; }

  std::uint64_t bytes = 0;
};

void report(benchmark::State& state, std::uint64_t allocations_before, std::uint64_t bytes) {
  const auto events = static_cast<double>(state.iterations());
  state.counters["allocs/event"] = static_cast<double>(allocations.load() - allocations_before) / events;
  state.counters["bytes/event"] = static_cast<double>(bytes) / events;
}

void run_sink(benchmark::State& state, const runtime::RunEvent& event) {
  testing::TempFolder data;
  CountingShell shell;
  std::shared_ptr<AppState> app_state = testing::make_test_state(data.path(), core::Language::en);
  shell.register_state(app_state);
  AppEventSink sink(shell, app_state);
  const std::uint64_t before = allocations.load();
  for (auto _ : state) sink.emit(event);
  report(state, before, shell.bytes);
}

void BM_SinkMesh(benchmark::State& state) {
  run_sink(state, runtime::MeshEvent{.seq = 41, .points = runtime::testing::recorded_mesh_points()});
}
BENCHMARK(BM_SinkMesh)->Unit(benchmark::kMicrosecond);

void BM_JsonValueMesh(benchmark::State& state) {
  const std::vector<runtime::MeshPoint> points = runtime::testing::recorded_mesh_points();
  std::uint64_t bytes = 0;
  const std::uint64_t before = allocations.load();
  for (auto _ : state) {
    nlohmann::json payload = nlohmann::json::object();
    payload["points"] = runtime::points_to_value(points);
    payload["seq"] = 41;
    const nlohmann::json forwarded = payload;
    bytes += zuvo::core::compact_json(forwarded).size();
  }
  report(state, before, bytes);
}
BENCHMARK(BM_JsonValueMesh)->Unit(benchmark::kMicrosecond);

void BM_SinkLive(benchmark::State& state) {
  run_sink(state, core::SessionEvent(runtime::testing::recorded_live_face()));
}
BENCHMARK(BM_SinkLive)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zuvo::app

BENCHMARK_MAIN();
