/*
 * Builds an AppState for tests from default settings over the given data folder, and writes
 * recorded-frame folders of flat grey images.
 */
#include "support/test_state.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "zuvo/core/day_clock.h"
#include "zuvo/core/session.h"

namespace zuvo::app::testing {

std::shared_ptr<AppState> make_test_state(const std::filesystem::path& data_dir, core::Language language) {
  auto state = std::make_shared<AppState>();
  state->version = "1.0.0";
  state->data_dir = data_dir;
  state->models_dir = ZUVO_MODELS_DIR;
  state->settings = runtime::default_settings();
  state->language = language;
  // The session gets no day store (nullptr) and a clock on local days.
  core::Session session =
      core::session_new(state->settings.frequency, state->settings.goals, state->settings.thresholds,
                        state->settings.fps, std::nullopt, nullptr, std::make_shared<core::LocalDayClock>());
  state->runtime = std::make_shared<runtime::RuntimeShared>(data_dir, std::move(session), runtime::BaselineMap{});
  state->runtime->fps = state->settings.fps;
  state->runtime->mesh = state->settings.mesh;
  state->engine_cache = std::make_shared<runtime::EngineCache>();
  return state;
}

void write_grey_frames(const std::filesystem::path& folder, int count) {
  std::filesystem::create_directories(folder);
  nlohmann::json index = nlohmann::json::array();
  // Each frame is 64 × 48 pixels at 4 bytes, so 12,288 bytes of 0x80; a count of 2 gives
  // grey-0.rgba and grey-1.rgba.
  const std::string pixels(64 * 48 * 4, '\x80');
  for (int i = 0; i < count; ++i) {
    const std::string name = "grey-" + std::to_string(i);
    index.push_back({{"name", name}, {"width", 64}, {"height", 48}});
    // The stream is a temporary, closed at the end of the statement, so each file is complete
    // before the next one is written.
    std::ofstream(folder / (name + ".rgba"), std::ios::binary) << pixels;
  }
  // index.json lists the name, width and height of each frame; a count of 0 writes an empty array.
  std::ofstream(folder / "index.json") << index.dump();
}

}  // namespace zuvo::app::testing
