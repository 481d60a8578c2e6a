// Cost of the tray face's work per image: drawing one face at 32 to 96 pixels (the tray
// draws at 48, and 96 on doubled screens), one
// animation step (with and without a new image), and one PNG encode of a 64-pixel icon.
// Run with --help for Google Benchmark's options. The idle processor check is
// tray_face_idle_cpu.
#include <benchmark/benchmark.h>

#include "tray/tray_face_animation.h"
#include "tray/tray_face_drawing.h"
#include "tray/tray_icon_png.h"

namespace zuvo::app {
namespace {

FaceParams busy_face() {
  FaceParams p;
  p.smile = 0.6f;
  p.mouth_tension = 0.1f;
  p.jaw_open = 0.3f;
  p.eye_open = 0.8f;
  p.brow_furrow = 0.5f;
  p.brow_raise = 0.2f;
  p.roll = 9;
  p.yaw = 0.3f;
  p.pitch = -0.2f;
  return p;
}

void BM_DrawFace(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const FaceParams p = busy_face();
  colorize_face(size, {}, kFaceGrey, 1);  // masks are cached once per size
  for (auto _ : state) {
    auto image = colorize_face(size, rasterize_face(size, p), {48, 209, 88}, 1.0f);
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(BM_DrawFace)->Arg(32)->Arg(48)->Arg(64)->Arg(96)->Unit(benchmark::kMicrosecond);

// One animated cycle at 64 pixels. Arg 1: the target jumps every cycle, so each step
// redraws; arg 0: the face holds still, so a step only eases and decides.
void BM_AnimationStep(benchmark::State& state) {
  const bool moving = state.range(0) != 0;
  TrayFaceAnimation loop;
  TrayFaceFields fields;
  fields.mode = TrayFaceMode::face;
  fields.live = true;
  fields.size = 64;
  fields.tone = FaceTone::smile;
  fields.params = busy_face();
  double now = 0;
  loop.cycle(fields, now);
  bool flip = false;
  for (auto _ : state) {
    if (moving) {
      flip = !flip;
      fields.params.smile = flip ? 1.0f : 0.0f;
    }
    now += 100;
    auto image = loop.cycle(fields, now);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_AnimationStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EncodePng(benchmark::State& state) {
  const auto image = colorize_face(64, rasterize_face(64, busy_face()), {48, 209, 88}, 1.0f);
  for (auto _ : state) {
    auto png = encode_png_rgba(image, 64);
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zuvo::app

BENCHMARK_MAIN();
