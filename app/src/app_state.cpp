/*
 * Returns the language, a copy of the settings and whether an update is waiting, each read under
 * its own AppState lock, which is held only for that read.
 */
#include "app_state.h"

namespace zuvo::app {

core::Language current_language(AppState& state) {
  std::lock_guard lock(state.language_lock);
  return state.language;
}

runtime::AppSettings current_settings(AppState& state) {
  std::lock_guard lock(state.settings_lock);
  return state.settings;
}

bool update_required(AppState& state) {
  std::lock_guard lock(state.update_slot_lock);
  return state.update_slot.has_value();
}

}  // namespace zuvo::app
