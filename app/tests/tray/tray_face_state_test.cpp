// Which updates of the tray face's shared state wake its thread, and the icon size.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "tray/tray_face_state.h"

namespace zuvo::app {
namespace {

// Open eyes keep the features apart from the shut-eye idle look; only the smile varies between
// cases.
FaceParams with_smile(float smile) {
  FaceParams p;
  p.smile = smile;
  p.eye_open = 1;
  return p;
}

struct Update {
  TrayFaceMode mode;
  std::uint8_t preset;
  FaceTone tone;
  FaceParams params;
};

// The before updates are applied first; wakes says whether the final update must raise the
// generation by exactly one or leave it unchanged.
struct WakeCase {
  const char* what;
  std::vector<Update> before;
  Update update;
  bool wakes;
};

// The cases expect that a fresh state counts as idle, and that in idle and starting mode the
// preset, tone and parameters are ignored for waking; in face mode any of them changing wakes, and
// NaN, never equal to itself, wakes every time.
TEST(TrayFaceState, OnlyVisibleChangesWakeTheThread) {
  const auto face = [](std::uint8_t preset, FaceTone tone, FaceParams p) {
    return Update{TrayFaceMode::face, preset, tone, p};
  };
  const Update starting{TrayFaceMode::starting, 0, FaceTone::plain, {}};
  const Update idle{TrayFaceMode::idle, 0, FaceTone::plain, {}};
  FaceParams nan_params = with_smile(0.5f);
  nan_params.yaw = NAN;
  const WakeCase cases[] = {
      {"started", {}, starting, true},
      {"started twice", {starting}, starting, false},
      {"idle again, even with other values", {}, {TrayFaceMode::idle, 3, FaceTone::strain, with_smile(1)}, false},
      {"starting again with other parameters", {starting}, {TrayFaceMode::starting, 2, FaceTone::smile, with_smile(1)}, false},
      {"stopped", {starting}, idle, true},
      {"first face", {starting}, face(1, FaceTone::plain, with_smile(0.5f)), true},
      {"the same readout again", {starting, face(1, FaceTone::plain, with_smile(0.5f))},
       face(1, FaceTone::plain, with_smile(0.5f)), false},
      {"same parameters and tone, new preset", {starting, face(1, FaceTone::plain, with_smile(0.5f))},
       face(2, FaceTone::plain, with_smile(0.5f)), true},
      {"a parameter moved", {starting, face(1, FaceTone::plain, with_smile(0.5f))},
       face(1, FaceTone::plain, with_smile(0.5001f)), true},
      {"tone changed", {starting, face(1, FaceTone::plain, with_smile(0.5f))},
       face(1, FaceTone::strain, with_smile(0.5f)), true},
      {"NaN never equals", {starting, face(1, FaceTone::plain, nan_params)}, face(1, FaceTone::plain, nan_params), true},
      {"face lost", {starting, face(1, FaceTone::plain, with_smile(0.5f))}, starting, true},
  };
  for (const auto& c : cases) {
    // A fresh state for each case so one case's generation count cannot leak into the next.
    TrayFaceState state(true, 16);
    for (const auto& u : c.before) set_tray_face_state(state, u.mode, u.preset, u.tone, u.params);
    const auto before = state.snapshot().generation;
    set_tray_face_state(state, c.update.mode, c.update.preset, c.update.tone, c.update.params);
    const auto after = state.snapshot();
    EXPECT_EQ(after.generation - before, c.wakes ? 1u : 0u) << c.what;
    // Stored either way.
    EXPECT_EQ(after.mode, c.update.mode) << c.what;
    EXPECT_EQ(after.preset, c.update.preset) << c.what;
    EXPECT_EQ(after.tone, c.update.tone) << c.what;
  }
}

// Constructed with live off at size 16, so setting those same values is no change; the two real
// changes and the stop each add one: 0, then 2, then 3.
TEST(TrayFaceState, SizeLiveAndStop) {
  TrayFaceState state(false, 16);
  EXPECT_EQ(state.snapshot().generation, 0u);
  set_tray_face_size(state, 16);
  set_tray_face_live(state, false);
  EXPECT_EQ(state.snapshot().generation, 0u) << "unchanged values wake nobody";
  set_tray_face_size(state, 32);
  set_tray_face_live(state, true);
  EXPECT_EQ(state.snapshot().generation, 2u);
  EXPECT_EQ(state.snapshot().size, 32u);
  EXPECT_TRUE(state.snapshot().live);
  stop_tray_face(state);
  EXPECT_EQ(state.snapshot().generation, 3u);
  EXPECT_TRUE(state.snapshot().stop);
}

TEST(TrayFaceState, AChangeWakesAWaiter) {
  TrayFaceState state(true, 16);
  std::atomic<bool> woke = false;
  std::thread waiter([&] {
    std::unique_lock guard(state.lock);
    // The predicate makes the wait safe against the update landing before the wait begins: the
    // generation is then already nonzero and the wait returns at once.
    state.wake.wait(guard, [&] { return state.fields.generation != 0; });
    woke = true;
  });
  set_tray_face_state(state, TrayFaceMode::starting, 0, FaceTone::plain, {});
  waiter.join();  // would hang without the notification
  EXPECT_TRUE(woke);
}

// The expected sizes are 48 times the scale, capped at 144 (1.25 gives 60, 4 gives 144); no scale,
// a scale below 1, zero, a negative value and NaN all give 48.
TEST(TrayFaceParams, IconSizeFollowsTheMonitorScale) {
  const std::pair<std::optional<double>, std::uint32_t> cases[] = {
      {std::nullopt, 48}, {1.0, 48}, {1.25, 60}, {2.0, 96}, {3.0, 144}, {4.0, 144}, {5.0, 144},
      {0.5, 48},          {0.0, 48}, {-2.0, 48}, {NAN, 48}, {1e30, 144}};
  for (const auto& [scale, size] : cases) {
    // A missing scale is printed as -1 in the failure message.
    EXPECT_EQ(tray_icon_size_for_scale(scale), size) << (scale ? *scale : -1);
  }
}

}  // namespace
}  // namespace zuvo::app
