/*
 * Answers a WebKit URI scheme request from a status, headers and body. It builds a memory stream
 * over a copy of the body and a libsoup header list in sending order.
 */
#include "desktop/scheme_response_gtk.h"

#include <libsoup/soup.h>

namespace zuvo::app {

void finish_scheme_request(WebKitURISchemeRequest* request, unsigned status,
                           std::span<const std::pair<std::string, std::string>> headers, std::string_view body) {
  // g_bytes_new copies the body, so the caller's buffer may go away once this returns.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  SoupMessageHeaders* header_list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(header_list, name.c_str(), value.c_str());
    // The response's MIME type is set through set_content_type as well as in the header list. The
    // name match ignores ASCII case, so "content-type" also counts.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response, header_list);  // takes the list
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response and the stream hold their own references, so the local references are dropped
  // after the request is finished.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace zuvo::app
