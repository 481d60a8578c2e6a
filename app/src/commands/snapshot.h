// The snapshot: the whole state a page needs in one reply. The snapshot command returns
// it, set_settings replies with it and the "settings" event carries it to every page.
//
// gather_snapshot takes the parts the shell's state holds (copied by the caller) and reads
// the shared runtime block itself, taking its source, baselines and session locks one
// after another, never two at once; the camera list is asked for with no lock held. The
// snapshot is therefore no atomic picture: a run may start or stop while it is gathered.
// Runs on command workers (snapshot, set_settings), never on the main thread: listing the
// cameras opens every capture device.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "commands/update_view.h"
#include "zuvo/core/day_views.h"
#include "zuvo/core/invitations.h"
#include "zuvo/core/routines.h"
#include "zuvo/runtime/baselines.h"
#include "zuvo/runtime/camera_source.h"
#include "zuvo/runtime/runtime_shared.h"
#include "zuvo/runtime/settings.h"

namespace zuvo::app {

struct AppState;

// The variable parts; the fixed tables (frequencies, routines, fps choices, languages)
// and the two "available" flags (always false) are added by to_value.
struct Snapshot {
  bool running = false;
  runtime::AppSettings settings;
  std::vector<runtime::CameraInfo> cameras;
  std::optional<runtime::SourceInfo> source;
  std::optional<std::int64_t> baselineAt;
  std::uint64_t baselineCount = 0;
  bool baselineHasRange = false;
  bool baselineHasHead = false;
  bool calibrating = false;
  std::optional<core::ExerciseState> exercise;
  bool exerciseInApp = false;
  std::optional<core::Invite> invite;
  core::Habit habit;
  std::string version;
  std::optional<UpdateView> update;
};

// The baseline the snapshot reports: the open source's while one is open, else the
// one of the settings' camera; none without either.
std::optional<std::string> baseline_key(const std::optional<runtime::SourceInfo>& source,
                                        const runtime::AppSettings& settings);

struct BaselineFacts {
  std::optional<std::int64_t> at;
  std::uint64_t count = 0;  // all stored baselines
  bool has_range = false;
  bool has_head = false;  // both a drop and a yaw
};

BaselineFacts baseline_facts(const runtime::BaselineMap& baselines, const std::optional<std::string>& key);

// What the shell's state contributes, copied by the caller under its own locks.
struct SnapshotContext {
  runtime::AppSettings settings;
  bool exercise_in_app = false;
  std::string version;
  std::optional<UpdateView> update;
  // The available cameras; unset while a recorded-frame folder replaces the camera. A
  // failed listing gives an empty list.
  std::function<std::expected<std::vector<runtime::CameraInfo>, std::string>()> list_cameras;
};

Snapshot gather_snapshot(runtime::RuntimeShared& shared, SnapshotContext context, std::int64_t wall_ms);

// The snapshot of the application now: the settings in force, the update view, the
// cameras (none while recorded frames replace the camera), the shared block's state.
Snapshot build_snapshot(AppState& state);

// The snapshot's JSON value, keys in byte order at every level, untranslated.
nlohmann::json to_value(const Snapshot& snapshot);

}  // namespace zuvo::app
