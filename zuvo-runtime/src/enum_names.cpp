#include "zuvo/runtime/enum_names.h"

#include <nlohmann/json.hpp>

#include "zuvo/runtime/json_reading.h"

namespace zuvo::runtime {

std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> texts) {
  std::string text = "unknown variant `" + std::string(name) + "`, expected ";
  if (texts.size() == 1) {
    text += "`" + std::string(texts[0]) + "`";
  } else if (texts.size() == 2) {
    text += "`" + std::string(texts[0]) + "` or `" + std::string(texts[1]) + "`";
  } else {
    text += "one of ";
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) text += ", ";
      text += "`" + std::string(texts[i]) + "`";
    }
  }
  return text;
}

std::expected<std::size_t, std::string> read_enum_index(const nlohmann::json& value,
                                                        std::span<const std::string_view> texts) {
  const auto find = [&](const std::string& name) -> std::expected<std::size_t, std::string> {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (texts[i] == name) return i;
    }
    return std::unexpected(unknown_variant_text(name, texts));
  };
  if (value.is_string()) return find(value.get<std::string>());
  if (value.is_object()) {
    if (value.size() != 1) {
      return std::unexpected(std::string("invalid value: map with ") + std::to_string(value.size()) +
                             " keys, expected map with a single key");
    }
    const auto only = value.begin();
    auto index = find(only.key());
    if (!index) return index;
    if (!only.value().is_null()) return std::unexpected(invalid_type_text(only.value(), "unit variant"));
    return index;
  }
  return std::unexpected(invalid_type_text(value, "a variant name"));
}

}  // namespace zuvo::runtime
