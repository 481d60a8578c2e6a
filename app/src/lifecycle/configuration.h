// The built-in configuration: product information, the main window's definition, the
// content security policy and the page table, checked once at start before any window
// exists. A configuration that does not hold together (no version, a page of a window
// missing from the page table or not decodable, no policy) fails the start: the process
// then exits with code 101 after one line on standard error.
//
// Built once by run_app on a thread with an 8 MiB stack; read-only afterwards.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "zuvo/app/page_table.h"
#include "zuvo/core/requirements.h"

namespace zuvo::app {

struct WindowDefinition {
  std::string_view label;
  std::string_view page;   // a key of the page table without its leading "/"
  std::string_view title;
  int width = 0;           // inner size, logical units
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

inline constexpr WindowDefinition kMainWindow{"main", "index.html", "Zuvo", 1080, 860, 420, 480};
inline constexpr WindowDefinition kCoachWindow{"coach", "coach.html", "Zuvo", 320, 420, 320, 420};
// The settings window's title is the translation of "設定", set when it is made.
inline constexpr WindowDefinition kSettingsWindow{"settings", "settings.html", "", 600, 720, 420, 360};

struct Configuration {
  std::string_view product_name = "Zuvo";
  std::string_view executable_name = "zuvo";
  std::string_view version = "1.0.0";
  std::string_view identifier = "com.dorarizavudozo.zuvo";
  std::string_view description = "PC 作業中の表情をカメラで追い、疲れ顔のクセに気づかせる常駐アプリ";
  core::Version parsed_version;
  std::string policy;  // the header every HTML page is served with
  const PageTable* pages = nullptr;
};

// Fails with what is wrong: "the version `x` is no version", "the page table has no
// /coach.html", "the page /coach.html does not decode", "the page policy is empty".
std::expected<Configuration, std::string> build_configuration(const PageTable& pages);

}  // namespace zuvo::app
