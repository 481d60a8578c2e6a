/*
 * Turns the stored requirements and this build's version text into the UpdateView that the update
 * dialog shows. The view is serialized in two ways: as a JSON value for the snapshot, and as
 * compact text in member order for the "update-required" event.
 */
#include "commands/update_view.h"

#include <nlohmann/json.hpp>

#include "zuvo/core/json_text.h"

namespace zuvo::app {

using nlohmann::json;

UpdateView make_update_view(const core::Requirements& requirements, std::string_view version_text) {
  UpdateView view;
  view.minimumVersion = core::format_version(requirements.min_version);
  view.currentVersion = std::string(version_text);
  // Only an address that starts with the Store prefix names the store; any other address leaves
  // storeName null while canOpenStore is still true.
  if (requirements.store_url && requirements.store_url->starts_with(kMicrosoftStorePrefix)) {
    view.storeName = std::string(kMicrosoftStoreName);
  }
  view.canOpenStore = requirements.store_url.has_value();
  return view;
}

json to_value(const UpdateView& view) {
  json object = json::object();
  object["minimumVersion"] = view.minimumVersion;
  object["currentVersion"] = view.currentVersion;
  object["storeName"] = view.storeName ? json(*view.storeName) : json(nullptr);
  object["canOpenStore"] = view.canOpenStore;
  return object;
}

std::string update_view_text(const UpdateView& view) {
  // ordered_json keeps insertion order, whereas the json in to_value sorts its keys. This is why
  // the two writers differ.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["minimumVersion"] = view.minimumVersion;
  object["currentVersion"] = view.currentVersion;
  object["storeName"] = view.storeName ? nlohmann::ordered_json(*view.storeName) : nlohmann::ordered_json(nullptr);
  object["canOpenStore"] = view.canOpenStore;
  return core::compact_json(object);
}

}  // namespace zuvo::app
