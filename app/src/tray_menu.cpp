/*
 * Maps a clicked tray item id to its action by exact match, with none for any other id, and builds
 * the diagnostics line for a settings click.
 */
#include "zuvo/app/tray_menu.h"

namespace zuvo::app {

TrayMenuAction tray_menu_action(std::string_view item_id) {
  if (item_id == "open") return TrayMenuAction::open;
  if (item_id == "toggle") return TrayMenuAction::toggle;
  if (item_id == "settings") return TrayMenuAction::settings;
  if (item_id == "quit") return TrayMenuAction::quit;
  return TrayMenuAction::none;
}

std::string settings_click_log_line(std::string_view item_id) {
  return "メニューから設定を開く（" + std::string(item_id) + "）";
}

}  // namespace zuvo::app
