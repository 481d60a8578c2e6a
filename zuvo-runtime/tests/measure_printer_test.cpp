// What zuvo-measure prints of a recorded run, readable and as JSON lines, in English:
// pinned to texts kept in tests/data.
#include "measure_printer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/golden_text.h"
#include "support/recorded_run.h"

namespace zuvo::measure {
namespace {

std::string printed(bool as_json) {
  std::ostringstream out;
  MeasurePrinter printer(out, core::Language::en, as_json);
  for (const runtime::RunEvent& event : runtime::testing::recorded_run()) printer.emit(event);
  return out.str();
}

TEST(MeasurePrinter, PrintsTheRecordedRunAsBefore) {
  const std::filesystem::path data = std::filesystem::path(ZUVO_SOURCE_DIR) / "zuvo-runtime/tests/data";
  zuvo::testing::expect_golden_text(printed(false), data / "measure-lines-en.txt");
  zuvo::testing::expect_golden_text(printed(true), data / "measure-json-lines-en.txt");
}

}  // namespace
}  // namespace zuvo::measure
