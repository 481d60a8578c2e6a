#include "tray/tray_face_state.h"

#include <algorithm>
#include <cmath>

namespace zuvo::app {
namespace {

void bump(TrayFaceState& state) {
  ++state.fields.generation;
  state.wake.notify_all();
}

bool same_params(const FaceParams& a, const FaceParams& b) {
  const auto left = a.as_array(), right = b.as_array();
  for (std::size_t i = 0; i < FaceParams::kCount; ++i) {
    if (!(left[i] == right[i])) return false;
  }
  return true;
}

}  // namespace

TrayFaceState::TrayFaceState(bool live, std::uint32_t size) {
  fields.live = live;
  fields.size = size;
}

TrayFaceFields TrayFaceState::snapshot() const {
  std::lock_guard guard(lock);
  return fields;
}

void set_tray_face_size(TrayFaceState& state, std::uint32_t size) {
  std::lock_guard guard(state.lock);
  const bool changed = state.fields.size != size;
  state.fields.size = size;
  if (changed) bump(state);
}

void set_tray_face_live(TrayFaceState& state, bool live) {
  std::lock_guard guard(state.lock);
  const bool changed = state.fields.live != live;
  state.fields.live = live;
  if (changed) bump(state);
}

void set_tray_face_state(TrayFaceState& state, TrayFaceMode mode, std::uint8_t preset, FaceTone tone,
                         const FaceParams& params) {
  std::lock_guard guard(state.lock);
  TrayFaceFields& f = state.fields;
  bool wake = true;
  if (mode == f.mode) {
    if (mode != TrayFaceMode::face) {
      wake = false;
    } else if (same_params(params, f.params) && tone == f.tone) {
      wake = preset != f.preset;
    }
  }
  f.mode = mode;
  f.preset = preset;
  f.tone = tone;
  f.params = params;
  if (wake) bump(state);
}

void stop_tray_face(TrayFaceState& state) {
  std::lock_guard guard(state.lock);
  state.fields.stop = true;
  bump(state);
}

std::uint32_t tray_icon_size_for_scale(std::optional<double> scale) {
  // Linux tray hosts show their icons at 22 to 24 pixels a scale unit, some panels larger:
  // twice that is drawn, and the host scales it down rather than blurring a small one up.
  constexpr double kBase = 48.0, kLargest = 144.0;
  if (!scale) return static_cast<std::uint32_t>(kBase);
  const double pixels = std::round(*scale * kBase);
  // NaN falls to the smallest icon, like a failed monitor query.
  if (!(pixels > kBase)) return static_cast<std::uint32_t>(kBase);
  if (pixels > kLargest) return static_cast<std::uint32_t>(kLargest);
  return static_cast<std::uint32_t>(pixels);
}

}  // namespace zuvo::app
