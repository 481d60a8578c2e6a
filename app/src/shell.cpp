#include "shell.h"

namespace zuvo::app {

std::shared_ptr<AppState> Shell::state() const {
  std::lock_guard lock(state_lock_);
  return state_;
}

bool Shell::register_state(std::shared_ptr<AppState> state) {
  std::lock_guard lock(state_lock_);
  if (state_ || !state) return false;
  state_ = std::move(state);
  return true;
}

bool is_web_address(std::string_view address) {
  std::string_view rest;
  if (address.starts_with("https://")) {
    rest = address.substr(8);
  } else if (address.starts_with("http://")) {
    rest = address.substr(7);
  } else {
    return false;
  }
  if (rest.empty()) return false;
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    // Control characters, blanks and DEL could end the address early or hide part of it.
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace zuvo::app
