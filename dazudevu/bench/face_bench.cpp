// Face analysis timings on the fixture photographs and the cropped video's frames, one thread:
//   - each model's raw inference (median and p90 of at least 200 runs) under the session levers:
//     denormals as zero, graph optimisation level, input copied or borrowed;
//   - the whole pipeline per frame, tracking (video mode) and detecting every frame;
//   - the pipeline's time over the sum of the raw inference times it runs (goal: under 1.10).
// Prints figures only; asserts nothing. Takes a minute or two.
//
//   face_bench          runs everything above
//   face_bench --help   prints this usage
#include <zuvo/face/pipeline.h>

#include "face_detection.h"
#include "onnxruntime_model.h"
#include "support/jpeg_image.h"
#include "support/video_frames.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace zuvo::face {
namespace {

using Clock = std::chrono::steady_clock;
using testing::RgbImage;

// Runs per model and lever set, and per pipeline mode when detecting every frame.
constexpr int kRuns = 300;

struct Stats {
  double median = 0.0;
  double p90 = 0.0;
  double mean = 0.0;
  std::size_t count = 0;
};

// Takes the vector by value and sorts the copy. For 300 samples the median is index 150 and p90 is
// index 270; for 5 samples p90 is min(4, 4) = 4. Empty input returns all zeros.
Stats stats_of(std::vector<double> ms) {
  Stats s;
  if (ms.empty()) return s;
  std::sort(ms.begin(), ms.end());
  s.count = ms.size();
  s.median = ms[ms.size() / 2];
  s.p90 = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
  for (double v : ms) s.mean += v;
  s.mean /= static_cast<double>(ms.size());
  return s;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Real model inputs, taken from the fixtures with the pipeline's own crops.
struct Inputs {
  std::vector<std::vector<float>> detector;
  std::vector<std::vector<float>> landmarks;
  std::vector<std::vector<float>> blendshapes;
};

// Detector inputs come from every image: a 128-pixel square crop of side max(width, height) around
// the centre. Landmark and blendshape inputs come only from images where the pipeline finds a
// face, cropped with the face's own region.
Inputs collect_inputs(Pipeline& pipeline, const std::vector<RgbImage>& images) {
  Inputs inputs;
  for (const RgbImage& image : images) {
    const double side = static_cast<double>(std::max(image.width, image.height));
    inputs.detector.push_back(crop_rotated_rect(image.view(), Roi{image.width / 2.0, image.height / 2.0, side, side, 0},
                                                128, false, 2.0F / 255.0F, -1.0F));
    auto face = process_frame(pipeline, image.view(), false, 0.0);
    if (!face || !*face) continue;
    inputs.landmarks.push_back(crop_rotated_rect(image.view(), (*face)->roi, 256, true, 1.0F / 255.0F, 0.0F));
    std::vector<float> points;
    // Takes x and y of every third landmark until 292 floats (146 points) are collected. A face
    // with fewer points is zero-padded to 292.
    for (std::size_t i = 0; i < (*face)->landmarks.size() && points.size() < 292; i += 3) {
      points.push_back((*face)->landmarks[i].x);
      points.push_back((*face)->landmarks[i].y);
    }
    points.resize(292, 0.0F);
    inputs.blendshapes.push_back(std::move(points));
  }
  return inputs;
}

// Any load failure prints the error and ends the process, so callers always get a model.
std::unique_ptr<Model> load(const std::shared_ptr<OnnxRuntimeEnvironment>& env, const char* name,
                            std::span<const std::size_t> shape, const OnnxRuntimeTuning& tuning) {
  auto model = load_onnxruntime_model(env, testing::models_dir(), name, shape, 1, false, tuning);
  if (!model) {
    std::fprintf(stderr, "%s\n", model.error().c_str());
    std::exit(1);
  }
  return std::move(*model);
}

Engine load_tuned_engine(const std::shared_ptr<OnnxRuntimeEnvironment>& env, const OnnxRuntimeTuning& tuning) {
  Engine engine;
  engine.face_detector = load(env, kFaceDetectorName, kDetectorInputShape, tuning);
  engine.face_landmarks_detector = load(env, kFaceLandmarksName, kLandmarksInputShape, tuning);
  engine.face_blendshapes = load(env, kFaceBlendshapesName, kBlendshapesInputShape, tuning);
  return engine;
}

// Needs at least one input. One untimed warm-up run, then `runs` timed runs cycling through the
// inputs; with 12 inputs, run 13 uses input 1.
Stats time_model(Model& model, const std::vector<std::vector<float>>& inputs, int runs) {
  (void)model.run(inputs.front());  // warm-up
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto& input = inputs[static_cast<std::size_t>(i) % inputs.size()];
    const auto start = Clock::now();
    auto out = model.run(input);
    ms.push_back(ms_since(start));
    if (!out) {
      std::fprintf(stderr, "run failed: %s\n", out.error().c_str());
      std::exit(1);
    }
  }
  return stats_of(std::move(ms));
}

struct ModelTimes {
  Stats detector, landmarks, blendshapes;
};

ModelTimes time_models(Engine& engine, const Inputs& inputs, int runs) {
  return {time_model(*engine.face_detector, inputs.detector, runs),
          time_model(*engine.face_landmarks_detector, inputs.landmarks, runs),
          time_model(*engine.face_blendshapes, inputs.blendshapes, runs)};
}

void print_model_times(const char* label, const ModelTimes& t) {
  std::printf("  %-34s detector %6.3f / %6.3f   landmarks %7.3f / %7.3f   blendshapes %6.3f / %6.3f\n", label,
              t.detector.median, t.detector.p90, t.landmarks.median, t.landmarks.p90, t.blendshapes.median,
              t.blendshapes.p90);
}

// Times every run of a model inside the pipeline (and counts them), so a frame's own model time
// can be set against the frame's whole time without the drift between separate measurements.
class TimedModel final : public Model {
 public:
  // ms and runs point to counters owned by the caller; several wrappers may share one counter. The
  // counters must outlive the wrapper's runs.
  TimedModel(std::unique_ptr<Model> inner, double* ms, int* runs) : inner_(std::move(inner)), ms_(ms), runs_(runs) {}
  std::expected<ModelOutputs, std::string> run(std::span<const float> input) override {
    const auto start = Clock::now();
    auto out = inner_->run(input);
    *ms_ += ms_since(start);
    ++*runs_;
    return out;
  }

