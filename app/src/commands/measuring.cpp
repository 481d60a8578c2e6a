/*
 * Opens a run's frame source and starts and stops runs. start_measuring_body copies the camera
 * settings into a FrameSourceOpener and hands it, with an event sink, to runtime::start_runner,
 * then stores the handle in state.runner_slot. stop_measuring_body takes that handle back out and
 * joins it. runner_slot_lock guards the slot: a start holds it for its whole body except in the
 * update case, and a stop holds it only while emptying the slot.
 */
#include "commands/measuring.h"

#include <utility>

#include "desktop/window_actions.h"
#include "events/app_event_sink.h"
#include "zuvo/core/translation.h"
#include "zuvo/runtime/camera_source.h"
#include "zuvo/runtime/frame_sequence.h"
#include "zuvo/runtime/runner.h"

namespace zuvo::app {

// An empty stored label is replaced by the translated generic name before it fills the {0} slot of
// the translated note.
std::string fallback_camera_note(const std::string& camera_label, core::Language language) {
  const std::string name = camera_label.empty() ? core::translate(language, "選んだカメラ") : camera_label;
  return core::translate_format(language, "「{0}」が見つからないため、既定のカメラを使っています。", name);
}

FrameSourceOpener::FrameSourceOpener(std::string camera_label, std::optional<std::filesystem::path> fake_frames_dir,
                                     std::optional<std::string> camera_id, core::Language language,
                                     std::shared_ptr<runtime::FrameClock> frame_clock)
    : camera_label_(std::move(camera_label)),
      fake_frames_dir_(std::move(fake_frames_dir)),
      camera_id_(std::move(camera_id)),
      language_(language),
      frame_clock_(std::move(frame_clock)) {}

// A recorded-frame folder, when set, wins over any camera id; with a frame clock the sequence is
// wrapped in a ClockedSource that shares the clock.
std::expected<runtime::OpenedSource, std::string> FrameSourceOpener::open() {
  if (fake_frames_dir_) {
    const std::string folder = fake_frames_dir_->string();
    auto source = runtime::open_frame_sequence(folder, kRecordedFrameRate, runtime::recorded_frames_label(folder, language_));
    if (!source) return std::unexpected(std::move(source.error()));
    if (frame_clock_) {
      return runtime::OpenedSource{.source = std::make_unique<runtime::ClockedSource>(std::move(*source), frame_clock_),
                                   .note = std::nullopt};
    }
    return runtime::OpenedSource{.source = std::move(*source), .note = std::nullopt};
  }
  auto camera = runtime::open_camera(camera_id_);
  if (!camera) return std::unexpected(std::move(camera.error()));
  runtime::OpenedSource opened{.source = std::move(camera->source), .note = std::nullopt};
  // The note is set only when open_camera reports that it fell back to another camera.
  if (camera->fell_back) opened.note = fallback_camera_note(camera_label_, language_);
  return opened;
}

void start_measuring_body(Shell& shell, AppState& state) {
  std::unique_lock slot(state.runner_slot_lock);
  // When an update is required, the slot is released before the main window is shown, and no run
  // starts.
  if (update_required(state)) {
    slot.unlock();
    show_main_window(shell, state);
    return;
  }
  if (state.runtime->running.load()) return;
  // A run that ended by itself leaves its handle: dropping it joins the finished thread.
  state.runner_slot.reset();

  std::optional<std::string> camera_id;
  std::string camera_label;
  {
    std::lock_guard lock(state.settings_lock);
    camera_id = state.settings.cameraId;
    camera_label = state.settings.cameraLabel;
  }
  const core::Language language = current_language(state);

  auto opener = std::make_unique<FrameSourceOpener>(std::move(camera_label), state.fake_frames_dir,
                                                    std::move(camera_id), language, state.frame_clock);
  // The app's shared_ptr to the state is the shell's; the sink keeps its own reference.
  auto sink = std::make_shared<AppEventSink>(shell, shell.state());
  runtime::RunnerConfig config{.models_dir = state.models_dir,
                               .hand_detector_factory = [] { return nullptr; },
                               .no_frame_limit = std::chrono::milliseconds(5000),
                               .frame_timing = {},
                               .clock = state.clock};
  state.runner_slot =
      runtime::start_runner(std::move(opener), state.runtime, state.engine_cache, std::move(config), std::move(sink));
}

void stop_measuring_body(AppState& state) {
  std::optional<runtime::RunnerHandle> handle;
  {
    std::lock_guard lock(state.runner_slot_lock);
    // The slot is emptied under the lock but joined after the lock is released, so the slot lock
    // is free during the join; with no run the handle stays empty and nothing is stopped.
    handle = std::exchange(state.runner_slot, std::nullopt);
  }
  if (handle) runtime::stop_and_join_runner(*handle);
}

}  // namespace zuvo::app
