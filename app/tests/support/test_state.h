// An AppState as setup would make it, for unit tests: the given data folder, default
// settings, a session with no day store, an empty engine cache, the build's models folder.
#pragma once

#include <filesystem>
#include <memory>

#include "app_state.h"
#include "zuvo/testing/temp_folder.h"

namespace zuvo::app::testing {

std::shared_ptr<AppState> make_test_state(const std::filesystem::path& data_dir,
                                          core::Language language = core::Language::ja);

using zuvo::testing::TempFolder;

// A recorded-frame folder of `count` grey 64×48 frames: no face, so a run needs only the
// detector model and goes on until it is stopped.
void write_grey_frames(const std::filesystem::path& folder, int count);

}  // namespace zuvo::app::testing
