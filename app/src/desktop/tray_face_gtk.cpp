// The desktop side of the tray face: the runtime folder, the main thread and the primary
// monitor's scale.
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>

#include "desktop/main_thread_glib.h"
#include "tray/tray_face.h"

namespace zuvo::app {
namespace {

double steady_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::uint32_t tray_icon_size() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor) return tray_icon_size_for_scale(std::nullopt);
  return tray_icon_size_for_scale(static_cast<double>(gdk_monitor_get_scale_factor(monitor)));
}

std::unique_ptr<TrayFace> TrayFace::spawn(bool live, std::uint32_t size, SetTrayIcon set_icon) {
  TrayIconHost host;
  host.run_on_main = [](std::function<void()> task) { return dispatch_to_main_thread(std::move(task)); };
  host.set_icon = std::move(set_icon);
  host.icon_size = tray_icon_size;
  host.now_ms = steady_ms;
  return spawn(live, size, std::move(host), g_get_user_runtime_dir(), ::getpid());
}

}  // namespace zuvo::app
