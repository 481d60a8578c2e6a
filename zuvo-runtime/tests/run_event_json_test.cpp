// The payloads of the run's events: their names, and the mesh's text, written without a JSON
// value in between, against the JSON library's own writing of the same payload.
#include "zuvo/core/json_text.h"
#include "zuvo/runtime/run_event_json.h"

#include <gtest/gtest.h>

#include <bit>
#include <nlohmann/json.hpp>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "support/recorded_run.h"

namespace zuvo::runtime {
namespace {

std::string dumped(const RunEvent& event) {
  return core::compact_json(run_event_value(event));
}

TEST(RunEventJson, EveryEventOfARunIsNamedAndWrittenAsItsPayload) {
  std::vector<std::string> names;
  for (const RunEvent& event : testing::recorded_run()) {
    const std::string name(run_event_name(event));
    if (names.empty() || names.back() != name) names.push_back(name);
    EXPECT_EQ(run_event_text(event), dumped(event)) << name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"started", "session", "mesh", "perf", "session", "stopped"}));
}

TEST(RunEventJson, AMeshIsWrittenAsTheJsonLibraryWritesItsNumbers) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kLeast = std::numeric_limits<double>::denorm_min();
  const std::vector<MeshPoint> awkward = {
      {0.0, -0.0},
      {1.0, -1.0},
      {0.0001, 0.00001},
      {1e-7, 123456789.0},
      {1e15, 1e16},
      {1e17, 0.1 + 0.2},
      {kMax, -kMax},
      {kLeast, -kLeast},
      {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()},
      {-std::numeric_limits<double>::infinity(), 5e-324},
  };
  EXPECT_EQ(run_event_text(MeshEvent{.seq = 0, .points = awkward}), dumped(MeshEvent{.seq = 0, .points = awkward}));
  EXPECT_EQ(run_event_text(MeshEvent{.seq = std::numeric_limits<std::uint64_t>::max(), .points = std::nullopt}),
            R"({"points":null,"seq":18446744073709551615})");
  EXPECT_EQ(run_event_text(MeshEvent{.seq = 1, .points = std::vector<MeshPoint>{}}), R"({"points":[],"seq":1})");

  // Any double at all, by its bits: a fixed seed keeps a failure reproducible.
  std::mt19937_64 bits(20240617);
  std::vector<MeshPoint> any(20'000);
  for (MeshPoint& point : any) point = {std::bit_cast<double>(bits()), std::bit_cast<double>(bits())};
  const MeshEvent random_mesh{.seq = 7, .points = any};
  EXPECT_EQ(run_event_text(random_mesh), dumped(random_mesh));
  // And the four-decimal fractions a real mesh holds, inside and around the frame.
  std::uniform_int_distribution<int> ten_thousandths(-20'000, 30'000);
  for (MeshPoint& point : any) point = {ten_thousandths(bits) / 10'000.0, ten_thousandths(bits) / 10'000.0};
  const MeshEvent fraction_mesh{.seq = 8, .points = any};
  EXPECT_EQ(run_event_text(fraction_mesh), dumped(fraction_mesh));
}

}  // namespace
}  // namespace zuvo::runtime
