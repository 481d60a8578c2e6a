// Stand-in until the tray menu and the desktop notifications land: no tray item is made and no
// notification is shown.
#include "tray_menu_gtk.h"
namespace zuvo::app {
struct TrayMenu { int unused = 0; };
TrayMenu* make_tray_menu(Shell&, const TrayLabels&) { return new TrayMenu; }
void set_tray_menu_labels(TrayMenu*, const TrayLabels&) {}
void set_tray_menu_toggle_enabled(TrayMenu*, bool) {}
void set_tray_menu_icon(TrayMenu*, const std::filesystem::path&) {}
}
