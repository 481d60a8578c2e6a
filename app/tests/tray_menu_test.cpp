// What a click on each tray menu item asks for.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "zuvo/app/tray_menu.h"

namespace zuvo::app {
namespace {

// The same exact-match cases as the tray test, here against this header's tray_menu_action.
TEST(TrayMenuAction, MatchesTheItemIdsExactly) {
  const std::vector<std::pair<const char*, TrayMenuAction>> cases = {
      {"open", TrayMenuAction::open},     {"toggle", TrayMenuAction::toggle}, {"settings", TrayMenuAction::settings},
      {"quit", TrayMenuAction::quit},     {"Quit", TrayMenuAction::none},     {"quit ", TrayMenuAction::none},
      {"", TrayMenuAction::none},         {"main", TrayMenuAction::none},
  };
  for (const auto& [id, action] : cases) EXPECT_EQ(tray_menu_action(id), action) << id;
  // The log line for the settings click is pinned exactly, including its characters and the id in
  // parentheses.
  EXPECT_EQ(settings_click_log_line("settings"), "メニューから設定を開く（settings）");
}

}  // namespace
}  // namespace zuvo::app
