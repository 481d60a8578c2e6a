#include "zuvo/runtime/frame_sequence.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "zuvo/core/translation.h"
#include "zuvo/runtime/checked_size.h"

namespace zuvo::runtime {
namespace {

using Clock = std::chrono::steady_clock;

std::expected<std::string, std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::strerror(errno));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::unexpected(std::strerror(errno));
  return std::move(bytes).str();
}

// A frame name must stay a plain file name inside the folder.
bool safe_name(const std::string& name) {
  return !name.empty() && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
         name.find("..") == std::string::npos;
}

std::optional<std::uint64_t> dimension(const nlohmann::json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

// A recording often holds one still for many entries: each distinct frame file is decoded
// once, and the playing order refers to it.
class FrameSequence final : public FrameSource {
 public:
  FrameSequence(std::vector<Frame> frames, std::vector<std::size_t> order, std::string label, std::uint32_t rate)
      : frames_(std::move(frames)),
        order_(std::move(order)),
        label_(std::move(label)),
        interval_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / (rate ? rate : 1)))),
        deadline_(Clock::now()) {}

  SourceInfo info() const override {
    const double seconds = std::chrono::duration<double>(interval_).count();
    const double fps = std::round(1.0 / seconds);
    const auto narrow = [](std::uint64_t v) {
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
    };
    const Frame& first = frames_[order_.front()];
    return {"sequence", label_, narrow(first.width), narrow(first.height),
            static_cast<std::uint32_t>(std::clamp(fps, 0.0, 4294967295.0))};
  }

  std::expected<Frame, std::string> next_frame() override {
    const auto now = Clock::now();
    if (now < deadline_) {
      std::this_thread::sleep_until(deadline_);
      deadline_ += interval_;
    } else {
      deadline_ = now + interval_;
    }
    Frame frame = frames_[order_[index_]];
    index_ = (index_ + 1) % order_.size();
    return frame;
  }

 private:
  std::vector<Frame> frames_;       // one per distinct (name, width, height)
  std::vector<std::size_t> order_;  // the index's entries, as positions in frames_
  std::string label_;
  Clock::duration interval_;
  Clock::time_point deadline_;
  std::size_t index_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<FrameSource>, std::string> open_frame_sequence(const std::string& folder,
                                                                             std::uint32_t rate, std::string label) {
  const std::string index_path = folder + "/index.json";
  auto index_text = read_file(index_path);
  if (!index_text) return std::unexpected(index_path + " を読めません: " + index_text.error());
  nlohmann::json index;
  try {
    index = nlohmann::json::parse(*index_text);
  } catch (const nlohmann::json::exception& failure) {
    return std::unexpected(failure.what());  // the reader's own message
  }
  if (!index.is_array()) return std::unexpected("index.json: the document is not a JSON array");

  std::vector<Frame> frames;
  std::vector<std::size_t> order;
  std::map<std::tuple<std::string, std::uint64_t, std::uint64_t>, std::size_t> decoded;
  for (const auto& entry : index) {
    const auto name = entry.is_object() ? entry.find("name") : nlohmann::json::const_iterator{};
    if (!entry.is_object() || name == entry.end() || !name->is_string() || !safe_name(name->get<std::string>())) {
      return std::unexpected("index.json に name がありません");
    }
    const auto width = dimension(entry, "width");
    if (!width) return std::unexpected("index.json に width がありません");
    const auto height = dimension(entry, "height");
    if (!height) return std::unexpected("index.json に height がありません");
    const std::string frame_name = name->get<std::string>();
    // The same file read as the same size was accepted already and would be again.
    const auto key = std::make_tuple(frame_name, *width, *height);
    if (const auto seen = decoded.find(key); seen != decoded.end()) {
      order.push_back(seen->second);
      continue;
    }
    const std::string frame_path = folder + "/" + frame_name + ".rgba";
    auto rgba = read_file(frame_path);
    if (!rgba) return std::unexpected(frame_path + ": " + rgba.error());
    const auto pixels = checked_product({*width, *height});
    const auto expected_bytes = checked_product({*width, *height, 4});
    if (!pixels || !expected_bytes || rgba->size() != *expected_bytes) {
      return std::unexpected(frame_name + ".rgba の大きさが " + std::to_string(*width) + "x" + std::to_string(*height) +
                             " と合いません");
    }
    Frame frame{std::vector<std::uint8_t>(*pixels * 3), *width, *height};
    const auto* in = reinterpret_cast<const std::uint8_t*>(rgba->data());
    for (std::uint64_t p = 0; p < *pixels; ++p) {
      frame.data[p * 3] = in[p * 4];
      frame.data[p * 3 + 1] = in[p * 4 + 1];
      frame.data[p * 3 + 2] = in[p * 4 + 2];
    }
    decoded.emplace(key, frames.size());
    order.push_back(frames.size());
    frames.push_back(std::move(frame));
  }
  if (order.empty()) return std::unexpected(folder + " に画像がありません");
  if (label.empty()) label = recorded_frames_label(folder, core::Language::ja);
  return std::make_unique<FrameSequence>(std::move(frames), std::move(order), std::move(label), rate);
}

std::string recorded_frames_label(const std::string& folder, core::Language language) {
  return core::translate_format(language, "連続画像（{0}）", folder);
}

}  // namespace zuvo::runtime
