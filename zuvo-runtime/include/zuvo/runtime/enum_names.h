// The JSON names of the shared enumerations, one lower camel case text per member, in
// declaration order, and the reading of such a name back from a JSON value.
//
// Writing: enum_text(core::Pose::vowelA) is "vowelA".
// Reading (read_enum): a JSON string equal to one of the texts, case and all; or an
// object with exactly one key that is such a text and whose value is null
// ({"circle": null}). An unknown name is refused with
//   unknown variant `stretch`, expected one of `face`, `eyes`, `neck`, `voice`, `posture`, `circle`
// (the texts in declaration order); anything else with the reader's own description.
// Pure functions, callable from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "zuvo/core/invitations.h"
#include "zuvo/core/live.h"
#include "zuvo/core/research_notes.h"
#include "zuvo/core/types.h"

namespace zuvo::runtime {

// EnumNames<E>::texts: the texts of E's members, indexed by their numeric value.
template <class E>
struct EnumNames;

template <>
struct EnumNames<core::Tone> {
  static constexpr std::array<std::string_view, 3> texts{"plain", "smile", "strain"};
};
template <>
struct EnumNames<core::FaceState> {
  static constexpr std::array<std::string_view, 4> texts{"away", "neutral", "smile", "tense"};
};
template <>
struct EnumNames<core::PostureIssue> {
  static constexpr std::array<std::string_view, 6> texts{"lean", "drop", "down", "up", "tilt", "turn"};
};
template <>
struct EnumNames<core::InviteEnd> {
  static constexpr std::array<std::string_view, 3> texts{"accepted", "snoozed", "expired"};
};
template <>
struct EnumNames<core::NudgeId> {
  static constexpr std::array<std::string_view, 5> texts{"furrow", "lowBlink", "tooClose", "posture", "noSmile"};
};
template <>
struct EnumNames<core::CalibrationPhase> {
  static constexpr std::array<std::string_view, 5> texts{"neutral", "smile", "furrow", "squint", "frown"};
};
template <>
struct EnumNames<core::RoutineId> {
  static constexpr std::array<std::string_view, 6> texts{"face", "eyes", "neck", "voice", "posture", "circle"};
};
template <>
struct EnumNames<core::Pose> {
  static constexpr std::array<std::string_view, 16> texts{
      "smile",    "browUp",   "jawOpen",  "eyesClosed", "eyesSqueeze", "eyesOpen", "tiltSide", "tiltOther",
      "sitTall",  "turnSide", "turnOther", "sweep",     "sweepBack",   "vowelA",   "vowelI",   "vowelU"};
};
template <>
struct EnumNames<core::Frequency> {
  static constexpr std::array<std::string_view, 4> texts{"demo", "low", "medium", "high"};
};
template <>
struct EnumNames<core::Level> {
  static constexpr std::array<std::string_view, 3> texts{"supported", "limited", "unproven"};
};

// The member's text; "" for a value outside the enumeration (a programming error).
template <class E>
std::string_view enum_text(E value) {
  const auto index = static_cast<std::size_t>(static_cast<std::underlying_type_t<E>>(value));
  return index < EnumNames<E>::texts.size() ? EnumNames<E>::texts[index] : std::string_view();
}

// The member named exactly `text`, or none.
template <class E>
std::optional<E> enum_from_text(std::string_view text) {
  const auto& texts = EnumNames<E>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// "unknown variant `name`, expected one of `a`, `b`, `c`".
std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> texts);

// The index into `texts` that a JSON value names by the rules above, or the refusal.
std::expected<std::size_t, std::string> read_enum_index(const nlohmann::json& value,
                                                        std::span<const std::string_view> texts);

template <class E>
std::expected<E, std::string> read_enum(const nlohmann::json& value) {
  auto index = read_enum_index(value, EnumNames<E>::texts);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<E>(*index);
}

}  // namespace zuvo::runtime
