/*
 * Builds the tray icon's menu with libayatana-appindicator and routes each item's activation to
 * on_tray_menu_event on the shell. Each item stores its id from kTrayItemIds as object data, so
 * one callback serves all four items. The TrayMenu pointer returned by make_tray_menu is what the
 * setters below take; they do nothing when it is null.
 */
#include "desktop/tray_menu_gtk.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <array>
#include <string>

#include "tray/tray_menu.h"
#include "zuvo/core/diagnostics.h"

namespace zuvo::app {

// Heap-allocated by make_tray_menu and never freed on success; signal handlers hold raw pointers
// to it.
struct TrayMenu {
  Shell* shell = nullptr;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  // Indexed by kTrayItemIds position; separators are not stored, so the indices stay 0 to 3.
  std::array<GtkWidget*, 4> items{};  // open, toggle, settings, quit
};

namespace {

constexpr const char* kItemIdKey = "zuvo-tray-item-id";

void on_item_activated(GtkMenuItem* item, gpointer data) {
  auto* tray = static_cast<TrayMenu*>(data);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  // No exception may cross into GTK.
  try {
    // An item without an id reaches the handler as an empty string.
    on_tray_menu_event(*tray->shell, id != nullptr ? id : "");
  } catch (const std::exception& error) {
    core::log_diagnostic(std::string("tray menu: ") + error.what());
  } catch (...) {
    core::log_diagnostic("tray menu: unexpected failure");
  }
}

void on_connection_changed(AppIndicator*, gboolean connected, gpointer) {
  if (!connected) {
    // Nothing shows the tray icon now; a second start of the program still shows the main
    // window.
    core::log_diagnostic("no tray host on the session bus: the tray icon is not shown");
  }
}

GtkWidget* add_item(TrayMenu* tray, std::size_t position, const std::string& label) {
  GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
  // No destroy notify is given, so the id text must outlive the item.
  g_object_set_data(G_OBJECT(item), kItemIdKey, const_cast<char*>(kTrayItemIds[position].data()));
  g_signal_connect(item, "activate", G_CALLBACK(on_item_activated), tray);
  gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), item);
  tray->items[position] = item;
  return item;
}

void add_separator(TrayMenu* tray) {
  gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), gtk_separator_menu_item_new());
}

}  // namespace

TrayMenu* make_tray_menu(Shell& shell, const TrayLabels& labels) {
  auto* tray = new TrayMenu{};
  tray->shell = &shell;
  tray->menu = gtk_menu_new();
  if (tray->menu == nullptr) {
    delete tray;
    return nullptr;
  }
  // Sinks the floating reference, so the menu stays owned here even before the indicator takes it.
  g_object_ref_sink(tray->menu);
  add_item(tray, 0, labels.open);
  add_item(tray, 1, labels.toggle);
  add_separator(tray);
  add_item(tray, 2, labels.settings);
  add_separator(tray);
  add_item(tray, 3, labels.quit);
  gtk_widget_show_all(tray->menu);

  tray->indicator = app_indicator_new("main", "com.dorarizavudozo.zuvo", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (tray->indicator == nullptr) {
    // Drops the reference taken by ref_sink above, so the failed build leaves nothing behind.
    g_object_unref(tray->menu);
    delete tray;
    return nullptr;
  }
  g_signal_connect(tray->indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(on_connection_changed),
                   nullptr);
  // A StatusNotifierItem has a title but no tooltip of its own here: hosts show the title.
  app_indicator_set_title(tray->indicator, "Zuvo");
  app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
  // Without an active status the indicator is not shown at all.
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

void set_tray_menu_labels(TrayMenu* menu, const TrayLabels& labels) {
  if (menu == nullptr) return;
  // Must follow the same order as items, which is open, toggle, settings, quit.
  const std::array<const std::string*, 4> texts = {&labels.open, &labels.toggle, &labels.settings, &labels.quit};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (menu->items[i] != nullptr) gtk_menu_item_set_label(GTK_MENU_ITEM(menu->items[i]), texts[i]->c_str());
  }
}

void set_tray_menu_toggle_enabled(TrayMenu* menu, bool enabled) {
  // Index 1 is the toggle item.
  if (menu == nullptr || menu->items[1] == nullptr) return;
  gtk_widget_set_sensitive(menu->items[1], enabled ? TRUE : FALSE);
}

void set_tray_menu_icon(TrayMenu* menu, const std::filesystem::path& png) {
  if (menu == nullptr || menu->indicator == nullptr) return;
  app_indicator_set_icon_full(menu->indicator, png.c_str(), "Zuvo");
}

}  // namespace zuvo::app
