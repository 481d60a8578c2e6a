// Stand-in until the tray menu and the desktop notifications land: no tray item is made and no
// notification is shown.
#include "notification_gtk.h"
namespace zuvo::app {
bool init_desktop_notifications() { return true; }
bool show_desktop_notification(const std::string&, const std::string&) { return false; }
}
