/*
 * Turns the version and address into a check plan, words each outcome as a diagnostics line, and
 * drives the repeating check loop through the callbacks it is given.
 */
#include "lifecycle/requirements_watch.h"

namespace zuvo::app {

std::optional<RequirementsPlan> plan_requirements_check(std::string_view version_text,
                                                        const std::optional<std::string>& url_override,
                                                        std::string_view built_in_url) {
  // An override is used even when empty, so an empty ZUVO_UPDATE_URL switches the check off
  // instead of falling back to the built-in address.
  std::string url = url_override ? *url_override : std::string(built_in_url);
  auto version = core::parse_version(version_text);
  if (!version || url.empty()) return std::nullopt;
  return RequirementsPlan{.url = std::move(url),
                          .user_agent = runtime::requirements_user_agent(version_text),
                          .version = std::move(*version)};
}

std::string requirements_log_line(const runtime::RequirementsOutcome& outcome, std::string_view version_text) {
  const std::string version(version_text);
  // When an outcome carries both an update and an error, the update wording wins.
  if (outcome.update) {
    return "更新の確認: " + core::format_version(outcome.update->min_version) + " 以上が必要（いま " + version + "）";
  }
  if (outcome.error) return "更新の確認: 取り寄せられなかった（" + *outcome.error + "）";
  return "更新の確認: このまま使える（いま " + version + "）";
}

void run_requirements_checks(const RequirementsLoop& loop, std::string_view version_text) {
  for (;;) {
    const runtime::RequirementsOutcome outcome = loop.check();
    loop.log(requirements_log_line(outcome, version_text));
    // After on_update_required the loop returns without waiting, so that reaction runs at most
    // once per loop.
    if (outcome.update) {
      loop.on_update_required(*outcome.update);
      return;
    }
    // A failed check waits and retries just like one that allowed the version; a false wait ends
    // the loop.
    if (!loop.wait(kRequirementsRecheck)) return;
  }
}

}  // namespace zuvo::app
