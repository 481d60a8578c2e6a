// What the pages' blocking update dialog shows once the requirements document has said
// that this version is too old: the lowest version still allowed, this version, the
// store's name when the address is a Microsoft Store listing, and whether the dialog's
// button has an address to open.
//
// Made from the stored requirements by the snapshot (as a JSON value inside it) and by
// the forced update (the "update-required" event's payload, written in member order).
// Pure functions: callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "zuvo/core/requirements.h"

namespace zuvo::app {

struct UpdateView {
  std::string minimumVersion;
  std::string currentVersion;
  std::optional<std::string> storeName;  // "Microsoft Store" for a Microsoft Store address
  bool canOpenStore = false;
  friend bool operator==(const UpdateView&, const UpdateView&) = default;
};

inline constexpr std::string_view kMicrosoftStorePrefix = "https://apps.microsoft.com/";
inline constexpr std::string_view kMicrosoftStoreName = "Microsoft Store";

UpdateView make_update_view(const core::Requirements& requirements, std::string_view version_text);

// The JSON value (keys in byte order), as the snapshot carries it.
nlohmann::json to_value(const UpdateView& view);

// {"minimumVersion":…,"currentVersion":…,"storeName":…|null,"canOpenStore":…}, in this
// member order, as the "update-required" event carries it.
std::string update_view_text(const UpdateView& view);

}  // namespace zuvo::app
