// Command dispatch: the 23 commands the pages invoke through the script bridge, the one
// argument decoder, and the reply form.
//
// The bridge hands every invocation to invoke_command. It matches the name byte for byte
// against the command table; an unknown name is not handled (the bridge then rejects the
// call with "Command <name> not found"). A known command's arguments are decoded in the
// table's order (the application state first, when the command needs it, then the named
// keys); the first failure is the call's rejection and the body does not run:
//   missing key:   "command views missing required key range"
//   wrong kind:    "invalid args `range` for command `views`: invalid type: integer `5`, expected a string"
//   too long:      "invalid args `settings` for command `set_settings`: `cameraLabel`: invalid length 129,
//                   expected a text of at most 128 characters"
//   no state yet:  "invalid args `state` for command `snapshot`: the application state is not registered yet"
// Those texts are not translated. Members the command does not take are ignored.
//
// "main" commands run inside invoke_command on the calling (main) thread. The others are
// queued and reply from a worker thread: "worker" ones (snapshot, which lists the cameras by
// opening each device, and open_settings_window) on at most kMostCommandWorkers threads,
// "measuring" ones (those that may start, stop or restart a run and so join the analysis
// thread: set_settings, start_measuring, stop_measuring) on at most kMostMeasuringWorkers
// others, so that a slow stop never holds up a page's snapshot. Calls beyond the bound wait
// their turn in the order they came (worker_pool.h); none is dropped, and however many calls
// a page sends, the app starts no more threads than that. A body never parses JSON and never
// calls GTK: it gets typed arguments and talks to the desktop through the Shell.
//
// Bodies are added per group: each group has one function that fills a CommandBodies with
// its commands (bodies_shell.h and the like), and all_bodies.cpp calls them all.
// A command of the table whose body no group gives replies with a rejection saying that it
// is not available.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "zuvo/core/types.h"
#include "zuvo/runtime/settings.h"

namespace zuvo::app {

class Shell;
struct AppState;

// What a command answers: a JSON value (as text) or a rejection with a failure text.
class CommandReply {
 public:
  static CommandReply null();
  static CommandReply value(const nlohmann::json& value);
  static CommandReply value(const nlohmann::ordered_json& value);
  static CommandReply boolean(bool value);
  static CommandReply json_text(std::string json);  // already JSON text (the i18n payload)
  static CommandReply failure(std::string text);

  bool ok() const { return ok_; }
  // ok(): the reply as JSON text; else the failure text (plain, not JSON).
  const std::string& text() const { return text_; }

  friend bool operator==(const CommandReply&, const CommandReply&) = default;

 private:
  CommandReply(bool ok, std::string text) : ok_(ok), text_(std::move(text)) {}
  bool ok_ = true;
  std::string text_;
};

// Takes exactly one reply, from any thread.
using Responder = std::function<void(CommandReply)>;

enum class CommandThread { main, worker, measuring };

// Measuring commands share locks (a run's slot, one settings change at a time), so more
// workers would only wait on each other; two let a settings change pass a stop's join.
inline constexpr std::size_t kMostCommandWorkers = 4;
inline constexpr std::size_t kMostMeasuringWorkers = 2;

// The kinds of named arguments.
enum class ArgKind {
  text,      // a JSON string, taken as is
  index,     // a whole number 0..2^64-1, written without fraction or exponent
  routine,   // a RoutineId name ("face") or {"face": null}
  settings,  // a settings object (missing members take their defaults; texts within their limits)
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

using ArgValue = std::variant<std::string, std::uint64_t, core::RoutineId, runtime::AppSettings>;

// The decoded arguments of one call, by key.
class CommandArgs {
 public:
  void set(std::string_view key, ArgValue value);
  // The decoded value; the decoder guarantees every key of the command's table row is
  // present with its kind, so asking for one is safe inside the body.
  const std::string& text(std::string_view key) const;
  std::uint64_t index(std::string_view key) const;
  core::RoutineId routine(std::string_view key) const;
  const runtime::AppSettings& settings(std::string_view key) const;

 private:
  const ArgValue& get(std::string_view key) const;
  std::map<std::string, ArgValue, std::less<>> values_;
};

// What a body gets: the shell (the application handle), the state (set when the table
// says the command needs it) and its decoded arguments.
struct CommandCall {
  Shell& shell;
  std::shared_ptr<AppState> state;
  CommandArgs args;
};

using CommandBody = std::function<CommandReply(CommandCall&)>;

struct CommandSpec {
  std::string_view name;
  CommandThread thread;
  bool needs_state;  // the body looks the application state up
  std::span<const ArgSpec> args;
};

// The 23 commands, grouped by what they serve: the snapshot and settings, measuring, the
// settings window, calibration, routines, invitations and the coach panel, the day's views,
// the research notes and outside pages, notices, translations, the day's record (export,
// clear) and the pages' reports.
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// Bodies by command name; groups fill it.
class CommandBodies {
 public:
  // Adds or replaces the body of a command. The name must be in the table.
  void add(std::string_view name, CommandBody body);
  const CommandBody* find(std::string_view name) const;

 private:
  std::map<std::string, CommandBody, std::less<>> bodies_;
};

// Every group's bodies (all_bodies.cpp lists the groups).
CommandBodies all_command_bodies();

// The failure text of a call whose command has no body in this build.
std::string not_available_text(std::string_view command);
// The rejection of a name that is none of the 23 (sent by the bridge).
std::string not_found_text(std::string_view command);

// Decodes a call's application state and arguments as the table says. Fails with the
// rejection text. `state` is what the shell has registered (empty before setup).
std::expected<CommandCall, std::string> decode_command(const CommandSpec& spec, Shell& shell,
                                                        const nlohmann::json& arguments);

// Handles one invocation. False, without replying, when the name is none of the 23;
// otherwise true and `respond` has been or will be called exactly once.
bool invoke_command(Shell& shell, const CommandBodies& bodies, std::string_view name,
                    const nlohmann::json& arguments, Responder respond);

// Waits at most `bound` altogether until no worker or measuring command is queued or
// running; true when none is. For the exit, before the final save.
bool wait_for_command_workers(std::chrono::milliseconds bound);

// The reply form of translated results: every string inside the value that is a
// translation key becomes its translation in the current language (object keys stay).
nlohmann::json to_localized_value(AppState& state, nlohmann::json value);

}  // namespace zuvo::app
