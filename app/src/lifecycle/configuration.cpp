/*
 * Checks the built-in configuration against the page table before any window opens, and returns
 * the first failure as text or else the filled Configuration.
 */
#include "lifecycle/configuration.h"

namespace zuvo::app {

std::expected<Configuration, std::string> build_configuration(const PageTable& pages) {
  Configuration configuration;
  auto version = core::parse_version(configuration.version);
  if (!version) return std::unexpected("the version `" + std::string(configuration.version) + "` is no version");
  configuration.parsed_version = std::move(*version);
  // Each window's page, such as "coach.html", becomes the table key "/coach.html". Existence is
  // checked before decoding, so the two failures give different messages.
  for (const WindowDefinition* window : {&kMainWindow, &kCoachWindow, &kSettingsWindow}) {
    const std::string key = "/" + std::string(window->page);
    if (find_page(pages, key) == nullptr) return std::unexpected("the page table has no " + key);
    if (!read_page(pages, key)) return std::unexpected("the page " + key + " does not decode");
  }
  if (pages.policy.empty()) return std::unexpected(std::string("the page policy is empty"));
  configuration.policy = page_policy(pages);
  // Only the address is kept, so the page table must outlive the configuration.
  configuration.pages = &pages;
  return configuration;
}

}  // namespace zuvo::app
