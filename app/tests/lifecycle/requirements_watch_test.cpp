/*
 * Tests how update requirement checks are planned and repeated. plan_requirements_check decides
 * from the version, an optional override address and a built-in address whether a check happens,
 * and with which user agent. run_requirements_checks drives a RequirementsLoop through check, log
 * and wait in turn. It stops once on_update_required has been called or a wait returns false.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "lifecycle/requirements_watch.h"

namespace zuvo::app {
namespace {

// A check needs a version that parses and a non-empty address. An empty override turns the check
// off instead of falling back, and the user agent is "zuvo/" plus the version text.
TEST(RequirementsWatch, ChecksOnlyWithAVersionAndAnAddress) {
  const struct {
    const char* name;
    const char* version;
    std::optional<std::string> override_url;
    std::optional<std::string> expected_url;
  } cases[] = {
      {"built-in address", "1.0.0", std::nullopt, "https://maker.example/zuvo/app-requirements.json"},
      {"override replaces it", "1.0.0", "http://127.0.0.1:8080/r.json", "http://127.0.0.1:8080/r.json"},
      {"empty override switches the check off", "1.0.0", "", std::nullopt},
      {"no version, no check", "one", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto plan = plan_requirements_check(c.version, c.override_url, "https://maker.example/zuvo/app-requirements.json");
    ASSERT_EQ(plan.has_value(), c.expected_url.has_value()) << c.name;
    if (!plan) continue;
    EXPECT_EQ(plan->url, *c.expected_url) << c.name;
    EXPECT_EQ(plan->user_agent, "zuvo/1.0.0") << c.name;
    EXPECT_EQ(plan->version, (core::Version{1, 0, 0})) << c.name;
  }
  // An empty built-in address with no override also means no check.
  EXPECT_FALSE(plan_requirements_check("1.0.0", std::nullopt, ""));
}

// The deque gives one outcome per check. First a failed fetch, then an up-to-date answer, each
// followed by a 21600-second (six-hour) wait. The third outcome requires 2.0, so the loop logs it,
// calls on_update_required once and stops, leaving the fourth outcome unused.
TEST(RequirementsWatch, RetriesSixHoursAfterEachCheckUntilAnUpdateIsRequiredOnce) {
  std::deque<runtime::RequirementsOutcome> outcomes = {
      {.update = std::nullopt, .error = "設定を取りにいけなかった: HTTP status 503"},
      {.update = std::nullopt, .error = std::nullopt},
      {.update = core::Requirements{.min_version = {2, 0}, .store_url = "https://dorarizavudozo.com/zuvo/"}, .error = std::nullopt},
      {.update = core::Requirements{.min_version = {3, 0}, .store_url = std::nullopt}, .error = std::nullopt},  // never reached
  };
  std::vector<std::string> events;
  RequirementsLoop loop;
  loop.check = [&] {
    events.push_back("check");
    auto next = outcomes.front();
    outcomes.pop_front();
    return next;
  };
  loop.log = [&](std::string_view line) { events.push_back("log " + std::string(line)); };
  loop.on_update_required = [&](const core::Requirements& r) { events.push_back("update " + core::format_version(r.min_version)); };
  // Returning true lets the loop carry on to the next check.
  loop.wait = [&](std::chrono::seconds s) {
    events.push_back("wait " + std::to_string(s.count()));
    return true;
  };
  run_requirements_checks(loop, "1.0.0");
  EXPECT_EQ(events, (std::vector<std::string>{
                        "check", "log 更新の確認: 取り寄せられなかった（設定を取りにいけなかった: HTTP status 503）",
                        "wait 21600", "check", "log 更新の確認: このまま使える（いま 1.0.0）", "wait 21600", "check",
                        "log 更新の確認: 2.0 以上が必要（いま 1.0.0）", "update 2.0"}));
}

// An outcome that carries both an error and an update counts as an update. The log line names the
// required version, not the error, and the loop ends without waiting.
TEST(RequirementsWatch, AnUpdateFoundInTheCacheDespiteAFailedFetchStillCounts) {
  int updates = 0;
  RequirementsLoop loop;
  loop.check = [] {
    return runtime::RequirementsOutcome{.update = core::Requirements{.min_version = {1, 1}, .store_url = std::nullopt}, .error = "設定を取りにいけなかった: x"};
  };
  loop.log = [](std::string_view line) { EXPECT_EQ(line, "更新の確認: 1.1 以上が必要（いま 1.0.0）"); };
  loop.on_update_required = [&](const core::Requirements&) { ++updates; };
  loop.wait = [](std::chrono::seconds) -> bool { ADD_FAILURE() << "no wait after an update"; return false; };
  run_requirements_checks(loop, "1.0.0");
  EXPECT_EQ(updates, 1);
}

// A wait that returns false ends the loop after one check. The empty outcome requires nothing, so
// no update may be reported.
TEST(RequirementsWatch, EndsWhenTheWaitIsCutShort) {
  int checks = 0;
  RequirementsLoop loop;
  loop.check = [&] { ++checks; return runtime::RequirementsOutcome{}; };
  loop.log = [](std::string_view) {};
  loop.on_update_required = [](const core::Requirements&) { ADD_FAILURE(); };
  loop.wait = [](std::chrono::seconds) { return false; };
  run_requirements_checks(loop, "1.0.0");
  EXPECT_EQ(checks, 1);
}

}  // namespace
}  // namespace zuvo::app
