// Processor time of the "zuvo-trayface" thread while the face is still, read from /proc:
// the thread must sleep on its condition variable, not poll. Also measures the live face
// for comparison. Prints the figures; asserts nothing.
//
//   tray_face_idle_cpu [--seconds N]     (default 30)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tray/tray_face.h"
#include "zuvo/testing/process_threads.h"

namespace {

namespace fs = std::filesystem;
using namespace zuvo::app;

std::optional<fs::path> find_thread(const std::string& name) {
  for (const auto& thread : zuvo::testing::process_threads()) {
    if (thread.name == name) return thread.folder;
  }
  return std::nullopt;
}

// utime + stime of a thread, in clock ticks.
long long cpu_ticks(const fs::path& task) {
  std::ifstream stat(task / "stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Fields after the name start at 3 (state); utime is 14 and stime 15.
  for (int index = 3; index <= 15 && rest >> field; ++index) {
    if (index == 14) utime = std::atoll(field.c_str());
    if (index == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

void measure(const char* what, const fs::path& task, int seconds) {
  const long long before = cpu_ticks(task);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long long after = cpu_ticks(task);
  const double ticks_per_s = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::printf("%-34s %lld ticks = %.3f s of processor in %d s (%.3f %%)\n", what, after - before,
              static_cast<double>(after - before) / ticks_per_s, seconds,
              100.0 * static_cast<double>(after - before) / ticks_per_s / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << "usage: tray_face_idle_cpu [--seconds N]\n"
                   "Measures, from /proc/self/task/<tid>/stat, the processor time of the tray face thread\n"
                   "over N seconds (default 30) while the face is still, then while the live face animates.\n";
      return 0;
    }
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::cerr << "unknown argument: " << argv[i] << " (try --help)\n";
      return 2;
    }
  }
  char pattern[] = "/tmp/zuvo-idle-cpu-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path runtime = pattern;

  TrayIconHost host;
  host.run_on_main = [](std::function<void()> task) {
    task();
    return true;
  };
  host.icon_size = [] { return 32u; };
  host.now_ms = [] { return 0.0; };
  auto face = TrayFace::spawn(true, 32, std::move(host), runtime, ::getpid());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto task = find_thread("zuvo-trayface");
  if (!task) {
    std::cerr << "no zuvo-trayface thread\n";
    return 1;
  }
  measure("still (idle face, nothing changes)", *task, seconds);

  FaceParams p;
  p.eye_open = 1;
  p.smile = 0.5f;
  face->set_state(TrayFaceMode::face, 1, FaceTone::strain, p);
  measure("live face (steps every 100 ms)", *task, seconds);

  face->shut_down();
  face.reset();
  // Let the detached thread see its stop before the process's statics go away.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::error_code ignored;
  fs::remove_all(runtime, ignored);
  return 0;
}
