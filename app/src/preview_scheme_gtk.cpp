#include "preview_scheme_gtk.h"

#include <exception>
#include <memory>

#include "zuvo/app/app_state.h"
#include "zuvo/app/preview_reply.h"
#include "zuvo/app/worker_pool.h"
#include "zuvo/core/diagnostics.h"

namespace zuvo::app {

namespace {

PreviewWorkerGate& preview_workers() {
  static PreviewWorkerGate gate;
  return gate;
}

// The gate keeps at most kMostPreviewWorkers requests in flight, so the pool's queue stays
// empty and a request never waits behind another; the threads are made once, not per frame.
// Lives as long as the process, like the command pools.
WorkerPool& preview_pool() {
  static WorkerPool* const pool = new WorkerPool("zuvo-preview", kMostPreviewWorkers);
  return *pool;
}

// Main thread only: hands the reply to WebKit and drops our reference to the request.
void finish_request(WebKitURISchemeRequest* request, const SchemeReply& reply) {
  GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(reply.body.size()));
  webkit_uri_scheme_response_set_status(response, reply.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : reply.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  g_object_unref(request);
}

struct PendingReply {
  WebKitURISchemeRequest* request;
  SchemeReply reply;
};

gboolean finish_pending(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  finish_request(pending->request, pending->reply);
  return G_SOURCE_REMOVE;
}

void delete_pending(gpointer data) { delete static_cast<PendingReply*>(data); }

void encode_and_post(WebKitURISchemeRequest* request, std::shared_ptr<AppState> state,
                     PreviewWorkerGate::Ticket ticket) {
  SchemeReply reply;
  try {
    reply = frame_response(*state->runtime);
  } catch (...) {
    reply = empty_frame_response(500);
  }
  ticket = PreviewWorkerGate::Ticket();  // encoded: the next request may start
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, finish_pending,
                             new PendingReply{request, std::move(reply)}, delete_pending);
}

void on_preview_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* shell = static_cast<Shell*>(user_data);
  std::shared_ptr<AppState> state = shell->state();
  g_object_ref(request);
  if (!state || !state->runtime) {
    finish_request(request, empty_frame_response(204));
    return;
  }
  PreviewWorkerGate::Ticket ticket = preview_workers().try_enter();
  if (!ticket) {
    finish_request(request, empty_frame_response(204));
    return;
  }
  // std::function wants a copyable job; the ticket moves in through a shared holder.
  auto held = std::make_shared<PreviewWorkerGate::Ticket>(std::move(ticket));
  if (!preview_pool().submit([request, state = std::move(state), held] {
        encode_and_post(request, state, std::move(*held));
      })) {
    core::log_diagnostic("preview request answered without a worker");
    finish_request(request, empty_frame_response(500));
  }
}

}  // namespace

void register_preview_scheme(WebKitWebContext* context, Shell& shell) {
  webkit_web_context_register_uri_scheme(context, kPreviewScheme, on_preview_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPreviewScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPreviewScheme);
}

}  // namespace zuvo::app
