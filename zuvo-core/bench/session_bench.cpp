// Replays a 30 fps observation stream through session_tick and prints the time per tick
// and the heap allocations per tick in the steady state, once without a day store and
// once with a FileDayStore in a temporary folder (which writes the day file once a
// minute, with fsync). Allocations are counted by replacing the global operator new.
//
//   session_bench          runs both
//   session_bench --help   prints this usage
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "zuvo/core/day_clock.h"
#include "zuvo/core/day_store.h"
#include "zuvo/core/session.h"

// The replaced operator new takes its memory from malloc, so free is the matching release;
// GCC cannot see that through the replacement.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_sizes[8]{};  // by size: <=64, <=128, <=256, <=512, <=1K, <=4K, <=64K, more
void note_size(std::size_t size) {
  int bin = size <= 64 ? 0 : size <= 128 ? 1 : size <= 256 ? 2 : size <= 512 ? 3 : size <= 1024 ? 4
          : size <= 4096 ? 5 : size <= 65536 ? 6 : 7;
  g_sizes[bin].fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  note_size(size);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace zuvo::core;

constexpr double kFrameMs = 1000.0 / 30;
constexpr int kWarmupTicks = 30 * 60 * 6;     // six minutes: every nudge window is full
constexpr int kMeasuredTicks = 30 * 60 * 10;  // ten minutes of steady measuring

// A plausible face: a slow smile wave, a blink every four seconds, a little head motion.
Observation observation_at(int frame) {
  const double t = frame * kFrameMs / 1000.0;
  Observation o;
  o.distance = 52 + 3 * std::sin(t / 7);
  o.pitch = 2 * std::sin(t / 5);
  o.roll = std::sin(t / 3);
  o.yaw = 4 * std::sin(t / 11);
  o.drop = 0.5 * std::sin(t / 13);
  o.signals.smile = 0.25 + 0.25 * std::sin(t / 9);
  o.signals.furrow = 0.05 + 0.05 * std::sin(t / 4);
  o.signals.squint = 0.1;
  o.signals.frown = 0.05;
  o.signals.browUp = 0.1;
  o.signals.jawOpen = 0.05;
  o.signals.blink = (frame % 120) < 4 ? 0.8 : 0.05;
  o.pucker = 0.02;
  o.funnel = 0.01;
  o.stretch = 0.03;
  return o;
}

Baseline bench_baseline() {
  Baseline b;
  b.signals.smile = 0.05;
  b.signals.furrow = 0.03;
  b.signals.blink = 0.05;
  b.distance = 52;
  b.pitch = 0;
  b.roll = 0;
  b.yaw = 0;
  b.drop = 0;
  b.frames = 150;
  b.at = 1;
  b.range = Range{0.6, 0.4, 0.5, 0.4};
  return b;
}

void run(const char* label, std::unique_ptr<DayStore> store) {
  constexpr RoutineId goals[] = {RoutineId::face, RoutineId::eyes, RoutineId::neck};
  Session session = session_new(Frequency::medium, goals, ScoreThresholds{}, 30, bench_baseline(), std::move(store),
                                std::make_shared<LocalDayClock>());
  session_begin(session, bench_baseline());
  const std::int64_t wall0 = 1'781'514'300'000;
  std::vector<SessionEvent> events;
  events.reserve(16);
  std::uint64_t event_count = 0;

  auto tick = [&](int frame) {
    const double now = frame * kFrameMs;
    events.clear();
    const std::optional<Observation> obs =
        (frame % 900) < 870 ? std::optional<Observation>(observation_at(frame)) : std::nullopt;
    session_tick(session, now, wall0 + static_cast<std::int64_t>(now), obs, events);
    event_count += events.size();
  };

  for (int frame = 0; frame < kWarmupTicks; ++frame) tick(frame);
  const std::uint64_t allocations_before = g_allocations.load();
  std::uint64_t sizes_before[8];
  for (int i = 0; i < 8; ++i) sizes_before[i] = g_sizes[i].load();
  const auto start = std::chrono::steady_clock::now();
  for (int frame = kWarmupTicks; frame < kWarmupTicks + kMeasuredTicks; ++frame) tick(frame);
  const auto stop = std::chrono::steady_clock::now();
  const std::uint64_t allocations = g_allocations.load() - allocations_before;
  std::uint64_t sizes[8];
  for (int i = 0; i < 8; ++i) sizes[i] = g_sizes[i].load() - sizes_before[i];
  session_finish(session);

  const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
  std::printf("%-22s %9.1f ns/tick  %8.4f allocations/tick (%llu in %d ticks)  %.2f events/tick\n", label,
              ns / kMeasuredTicks, static_cast<double>(allocations) / kMeasuredTicks,
              static_cast<unsigned long long>(allocations), kMeasuredTicks,
              static_cast<double>(event_count) / (kWarmupTicks + kMeasuredTicks));
  std::printf("%-22s allocations by size: <=64 %llu, <=128 %llu, <=256 %llu, <=512 %llu, <=1K %llu, <=4K %llu, "
              "<=64K %llu, more %llu\n",
              "", static_cast<unsigned long long>(sizes[0]), static_cast<unsigned long long>(sizes[1]),
              static_cast<unsigned long long>(sizes[2]), static_cast<unsigned long long>(sizes[3]),
              static_cast<unsigned long long>(sizes[4]), static_cast<unsigned long long>(sizes[5]),
              static_cast<unsigned long long>(sizes[6]), static_cast<unsigned long long>(sizes[7]));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage =
      "usage: session_bench\n"
      "Replays a 30 fps observation stream through session_tick, without a day store and with a file\n"
      "day store; prints the time and the heap allocations per tick. Asserts nothing.\n";
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(usage.c_str(), stdout);
    return 0;
  }
  if (argc > 1) {
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  std::printf("session_tick, 30 fps stream, %d warm-up ticks, %d measured ticks\n", kWarmupTicks, kMeasuredTicks);
  run("no day store", nullptr);

  std::string pattern = (std::filesystem::temp_directory_path() / "zuvo-session-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = pattern;
  run("file day store", std::make_unique<FileDayStore>(folder / "days"));
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
