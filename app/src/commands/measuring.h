// Starting and stopping measuring runs, and the source opener a run gets.
//
// start_measuring_body and stop_measuring_body run on worker threads only (a command's
// thread, the tray's toggle or quit thread, a start-up hook, the update check), never on the
// main thread: a stop joins the analysis thread, and that thread's event sink waits for the
// main thread on "started" and "stopped".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app_state.h"
#include "shell.h"
#include "zuvo/core/language.h"
#include "zuvo/runtime/frame_clock.h"
#include "zuvo/runtime/frame_source.h"

namespace zuvo::app {

// Starts a run unless one goes (then nothing) or an update is required (then the main
// window is shown). Holds `runner_slot_lock` throughout; a finished run's handle left in the
// slot is dropped (joined) first.
void start_measuring_body(Shell& shell, AppState& state);

// Takes the run's handle out of the slot and stops and joins it, so the run's "stopped" has
// gone through the sink when this returns. Without a run, nothing.
void stop_measuring_body(AppState& state);

// The rate at which a recorded-frame folder is played.
inline constexpr std::uint32_t kRecordedFrameRate = 30;

// Opens the recorded-frame folder (kRecordedFrameRate frames a second, labelled in `language`)
// when one is set, else the camera with the chosen id (none: the first). When the chosen camera
// is gone and another one is used, the note says so, naming the stored label (else "選んだカメラ") in `language`.
// With a `frame_clock`, every recorded frame handed over moves it on by one step.
class FrameSourceOpener final : public runtime::SourceOpener {
 public:
  FrameSourceOpener(std::string camera_label, std::optional<std::filesystem::path> fake_frames_dir,
                    std::optional<std::string> camera_id, core::Language language,
                    std::shared_ptr<runtime::FrameClock> frame_clock = nullptr);
  std::expected<runtime::OpenedSource, std::string> open() override;

 private:
  std::string camera_label_;
  std::optional<std::filesystem::path> fake_frames_dir_;
  std::optional<std::string> camera_id_;
  core::Language language_;
  std::shared_ptr<runtime::FrameClock> frame_clock_;
};

// The note of a run whose chosen camera was not found.
std::string fallback_camera_note(const std::string& camera_label, core::Language language);

}  // namespace zuvo::app
