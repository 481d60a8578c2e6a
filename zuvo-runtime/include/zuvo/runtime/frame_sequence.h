// The recorded-frame source: plays a folder of prepared frames in a loop at a fixed rate,
// in place of the camera (the app uses it when ZUVO_FAKE_FRAMES names a folder).
//
// The folder holds "index.json", an array of {"name", "width", "height"} in playing order,
// and for each entry "<name>.rgba": exactly width * height RGBA pixels. Every frame is read
// when the source opens; afterwards it cannot fail. A file listed many times at the same
// size (a still held for a while) is read and kept in memory once.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "zuvo/core/language.h"
#include "zuvo/runtime/frame_source.h"

namespace zuvo::runtime {

// Fails with "{} を読めません" (index.json's path, then the cause), the JSON reader's message,
// "index.json に name がありません" (likewise width, height), a frame file's read failure,
// "{}.rgba の大きさが {}x{} と合いません" or "{} に画像がありません".
// Names that could leave the folder (absolute, with "/", "\", "..", or NUL) count as missing.
// `label` is the source's label for the pages, already in their language; empty: the
// Japanese recorded_frames_label.
std::expected<std::unique_ptr<FrameSource>, std::string> open_frame_sequence(const std::string& folder,
                                                                             std::uint32_t rate,
                                                                             std::string label = {});

// The source's label in `language`: "連続画像（<folder>）" translated, the folder's path as given.
std::string recorded_frames_label(const std::string& folder, core::Language language);

}  // namespace zuvo::runtime
