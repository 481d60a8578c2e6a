/*
 * Builds the snapshot that pages receive. build_snapshot copies the shell's parts into a
 * SnapshotContext, and gather_snapshot adds the shared runtime's current source, the facts of one
 * baseline and the session's state, each read under its own lock. to_value then turns the Snapshot
 * into JSON, adding the fixed tables and the constant flags. baseline_key and baseline_facts
 * choose and summarize the single baseline the snapshot reports.
 */
#include "commands/snapshot.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "app_state.h"
#include "commands/page_payloads.h"
#include "commands/session_views.h"
#include "lifecycle/update_check.h"
#include "zuvo/runtime/json_forms.h"

namespace zuvo::app {

using nlohmann::json;

std::optional<std::string> baseline_key(const std::optional<runtime::SourceInfo>& source,
                                        const runtime::AppSettings& settings) {
  // An open source's id wins over the settings' cameraId; otherwise the key is whatever cameraId
  // holds.
  if (source) return source->id;
  return settings.cameraId;
}

BaselineFacts baseline_facts(const runtime::BaselineMap& baselines, const std::optional<std::string>& key) {
  BaselineFacts facts;
  // The count covers every stored baseline and is filled even when the key is absent or unmatched;
  // in those cases at, has_range and has_head keep their defaults. Example: three stored baselines
  // and no matching key give count 3, no at, and both flags false.
  facts.count = baselines.size();
  if (!key) return facts;
  const auto found = baselines.find(*key);
  if (found == baselines.end()) return facts;
  const core::Baseline& baseline = found->second;
  facts.at = baseline.at;
  facts.has_range = baseline.range.has_value();
  // Needs both values; a baseline with only a drop, or only a yaw, reports false.
  facts.has_head = baseline.drop.has_value() && baseline.yaw.has_value();
  return facts;
}

Snapshot gather_snapshot(runtime::RuntimeShared& shared, SnapshotContext context, std::int64_t wall_ms) {
  Snapshot snapshot;
  // The context is taken by value, so moving out of it leaves the caller's copy untouched.
  snapshot.settings = std::move(context.settings);
  {
    std::lock_guard lock(shared.current_source_lock);
    snapshot.source = shared.current_source;
  }
  {
    // The key uses the source copied just above, so the baseline facts belong to the source this
    // snapshot reports.
    const auto key = baseline_key(snapshot.source, snapshot.settings);
    std::lock_guard lock(shared.baselines_lock);
    const BaselineFacts facts = baseline_facts(shared.baselines, key);
    snapshot.baselineAt = facts.at;
    snapshot.baselineCount = facts.count;
    snapshot.baselineHasRange = facts.has_range;
    snapshot.baselineHasHead = facts.has_head;
  }
  {
    std::lock_guard lock(shared.session_lock);
    core::Session& session = shared.session;
    // True while the session holds a calibration in progress.
    snapshot.calibrating = session.calibration.has_value();
    snapshot.exercise = core::exercise_status(session);
    if (session.pending) snapshot.invite = session.pending->invite;
    snapshot.habit = habit_of(session, wall_ms);
  }
  snapshot.running = shared.running.load();
  snapshot.exerciseInApp = context.exercise_in_app;
  // An unset callable is skipped, so no device is listed.
  if (context.list_cameras) {
    // An error result is dropped, which leaves cameras empty.
    if (auto cameras = context.list_cameras()) snapshot.cameras = std::move(*cameras);
  }
  snapshot.version = std::move(context.version);
  snapshot.update = std::move(context.update);
  return snapshot;
}

Snapshot build_snapshot(AppState& state) {
  SnapshotContext context;
  context.settings = current_settings(state);
  context.exercise_in_app = state.exercise_in_app.load();
  context.version = state.version;
  context.update = build_update_view(state);
  // While fake_frames_dir is set, list_cameras stays unset and gather_snapshot lists no cameras.
  if (!state.fake_frames_dir) context.list_cameras = state.list_cameras;
  // The wall clock is read once here and used for every habit figure in the snapshot.
  return gather_snapshot(*state.runtime, std::move(context), state.clock.wall_ms());
}

json to_value(const Snapshot& snapshot) {
  // The fixed tables are rebuilt from their sources on each call, not stored in the Snapshot.
  json cameras = json::array();
  for (const runtime::CameraInfo& camera : snapshot.cameras) cameras.push_back(runtime::to_value(camera));
  json frequencies = json::array();
  for (const FrequencyInfo& info : frequency_table()) frequencies.push_back(to_value(info));
  json routines = json::array();
  for (const RoutineInfo& info : all_routine_entries()) routines.push_back(to_value(info));
  json fps_choices = json::array();
  for (const std::uint32_t fps : runtime::kFpsChoices) fps_choices.push_back(fps);
  json languages = json::array();
  for (const LanguageInfo& info : language_table()) languages.push_back(to_value(info));

  json object = json::object();
  object["running"] = snapshot.running;
  object["settings"] = runtime::to_value(snapshot.settings);
  object["cameras"] = std::move(cameras);
  // An absent optional becomes JSON null rather than a missing key, so every key is always
  // present.
  object["source"] = snapshot.source ? runtime::to_value(*snapshot.source) : json(nullptr);
  object["baselineAt"] = snapshot.baselineAt ? runtime::signed_value(*snapshot.baselineAt) : json(nullptr);
  object["baselineCount"] = snapshot.baselineCount;
  object["baselineHasRange"] = snapshot.baselineHasRange;
  object["baselineHasHead"] = snapshot.baselineHasHead;
  object["frequencies"] = std::move(frequencies);
  object["routines"] = std::move(routines);
  object["fpsChoices"] = std::move(fps_choices);
  object["calibrating"] = snapshot.calibrating;
  object["exercise"] = snapshot.exercise ? runtime::to_value(*snapshot.exercise) : json(nullptr);
  object["exerciseInApp"] = snapshot.exerciseInApp;
  object["invite"] = snapshot.invite ? runtime::to_value(*snapshot.invite) : json(nullptr);
  object["habit"] = to_value(snapshot.habit);
  object["languages"] = std::move(languages);
  // Both flags are constant false, whatever the settings or the runtime hold.
  object["waveAvailable"] = false;
  object["soundAvailable"] = false;
  object["version"] = snapshot.version;
  object["update"] = snapshot.update ? to_value(*snapshot.update) : json(nullptr);
  return object;
}

}  // namespace zuvo::app
