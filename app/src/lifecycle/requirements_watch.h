// When and how the application asks the maker's server whether this version may still
// be used: at start, then six hours after every check that required no update (a failed
// check included), until one requires an update; that one is acted on once and the
// checking ends for the rest of the process.
//
// plan_requirements_check decides at setup whether there is a check at all (a readable
// version and a non-empty address); run_requirements_checks is the body of the detached
// requirements thread, with the check, the reaction, the logging and the waiting passed
// in so that the order can be tested without a server or a clock.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zuvo/core/requirements.h"
#include "zuvo/runtime/requirements_download.h"

namespace zuvo::app {

inline constexpr std::chrono::seconds kRequirementsRecheck{21'600};

struct RequirementsPlan {
  std::string url;
  std::string user_agent;  // "zuvo/" and the version text
  core::Version version;
};

// None when the version text is no version or the address (the override, else the
// built-in one) is empty: then nothing is checked and nothing is logged.
std::optional<RequirementsPlan> plan_requirements_check(std::string_view version_text,
                                                        const std::optional<std::string>& url_override,
                                                        std::string_view built_in_url);

// The diagnostics line of one check's outcome.
std::string requirements_log_line(const runtime::RequirementsOutcome& outcome, std::string_view version_text);

struct RequirementsLoop {
  std::function<runtime::RequirementsOutcome()> check;
  std::function<void(std::string_view line)> log;
  // Called at most once, with the requirements of the first check that needs an update.
  std::function<void(const core::Requirements&)> on_update_required;
  // Waits before the next check; false ends the loop (the process is ending).
  std::function<bool(std::chrono::seconds)> wait;
};

// check, log, then either on_update_required and return, or wait and repeat.
void run_requirements_checks(const RequirementsLoop& loop, std::string_view version_text);

}  // namespace zuvo::app
