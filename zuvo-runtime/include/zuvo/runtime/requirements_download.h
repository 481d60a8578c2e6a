// The requirements check: may this version of the application still be used?
//
// The shell's requirements thread calls check_requirements at start and every six hours.
// It fetches the maker's requirements document through a RequirementsFetcher, keeps the
// last good one in app-requirements.json in the data folder, falls back to that copy when
// the fetch fails, and compares the document's minimum version with the running one.
// HttpFetcher is the fetcher of the real application: one HTTP GET bounded in time
// (8 s for the whole request), size (16,384 bytes of body) and redirects (2).
//
// Example: a document {"min_version": "1.2"} against version 1.0.0 gives an outcome whose
// `update` holds min_version {1, 2} and the Linux store address; against 1.2.0, no update.
//
// Only the requirements thread uses these, one check at a time; a fetcher is used from
// one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "zuvo/core/requirements.h"

namespace zuvo::runtime {

// Failure texts; each but the last is followed by ": " and the cause.
inline constexpr std::string_view kRequirementsFetchFailed = "設定を取りにいけなかった";  // no usable response
inline constexpr std::string_view kRequirementsUnreadable = "設定を読めなかった";         // response body unusable
inline constexpr std::string_view kRequirementsNotJson = "設定が JSON ではない";
inline constexpr std::string_view kRequirementsWrongShape = "設定の形が違う";  // JSON but no object

class RequirementsFetcher {
 public:
  virtual ~RequirementsFetcher() = default;
  // The document's text, or a failure text.
  virtual std::expected<std::string, std::string> fetch() = 0;
};

struct HttpLimits {
  std::chrono::milliseconds whole_request{8000};  // from name resolution to the last body byte, redirects included
  std::size_t max_body_bytes = 16384;
  int max_redirects = 2;
};

// One GET per fetch, over libcurl.
//  - HTTPS only, at every hop, when the address begins with "https://"; otherwise HTTP or
//    HTTPS, and still never from an HTTPS hop to a plain HTTP one. Certificates and host
//    names are verified.
//  - Failures: "設定を取りにいけなかった: <cause>" when no usable response arrived (no
//    connection, TLS, time limit before the response, a third redirect, a refused
//    redirect, status 400..599: "HTTP status 404"); "設定を読めなかった: <cause>" when the
//    body is longer than the limit (the transfer stops there), is not UTF-8, or its
//    reading broke off or ran out of time. The body of a redirect that is followed is
//    skipped, whatever its length.
class HttpFetcher final : public RequirementsFetcher {
 public:
  HttpFetcher(std::string url, std::string user_agent, HttpLimits limits = {});
  std::expected<std::string, std::string> fetch() override;

 private:
  std::string url_;
  std::string user_agent_;
  HttpLimits limits_;
};

// The address built into the application (a build setting); ZUVO_UPDATE_URL, read by the
// shell, replaces it.
std::string_view built_in_requirements_url();

// "zuvo/" followed by the version text.
std::string requirements_user_agent(std::string_view version);

struct RequirementsCheck {
  std::filesystem::path data_dir;
  core::Version current_version;
  std::unique_ptr<RequirementsFetcher> fetcher;
  int platform = core::kPlatformCode;  // which store address parse_requirements picks
};

struct RequirementsOutcome {
  // Present exactly when an update is required.
  std::optional<core::Requirements> update;
  // Present when the fetch or the fetched document failed; the cached copy may still
  // have required an update.
  std::optional<std::string> error;
};

// 1. Fetch; the text must be one JSON value with arrays and objects nested at most 8 levels
//    deep (else "設定が JSON ではない: <reader's description>") that is an object (else
//    "設定の形が違う"). The limit keeps the cache's pretty form within about ten times the
//    received text.
// 2. A fetched object is the document; it replaces the cache when parse_requirements
//    accepts it (an object that is no requirements document leaves the cache as it was).
//    On any failure the cached copy is the document, and the error is set.
// 3. The update is required when the document parses and the current version is below
//    its minimum (a missing component counts as 0: 1.0 equals 1.0.0).
// Never fails as a whole; nothing is retried.
RequirementsOutcome check_requirements(const RequirementsCheck& check);

// The object in data_dir/app-requirements.json, or none when the file is missing,
// unreadable, not one JSON value (nested at most 8 levels) or not an object.
std::optional<nlohmann::json> read_requirements_cache(const std::filesystem::path& data_dir);

// Replaces data_dir/app-requirements.json with the value, pretty-printed (keys in byte
// order). False when any step failed; the old copy then stays.
bool write_requirements_cache(const std::filesystem::path& data_dir, const nlohmann::json& value);

}  // namespace zuvo::runtime
