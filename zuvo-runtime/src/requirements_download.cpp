#include "zuvo/runtime/requirements_download.h"

#include <nlohmann/json.hpp>

#include "zuvo/runtime/data_folder.h"
#include "zuvo/core/diagnostics.h"
#include "zuvo/runtime/json_reading.h"
#include "zuvo/core/stored_file.h"

#ifndef ZUVO_REQUIREMENTS_URL
#error "ZUVO_REQUIREMENTS_URL must be set by the build (where the requirements document lives)"
#endif

namespace zuvo::runtime {

using core::log_diagnostic;
using core::read_stored_file;
using core::replace_stored_file;
using core::pretty_json;

namespace {

// The document is a flat object of texts. Deeper nesting is refused: each level indents
// every line below it in the cache's pretty form, so a small document of nested arrays
// would otherwise be written out, and read back at every check, many thousand times over.
// With this limit the cache is at most about ten times what was received.
constexpr std::size_t kMostRequirementsNesting = 8;

}  // namespace

std::string_view built_in_requirements_url() { return ZUVO_REQUIREMENTS_URL; }

std::string requirements_user_agent(std::string_view version) { return "zuvo/" + std::string(version); }

std::optional<nlohmann::json> read_requirements_cache(const std::filesystem::path& data_dir) {
  const auto text = read_stored_file(data_dir, kRequirementsCacheFileName);
  if (!text || !*text) return std::nullopt;
  auto parsed = parse_strict_json(**text, kMostRequirementsNesting);
  if (!parsed || !parsed->value.is_object()) return std::nullopt;
  return std::move(parsed->value);
}

bool write_requirements_cache(const std::filesystem::path& data_dir, const nlohmann::json& value) {
  const auto written = replace_stored_file(data_dir, kRequirementsCacheFileName, pretty_json(value));
  if (!written) log_diagnostic("requirements cache not saved: " + written.error());
  return written.has_value();
}

RequirementsOutcome check_requirements(const RequirementsCheck& check) {
  RequirementsOutcome outcome;
  std::optional<nlohmann::json> document;

  auto fetched = check.fetcher->fetch();
  if (fetched) {
    auto parsed = parse_strict_json(*fetched, kMostRequirementsNesting);
    if (!parsed) {
      outcome.error = std::string(kRequirementsNotJson) + ": " + parsed.error();
    } else if (!parsed->value.is_object()) {
      outcome.error = std::string(kRequirementsWrongShape);
    } else {
      document = std::move(parsed->value);
    }
  } else {
    outcome.error = std::move(fetched.error());
  }

  if (document) {
    // Only a document that reads as requirements may replace the copy that answers when
    // the server cannot be reached: a stray object ({} from a misconfigured server) must
    // not erase a known minimum version.
    if (core::parse_requirements(*document, check.platform)) write_requirements_cache(check.data_dir, *document);
  } else {
    document = read_requirements_cache(check.data_dir);
  }
  if (!document) return outcome;

  auto requirements = core::parse_requirements(*document, check.platform);
  if (!requirements) return outcome;
  if (!core::version_at_least(requirements->min_version, check.current_version)) {
    outcome.update = std::move(*requirements);
  }
  return outcome;
}

}  // namespace zuvo::runtime
