// This process as /proc shows it, for tests that count or find threads and benchmarks that
// print the machine's load beside their figures.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zuvo::testing {

struct ProcessThread {
  std::filesystem::path folder;  // /proc/self/task/<tid>: its stat, comm, ...
  std::string name;              // as named with pthread_setname_np (at most 15 bytes)
};

// Every thread of this process now.
inline std::vector<ProcessThread> process_threads() {
  std::vector<ProcessThread> threads;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    threads.push_back({task.path(), name});
  }
  return threads;
}

inline std::size_t thread_count() { return process_threads().size(); }

inline int threads_named(const std::string& name) {
  int count = 0;
  for (const ProcessThread& thread : process_threads()) count += thread.name == name ? 1 : 0;
  return count;
}

// The 1, 5 and 15 minute load averages, as "1.23 0.98 0.70".
inline std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace zuvo::testing
