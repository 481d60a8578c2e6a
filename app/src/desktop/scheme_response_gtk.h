// The one way our URI schemes ("zuvo" pages, "zozodived" preview frames) answer WebKit.
// Main thread only, like every WebKit call.
#pragma once

#include <webkit2/webkit2.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zuvo::app {

// Finishes `request` with this status, these headers in sending order and a copy of `body`.
// A "Content-Type" header is also given to WebKit as the response's type. The request's
// reference stays the caller's.
void finish_scheme_request(WebKitURISchemeRequest* request, unsigned status,
                           std::span<const std::pair<std::string, std::string>> headers, std::string_view body);

}  // namespace zuvo::app
