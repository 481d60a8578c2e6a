#include "zuvo/core/diagnostics.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace zuvo::core {

namespace {

std::atomic<bool>& diagnostics_switch() {
  // Read once: a line is logged from any thread, often per frame, and the environment is
  // not something to read while other threads may be changing it.
  static std::atomic<bool> enabled{std::getenv("ZUVO_LOG") != nullptr};
  return enabled;
}

}  // namespace

bool diagnostics_enabled() { return diagnostics_switch().load(std::memory_order_relaxed); }

void set_diagnostics_enabled(bool enabled) { diagnostics_switch().store(enabled, std::memory_order_relaxed); }

std::string escape_diagnostic(std::string_view message) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  line.reserve(message.size());
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      line += "\\x";
      line.push_back(kHex[byte >> 4]);
      line.push_back(kHex[byte & 0x0F]);
    } else {
      line.push_back(c);
    }
  }
  return line;
}

void log_diagnostic(std::string_view message) {
  if (!diagnostics_enabled()) return;
  std::string line = "[zuvo] " + escape_diagnostic(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace zuvo::core
