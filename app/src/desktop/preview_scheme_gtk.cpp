#include "desktop/preview_scheme_gtk.h"

#include <exception>
#include <memory>

#include "app_state.h"
#include "desktop/main_thread_glib.h"
#include "desktop/preview_reply.h"
#include "desktop/scheme_response_gtk.h"
#include "worker_pool.h"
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
  finish_scheme_request(request, reply.status, reply.headers,
                        std::string_view(reinterpret_cast<const char*>(reply.body.data()), reply.body.size()));
  g_object_unref(request);
}

void encode_and_post(WebKitURISchemeRequest* request, std::shared_ptr<AppState> state,
                     PreviewWorkerGate::Ticket ticket) {
  SchemeReply reply;
  try {
    reply = frame_response(*state->runtime);
  } catch (...) {
    reply = empty_frame_response(500);
  }
  ticket = PreviewWorkerGate::Ticket();  // encoded: the next request may start
  post_to_main_thread([request, reply = std::move(reply)] { finish_request(request, reply); });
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