 private:
  std::unique_ptr<Model> inner_;
  double* ms_;
  int* runs_;
};

// The whole pipeline, every model timed inside it. Tracking: the video frames in order, three
// passes, each from a reset. Detecting: stills and video frames outside video mode.
void time_pipeline(const char* backend, Pipeline& pipeline, const Inputs& inputs, const std::vector<RgbImage>& video,
                   const std::vector<RgbImage>& all) {
  const auto* frames = &video;
  double model_ms = 0.0;
  int detector_runs = 0;
  int other_runs = 0;
  // Each model is wrapped in place. The detector gets its own run counter; landmarks and
  // blendshapes share one. All three add to one model time.
  pipeline.engine.face_detector =
      std::make_unique<TimedModel>(std::move(pipeline.engine.face_detector), &model_ms, &detector_runs);
  pipeline.engine.face_landmarks_detector =
      std::make_unique<TimedModel>(std::move(pipeline.engine.face_landmarks_detector), &model_ms, &other_runs);
  pipeline.engine.face_blendshapes =
      std::make_unique<TimedModel>(std::move(pipeline.engine.face_blendshapes), &model_ms, &other_runs);

  struct Measured {
    std::vector<double> frame_ms;
    std::vector<double> overhead_ms;
    double frame_total = 0.0;
    double model_total = 0.0;
    std::size_t faces = 0;
  };
  // model_ms is zeroed before each frame, so after process_frame it holds only this frame's model
  // time, and frame − model_ms is the time spent outside the models.
  auto measure = [&](Measured& m, const RgbImage& image, bool video, double time_ms) {
    model_ms = 0.0;
    const auto start = Clock::now();
    auto r = process_frame(pipeline, image.view(), video, time_ms);
    const double frame = ms_since(start);
    m.frame_ms.push_back(frame);
    m.overhead_ms.push_back(frame - model_ms);
    m.frame_total += frame;
    m.model_total += model_ms;
    if (r && *r) ++m.faces;
  };
  Measured tracking;
  // Each of the three passes starts from reset_tracking, so it begins without a tracked face.
  // Frame times follow 29.97 frames per second: frame 30 is at 1000·30/29.97 ≈ 1001 ms.
  for (int pass = 0; pass < 3; ++pass) {
    reset_tracking(pipeline);
    for (std::size_t i = 0; i < frames->size(); ++i) {
      measure(tracking, (*frames)[i], true, 1000.0 * static_cast<double>(i) / 29.97);
    }
  }
  // Taken before the detecting runs, which keep adding to detector_runs.
  const int tracking_detector_runs = detector_runs;
  Measured detecting;
  for (int i = 0; i < kRuns; ++i) measure(detecting, all[static_cast<std::size_t>(i) % all.size()], false, 0.0);

  // Raw model times use the same wrapped models the pipeline just ran, so the ratios below compare
  // like with like.
  const ModelTimes raw = time_models(pipeline.engine, inputs, kRuns);
  auto report = [&](const char* label, const Measured& m, double raw_sum) {
    const Stats frame = stats_of(m.frame_ms);
    const Stats overhead = stats_of(m.overhead_ms);
    std::printf("  %-22s frame %7.3f / %7.3f (median / p90), outside the models %.3f / %.3f; %zu frames, %zu faces\n",
                label, frame.median, frame.p90, overhead.median, overhead.p90, frame.count, m.faces);
    // First ratio: the total frame time over the total model time measured inside those frames.
    // Second: the frame median over the sum of raw medians passed in.
    std::printf("  %-22s total frame time / model time inside it = %.3f;  frame median / sum of raw medians (%.3f) = %.3f\n",
                "", m.frame_total / m.model_total, raw_sum, frame.median / raw_sum);
  };
  std::printf("\npipeline per frame (ms), %s:\n", backend);
  // Tracking is set against landmarks plus blendshapes only. Detecting every frame is set against
  // all three models.
  report("tracking (video mode)", tracking, raw.landmarks.median + raw.blendshapes.median);
  std::printf("  %-22s detector ran %d times over the tracked frames\n", "", tracking_detector_runs);
  report("detecting every frame", detecting, raw.detector.median + raw.landmarks.median + raw.blendshapes.median);

}

// Any still that fails to load ends the run with 1, before any model is loaded.
int run() {
  std::vector<RgbImage> stills;
  for (const char* name : {"lisa-1.jpg", "lisa-2.jpg", "lisa-3.jpg", "lisa-4.jpg", "london-031-neutral.jpg",
                           "london-031-smiling.jpg", "london-064-neutral.jpg", "london-064-smiling.jpg",
                           "zoom-15cm.jpg", "zoom-30cm.jpg", "zoom-45cm.jpg", "zoom-60cm.jpg"}) {
    auto image = testing::load_jpeg(testing::fixtures_dir() / name);
    if (!image) {
      std::fprintf(stderr, "cannot read %s\n", name);
      return 1;
    }
    stills.push_back(std::move(*image));
  }
  auto frames = testing::decode_video_frames(testing::fixtures_dir() / "video-01-face-crop.mp4", 224, 224, 91);
  if (!frames) {
    std::fprintf(stderr, "video frames: %s\n", frames.error().c_str());
    return 1;
  }
  // all holds the stills first, then the video frames; the detecting runs and crops cycle through
  // it.
  std::vector<RgbImage> all = stills;
  all.insert(all.end(), frames->begin(), frames->end());
  std::printf("fixtures: %zu stills, %zu video frames (224 x 224); one intra-op thread; times in ms\n\n",
              stills.size(), frames->size());

  auto env = init_onnxruntime_environment();
  if (!env) {
    std::fprintf(stderr, "%s\n", env.error().c_str());
    return 1;
  }

  // A default-constructed tuning is the application's own; its pipeline also supplies the real
  // inputs for every lever set.
  const OnnxRuntimeTuning app_tuning;  // what the application runs with
  Engine app_engine = load_tuned_engine(*env, app_tuning);
  Pipeline pipeline = new_pipeline(std::move(app_engine));
  const Inputs inputs = collect_inputs(pipeline, all);
  std::printf("real inputs: %zu detector, %zu landmark, %zu blendshape\n\n", inputs.detector.size(),
              inputs.landmarks.size(), inputs.blendshapes.size());

  // Every lever set gets its own three sessions; the runs go round-robin over the sets, so a
  // change in the machine's load falls on all of them alike.
  struct Lever {
    const char* label;
    OnnxRuntimeTuning tuning;
  };
  // Each entry's tuning is set up to match its label. A separate engine is loaded per entry, so
  // every set keeps its own three sessions.
  const Lever levers[] = {
      {"application (level 3, copy)", {3, false, true}},
      {"denormals as zero", {3, true, true}},
      {"input borrowed, not copied", {3, false, false}},
      {"graph level 0 (disabled)", {0, false, true}},
      {"graph level 1 (basic)", {1, false, true}},
      {"graph level 2 (extended)", {2, false, true}},
      {"graph level 99 (all)", {99, false, true}},
      {"level 99, daz, borrowed", {99, true, false}},
  };
  constexpr std::size_t kLevers = std::size(levers);
  std::vector<Engine> engines;
  for (const Lever& lever : levers) engines.push_back(load_tuned_engine(*env, lever.tuning));
  std::vector<std::array<std::vector<double>, 3>> samples(kLevers);
  auto timed = [](Model& model, const std::vector<float>& input) {
    const auto start = Clock::now();
    auto out = model.run(input);
    const double ms = ms_since(start);
    if (!out) {
      std::fprintf(stderr, "run failed: %s\n", out.error().c_str());
      std::exit(1);
    }
    return ms;
  };
  // Pass −1 runs every session once on input 0 and records nothing. Each later pass runs all lever
  // sets in turn, so load changes spread over them evenly.
  for (int i = -1; i < kRuns; ++i) {  // run −1 warms every session up
    const std::size_t at = static_cast<std::size_t>(std::max(i, 0));
    for (std::size_t l = 0; l < kLevers; ++l) {
      const double d = timed(*engines[l].face_detector, inputs.detector[at % inputs.detector.size()]);
      const double m = timed(*engines[l].face_landmarks_detector, inputs.landmarks[at % inputs.landmarks.size()]);
      const double b = timed(*engines[l].face_blendshapes, inputs.blendshapes[at % inputs.blendshapes.size()]);
      if (i < 0) continue;
      samples[l][0].push_back(d);
      samples[l][1].push_back(m);
      samples[l][2].push_back(b);
    }
  }
  std::printf("raw inference, median / p90 over %d runs each (lever sets interleaved):\n", kRuns);
  for (std::size_t l = 0; l < kLevers; ++l) {
    print_model_times(levers[l].label, {stats_of(samples[l][0]), stats_of(samples[l][1]), stats_of(samples[l][2])});
  }
  // Frees the lever sets' sessions before the pipeline timings.
  engines.clear();

  time_pipeline("onnxruntime (backend 0)", pipeline, inputs, *frames, all);
  // The processor-only engine is optional here: if it fails to load, the error is printed and the
  // rest still runs.
  auto cpu_engine = load_engine(testing::models_dir(), 2, 1);
  if (cpu_engine) {
    Pipeline cpu_pipeline = new_pipeline(std::move(*cpu_engine));
    time_pipeline("processor-only engine (backend 2)", cpu_pipeline, inputs, *frames, all);
  } else {
    std::printf("\nprocessor-only engine: %s\n", cpu_engine.error().c_str());
  }

  std::printf("\n");
  // Where the overhead goes: the two crops alone.
  std::vector<double> crop_det, crop_lm;
  std::vector<float> buffer;
  // The same buffer is reused by every crop, so each timing covers the cropping without a fresh
  // allocation. The landmark crop uses half the side and a 0.3 rotation.
  for (int i = 0; i < kRuns; ++i) {
    const RgbImage& image = all[static_cast<std::size_t>(i) % all.size()];
    const double side = static_cast<double>(std::max(image.width, image.height));
    auto start = Clock::now();
    crop_rotated_rect_into(buffer, image.view(), Roi{image.width / 2.0, image.height / 2.0, side, side, 0}, 128, false,
                           2.0F / 255.0F, -1.0F);
    crop_det.push_back(ms_since(start));
    start = Clock::now();
    crop_rotated_rect_into(buffer, image.view(), Roi{image.width / 2.0, image.height / 2.0, side / 2, side / 2, 0.3},
                           256, true, 1.0F / 255.0F, 0.0F);
    crop_lm.push_back(ms_since(start));
  }
  std::printf("  crops alone: detector 128 x 128 %.3f ms, landmarks 256 x 256 %.3f ms (medians)\n",
              stats_of(crop_det).median, stats_of(crop_lm).median);
  return 0;
}

}  // namespace
}  // namespace zuvo::face

int main(int argc, char** argv) {
  const std::string usage =
      "usage: face_bench\n"
      "Times the face models' raw inference under the session levers and the whole face pipeline\n"
      "on the fixture photographs and video frames, one thread; prints figures, asserts nothing.\n";
  // --help alone prints the usage to standard output and exits 0; any other argument prints it to
  // standard error and exits 2.
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(usage.c_str(), stdout);
    return 0;
  }
  if (argc > 1) {
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  return zuvo::face::run();
}
