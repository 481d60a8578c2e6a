// zuvo-measure: one measuring run without the tray application. Opens the camera (or the
// recorded-frame folder named by --frames or ZUVO_FAKE_FRAMES), runs the analysis thread
// with the user's settings, baselines and day record, and prints what the coach sees.
//
//   zuvo-measure [--frames DIR | --camera ID] [--seconds N] [--calibrate] [--lang CODE]
//                [--data DIR] [--json]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <nlohmann/json.hpp>

#include "measure_printer.h"
#include "zuvo/core/day_clock.h"
#include "zuvo/core/day_store.h"
#include "zuvo/core/language.h"
#include "zuvo/core/session.h"
#include "zuvo/core/translation.h"
#include "zuvo/runtime/baselines.h"
#include "zuvo/runtime/camera_source.h"
#include "zuvo/runtime/clock.h"
#include "zuvo/runtime/data_folder.h"
#include "zuvo/runtime/frame_sequence.h"
#include "zuvo/runtime/runner.h"
#include "zuvo/runtime/settings.h"

namespace {

using namespace zuvo;
using nlohmann::json;

struct Options {
  std::optional<std::string> frames;
  std::optional<std::string> camera;
  double seconds = 30;
  bool calibrate = false;
  bool as_json = false;
  core::Language language = core::Language::ja;
  std::filesystem::path data_dir;
};

std::filesystem::path default_data_dir() {
  if (const char* dir = std::getenv("ZUVO_DATA_DIR")) return dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::filesystem::path(xdg) / "com.dorarizavudozo.zuvo";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".local/share/com.dorarizavudozo.zuvo";
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  if (const char* frames = std::getenv("ZUVO_FAKE_FRAMES")) options.frames = frames;
  if (const char* locale = std::getenv("ZUVO_LOCALE")) {
    if (auto language = core::language_from_code(locale)) options.language = *language;
  }
  options.data_dir = default_data_dir();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "--frames") {
      options.frames = value();
    } else if (arg == "--camera") {
      options.camera = value();
      options.frames.reset();
    } else if (arg == "--seconds") {
      const auto text = value();
      if (!text) return std::nullopt;
      options.seconds = std::strtod(text->c_str(), nullptr);
    } else if (arg == "--calibrate") {
      options.calibrate = true;
    } else if (arg == "--json") {
      options.as_json = true;
    } else if (arg == "--lang") {
      const auto code = value();
      const auto language = code ? core::language_from_code(*code) : std::nullopt;
      if (!language) return std::nullopt;
      options.language = *language;
    } else if (arg == "--data") {
      const auto dir = value();
      if (!dir) return std::nullopt;
      options.data_dir = *dir;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

class SequenceOpener final : public runtime::SourceOpener {
 public:
  SequenceOpener(std::string folder, core::Language language) : folder_(std::move(folder)), language_(language) {}
  std::expected<runtime::OpenedSource, std::string> open() override {
    // Named as the app names it, in the language of the output.
    auto source = runtime::open_frame_sequence(folder_, 30, runtime::recorded_frames_label(folder_, language_));
    if (!source) return std::unexpected(source.error());
    return runtime::OpenedSource{std::move(*source), std::nullopt};
  }

 private:
  std::string folder_;
  core::Language language_;
};

class CameraOpener final : public runtime::SourceOpener {
 public:
  CameraOpener(std::optional<std::string> id, std::string label, core::Language language)
      : id_(std::move(id)), label_(std::move(label)), language_(language) {}
  std::expected<runtime::OpenedSource, std::string> open() override {
    auto camera = runtime::open_camera(id_);
    if (!camera) return std::unexpected(camera.error());
    std::optional<std::string> note;
    if (camera->fell_back) {
      const std::string name = label_.empty() ? core::translate(language_, "選んだカメラ") : label_;
      note = core::translate_format(language_, "「{0}」が見つからないため、既定のカメラを使っています。",
                                    std::vector<std::string>{name});
    }
    return runtime::OpenedSource{std::move(camera->source), note};
  }

 private:
  std::optional<std::string> id_;
  std::string label_;
  core::Language language_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "usage: zuvo-measure [--frames DIR | --camera ID] [--seconds N] [--calibrate] [--lang CODE] "
                 "[--data DIR] [--json]\n";
    return 2;
  }
  runtime::init_clock_origin();
  const auto settings = runtime::load_settings(options->data_dir);
  auto baselines = runtime::load_baselines(options->data_dir);
  auto clock = std::make_shared<core::LocalDayClock>();
  auto session = core::session_new(settings.frequency, settings.goals, settings.thresholds, settings.fps,
                                   std::nullopt,
                                   std::make_unique<core::FileDayStore>(runtime::days_dir(options->data_dir)), clock);
  auto shared = std::make_shared<runtime::RuntimeShared>(options->data_dir, std::move(session), std::move(baselines));
  shared->fps = settings.fps;
  shared->mesh = false;
  shared->preview = false;

  std::unique_ptr<runtime::SourceOpener> opener;
  if (options->frames) {
    opener = std::make_unique<SequenceOpener>(*options->frames, options->language);
  } else {
    opener = std::make_unique<CameraOpener>(options->camera ? options->camera : settings.cameraId,
                                            options->camera ? std::string() : settings.cameraLabel, options->language);
  }
  runtime::RunnerConfig config;
  if (const char* models = std::getenv("ZUVO_MODELS_DIR")) {
    config.models_dir = models;
  } else {
    config.models_dir = ZUVO_MODELS_DIR;
  }
  auto sink = std::make_shared<measure::MeasurePrinter>(std::cout, options->language, options->as_json);
  auto handle = runtime::start_runner(std::move(opener), shared, std::make_shared<runtime::EngineCache>(), config, sink);

  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(options->seconds);
  bool calibration_asked = false;
  while (shared->running && std::chrono::steady_clock::now() < until) {
    if (options->calibrate && !calibration_asked) {
      std::lock_guard lock(shared->current_source_lock);
      if (shared->current_source) {
        std::lock_guard session_lock(shared->session_lock);
        calibration_asked = core::start_calibration(shared->session, runtime::monotonic_ms());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  runtime::stop_and_join_runner(handle);
  return 0;
}
