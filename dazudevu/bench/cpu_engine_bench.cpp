// Time per inference of the processor-only engine (backend 2, from the ONNX and from the TFLite
// files) beside onnxruntime (backend 0), one thread each, on a real face photograph.
//
// Prints one table: per model the median and the fastest of many runs after a warm-up, and the
// load time. The three backends take turns run by run (their order rotating), so a machine
// that gets busier or quieter meanwhile weighs on all of them alike.
//
//   cpu_engine_bench [RUNS]   RUNS timed runs per backend and model (default 200)
//   cpu_engine_bench --help   prints this usage
#include <zuvo/face/cpu_engine.h>
#include <zuvo/face/engine.h>

#include "support/jpeg_image.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace zuvo::face;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The photograph's central square, nearest-sampled to size × size and mapped to [lo, hi].
std::vector<float> photo_input(std::size_t size, float lo, float hi) {
  std::vector<float> out(size * size * 3, 0.5F);
  const auto image = testing::load_jpeg(testing::fixtures_dir() / "london-064-neutral.jpg");
  if (!image) {
    std::fprintf(stderr, "fixture photograph not found, timing a grey image\n");
    return out;
  }
  const std::size_t side = std::min(image->width, image->height);
  const std::size_t x0 = (image->width - side) / 2;
  const std::size_t y0 = (image->height - side) / 2;
  for (std::size_t y = 0; y < size; ++y) {
    for (std::size_t x = 0; x < size; ++x) {
      const std::size_t sx = x0 + x * side / size;
      const std::size_t sy = y0 + y * side / size;
      for (std::size_t c = 0; c < 3; ++c) {
        out[(y * size + x) * 3 + c] = lo + (hi - lo) * static_cast<float>(image->pixels[(sy * image->width + sx) * 3 + c]) / 255.0F;
      }
    }
  }
  return out;
}

struct Timing {
  double median_ms = 0;
  double fastest_ms = 0;
};

constexpr int kWarmupRuns = 5;

double timed_run(Model& model, const std::vector<float>& input) {
  const auto start = Clock::now();
  auto result = model.run(input);
  const double ms = ms_since(start);
  if (!result) {
    std::fprintf(stderr, "run failed: %s\n", result.error().c_str());
    std::exit(1);
  }
  return ms;
}

// Times each model `runs` times on the same input, the models taking turns: in run i the
// order starts at model i mod n.
template <std::size_t N>
std::array<Timing, N> time_interleaved(const std::array<Model*, N>& models, const std::vector<float>& input, int runs) {
  for (Model* model : models) {
    for (int i = 0; i < kWarmupRuns; ++i) (void)timed_run(*model, input);
  }
  std::array<std::vector<double>, N> times;
  for (int i = 0; i < runs; ++i) {
    for (std::size_t k = 0; k < N; ++k) {
      const std::size_t m = (static_cast<std::size_t>(i) + k) % N;
      times[m].push_back(timed_run(*models[m], input));
    }
  }
  std::array<Timing, N> timings;
  for (std::size_t m = 0; m < N; ++m) {
    std::ranges::sort(times[m]);
    timings[m] = {times[m][times[m].size() / 2], times[m].front()};
  }
  return timings;
}

constexpr const char* kUsage =
    "usage: cpu_engine_bench [RUNS]\n"
    "Times one inference of each face model on onnxruntime (backend 0) and on the processor-only\n"
    "engine from the ONNX and the TFLite files (backend 2), one thread, the backends interleaved\n"
    "run by run; prints the median and fastest times and the load times.\n"
    "  RUNS   timed runs per backend and model after 5 warm-up runs (default 200)\n";

}  // namespace

int main(int argc, char** argv) {
  int runs = 200;
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2) {
    char* end = nullptr;
    const long asked = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || asked < 1 || asked > 1'000'000) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    runs = static_cast<int>(asked);
  } else if (argc > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const auto models_dir = testing::models_dir();

  auto start = Clock::now();
  auto reference = load_engine(models_dir, 0, 1);
  const double reference_load_ms = ms_since(start);
  if (!reference) {
    std::fprintf(stderr, "%s\n", reference.error().c_str());
    return 1;
  }
  start = Clock::now();
  auto engine = load_engine(models_dir, 2, 1);
  const double engine_load_ms = ms_since(start);
  if (!engine) {
    std::fprintf(stderr, "%s\n", engine.error().c_str());
    return 1;
  }

  const auto detector_input = photo_input(128, -1.0F, 1.0F);
  const auto landmarks_input = photo_input(256, 0.0F, 1.0F);
  auto landmarks = reference->face_landmarks_detector->run(landmarks_input);
  std::vector<float> blendshapes_input;
  for (std::size_t i = 0; i < 146 && landmarks; ++i) {
    blendshapes_input.push_back((*landmarks)[0][i * 3]);
    blendshapes_input.push_back((*landmarks)[0][i * 3 + 1]);
  }
  blendshapes_input.resize(146 * 2, 128.0F);

  struct Row {
    const char* name;
    std::span<const std::size_t> shape;
    const std::vector<float>* input;
    Model* onnxruntime;
    Model* engine_onnx;
  } rows[] = {
      {kFaceDetectorName, kDetectorInputShape, &detector_input, reference->face_detector.get(), engine->face_detector.get()},
      {kFaceLandmarksName, kLandmarksInputShape, &landmarks_input, reference->face_landmarks_detector.get(),
       engine->face_landmarks_detector.get()},
      {kFaceBlendshapesName, kBlendshapesInputShape, &blendshapes_input, reference->face_blendshapes.get(),
       engine->face_blendshapes.get()},
  };

  std::printf("one thread, %d runs after %d warm-up runs, backends interleaved; median (fastest) in ms\n", runs,
              kWarmupRuns);
  std::printf("%-26s %20s %20s %20s %9s\n", "model", "onnxruntime", "cpu engine (onnx)", "cpu engine (tflite)", "speed-up");
  for (const Row& row : rows) {
    auto tflite = load_cpu_engine_model_file(models_dir / (std::string(row.name) + ".tflite"), row.shape);
    if (!tflite) {
      std::fprintf(stderr, "%s\n", tflite.error().c_str());
      return 1;
    }
    const auto [ort, onnx, lite] =
        time_interleaved(std::array<Model*, 3>{row.onnxruntime, row.engine_onnx, tflite->get()}, *row.input, runs);
    char a[32], b[32], c[32];
    std::snprintf(a, sizeof a, "%.3f (%.3f)", ort.median_ms, ort.fastest_ms);
    std::snprintf(b, sizeof b, "%.3f (%.3f)", onnx.median_ms, onnx.fastest_ms);
    std::snprintf(c, sizeof c, "%.3f (%.3f)", lite.median_ms, lite.fastest_ms);
    std::printf("%-26s %20s %20s %20s %8.2fx\n", row.name, a, b, c, ort.median_ms / onnx.median_ms);
  }
  std::printf("loading the three models: onnxruntime %.1f ms, cpu engine %.1f ms\n", reference_load_ms, engine_load_ms);
  return 0;
}
