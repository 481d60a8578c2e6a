// How long listing the cameras takes when opening a device is slow (the fake driver's
// slow-open mode stands for a USB camera that wakes up on open): the listing opens every
// capture node once for its capabilities, so its time is the sum of the opens. Prints
// figures; asserts nothing.
//
//   camera_list_bench [--cameras N] [--open-ms M] [--runs R]     (defaults 2, 300, 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "camera_source_seam.h"
#include "support/fake_v4l2.h"
#include "v4l2_io.h"
#include "zuvo/testing/process_threads.h"

namespace {

using namespace zuvo::runtime;
using Clock = std::chrono::steady_clock;

using zuvo::testing::load_average;

}  // namespace

int main(int argc, char** argv) {
  int cameras = 2;
  int open_ms = 300;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "usage: camera_list_bench [--cameras N] [--open-ms M] [--runs R]\n"
          "  --cameras N  capture nodes of the fake driver (default 2)\n"
          "  --open-ms M  how long each open of a node takes (default 300)\n"
          "  --runs R     listings measured (default 5)\n"
          "Prints the median and the longest listing time. Asserts nothing.\n");
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value (try --help)\n", argv[i]);
      return 2;
    }
    if (std::strcmp(argv[i], "--cameras") == 0) {
      cameras = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--open-ms") == 0) {
      open_ms = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--runs") == 0) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "unknown argument %s (try --help)\n", argv[i]);
      return 2;
    }
  }

  auto io = std::make_shared<testing::FakeV4l2>();
  for (int i = 0; i < cameras; ++i) {
    testing::FakeNode node;
    node.path = "/dev/video" + std::to_string(2 * i);
    node.card = "Slow Camera " + std::to_string(i);
    node.by_id = "usb-Slow_Camera_" + std::to_string(i) + "-video-index0";
    node.open_delay = std::chrono::milliseconds(open_ms);
    io->nodes.push_back(node);
  }
  auto library = make_v4l2_capture_library(io);

  std::vector<double> times;
  std::size_t listed = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    const auto list = list_cameras_with(*library);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    listed = list ? list->size() : 0;
  }
  std::sort(times.begin(), times.end());
  std::printf("load average: %s\n", load_average().c_str());
  std::printf("listing %zu cameras, each open taking %d ms: median %.1f ms, longest %.1f ms (%d runs)\n", listed,
              open_ms, times[times.size() / 2], times.back(), runs);
  return 0;
}
