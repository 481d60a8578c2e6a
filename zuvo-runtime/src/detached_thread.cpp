#include "zuvo/runtime/detached_thread.h"

#include <pthread.h>

#include <exception>
#include <thread>

#include "zuvo/core/diagnostics.h"

namespace zuvo::runtime {

void name_this_thread(std::string_view name) {
  constexpr std::size_t kMostNameBytes = 15;
  const std::string cut(name.substr(0, kMostNameBytes));
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::expected<void, std::string> start_detached_thread(std::string name, std::move_only_function<void()> body) {
  try {
    std::thread([name = std::move(name), body = std::move(body)]() mutable {
      name_this_thread(name);
      try {
        body();
      } catch (const std::exception& error) {
        core::log_diagnostic(name + " ended: " + error.what());
      } catch (...) {
        core::log_diagnostic(name + " ended by an unknown failure");
      }
    }).detach();
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

}  // namespace zuvo::runtime
