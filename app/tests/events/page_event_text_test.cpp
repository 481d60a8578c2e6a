// A recorded run through the shell's event sink, in Japanese and English: the exact text
// each page receives for every event, and what the shell did on the way (log lines, tray
// face, tray labels, coach panel, notifications, the in-app exercise flag), one transcript
// per language pinned to texts kept in tests/data.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "events/app_event_sink.h"
#include "support/fake_shell.h"
#include "support/golden_text.h"
#include "support/recorded_run.h"
#include "support/test_state.h"
#include "tray/tray_face.h"
#include "zuvo/core/diagnostics.h"

namespace zuvo::app {
namespace {

using core::Language;
using testing::FakeShell;

std::string face_line(const TrayFaceFields& face) {
  std::ostringstream line;
  line << "tray-face mode=" << static_cast<int>(face.mode) << " preset=" << static_cast<int>(face.preset)
       << " tone=" << static_cast<int>(face.tone) << " params=";
  char number[32];
  for (const float value : face.params.as_array()) {
    std::snprintf(number, sizeof number, "%.9g", static_cast<double>(value));
    line << number << ' ';
  }
  return line.str();
}

std::string transcript(Language language) {
  // Lines are logged through the process-wide switch; it is set before the tray face's thread
  // exists, because that thread logs too and reads the switch whenever it first gets to it.
  core::set_diagnostics_enabled(true);
  testing::TempFolder data;
  FakeShell shell;
  std::shared_ptr<AppState> state = testing::make_test_state(data.path(), language);
  shell.register_state(state);
  {
    std::lock_guard lock(state->settings_lock);
    state->settings.notify = true;
  }
  // A tray that never takes an image: only the face's state is read.
  TrayIconHost host{.run_on_main = [](std::function<void()>) { return false; },
                    .set_icon = [](const std::string&) {},
                    .icon_size = [] { return 16u; },
                    .now_ms = [] { return 0.0; }};
  std::shared_ptr<TrayFace> face = TrayFace::spawn(true, 16, host, data.path(), 4242);
  state->tray_face = face;
  state->exercise_in_app = true;
  auto sink = std::make_shared<AppEventSink>(shell, state);

  std::ostringstream out;
  std::size_t events = 0, calls = 0, labels = 0, notifications = 0;
  std::string last_face = face_line(face->state()->snapshot());
  bool in_app = true;
  for (const runtime::RunEvent& event : runtime::testing::recorded_run()) {
    ::testing::internal::CaptureStderr();
    sink->emit(event);
    const std::string logged = ::testing::internal::GetCapturedStderr();

    const auto emitted = shell.events();
    for (std::size_t i = events; i < emitted.size(); ++i) {
      out << "event " << emitted[i].name << ' ' << emitted[i].text << '\n';
    }
    events = emitted.size();
    std::istringstream log_lines(logged);
    for (std::string line; std::getline(log_lines, line);) {
      // The tray face's thread notes what it draws, whenever it gets to it.
      if (line.starts_with("[zuvo] メニューバーの顔")) continue;
      out << "log " << line << '\n';
    }
    const std::string now_face = face_line(face->state()->snapshot());
    if (now_face != last_face) out << now_face << '\n';
    last_face = now_face;
    const auto all_calls = shell.calls();
    for (std::size_t i = calls; i < all_calls.size(); ++i) out << "call " << all_calls[i] << '\n';
    calls = all_calls.size();
    const auto all_labels = shell.tray_labels();
    for (std::size_t i = labels; i < all_labels.size(); ++i) {
      out << "tray-labels " << all_labels[i].open << " | " << all_labels[i].toggle << " | " << all_labels[i].settings
          << " | " << all_labels[i].quit << '\n';
    }
    labels = all_labels.size();
    const auto shown = shell.notifications();
    for (std::size_t i = notifications; i < shown.size(); ++i) {
      out << "notification " << shown[i].title << " | " << shown[i].body << '\n';
    }
    notifications = shown.size();
    if (state->exercise_in_app.load() != in_app) {
      in_app = !in_app;
      out << "exercise-in-app " << (in_app ? "true" : "false") << '\n';
    }
  }
  state->tray_face.reset();
  core::set_diagnostics_enabled(false);
  return out.str();
}

TEST(PageEventText, TheRecordedRunReachesThePagesAsBefore) {
  const std::filesystem::path data = std::filesystem::path(ZUVO_SOURCE_DIR) / "app/tests/data";
  zuvo::testing::expect_golden_text(transcript(Language::ja), data / "page-events-ja.txt");
  zuvo::testing::expect_golden_text(transcript(Language::en), data / "page-events-en.txt");
}

}  // namespace
}  // namespace zuvo::app
