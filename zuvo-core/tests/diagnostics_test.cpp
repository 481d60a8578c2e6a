#include "zuvo/core/diagnostics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>

namespace zuvo::core {
namespace {

// The switch is read from the environment once per process, so each case runs in a process
// of its own that starts with the environment the case sets.
TEST(DiagnosticsDeathTest, ZuvoLogCountsWhenPresentEvenEmpty) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;  // null: not set
    bool written;
  };
  for (const Case& c : {Case{"", true}, Case{"0", true}, Case{nullptr, false}}) {
    if (c.value != nullptr) {
      ASSERT_EQ(::setenv("ZUVO_LOG", c.value, 1), 0);
    } else {
      ASSERT_EQ(::unsetenv("ZUVO_LOG"), 0);
    }
    const auto line = ::testing::HasSubstr("[zuvo] from a fresh process\n");
    EXPECT_EXIT(
        {
          log_diagnostic("from a fresh process");
          std::fflush(stderr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        c.written ? ::testing::Matcher<const std::string&>(line)
                  : ::testing::Matcher<const std::string&>(::testing::Not(line)))
        << (c.value != nullptr ? c.value : "(unset)");
  }
  ::unsetenv("ZUVO_LOG");
}

}  // namespace
}  // namespace zuvo::core
