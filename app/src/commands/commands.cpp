/*
 * Holds the fixed table of known commands and dispatches a page's call to its body. invoke_command
 * looks the name up in the table. It then either decodes the arguments and runs the body at once
 * on the calling thread, or copies the body, arguments and responder into a task on the general or
 * measuring worker pool. decode_command looks up the application state when the entry needs it and
 * decodes each listed argument into a CommandArgs, which the bodies read back by key and type.
 * run_body turns an exception from a body into a failure reply.
 */
#include "commands/commands.h"

#include <algorithm>
#include <array>
#include <optional>
#include <exception>
#include <utility>
#include <nlohmann/json.hpp>

#include "app_state.h"
#include "shell.h"
#include "worker_pool.h"
#include "zuvo/core/diagnostics.h"
#include "zuvo/core/json_text.h"
#include "zuvo/core/translation.h"
#include "zuvo/runtime/enum_names.h"
#include "zuvo/runtime/json_reading.h"

namespace zuvo::app {
namespace {

using nlohmann::json;

constexpr std::array<ArgSpec, 0> kNoArgs{};
// An ArgSpec pairs the JSON key the page sends with the kind that decode_value uses to check it.
constexpr std::array<ArgSpec, 1> kSettingsArgs{{{"settings", ArgKind::settings}}};
constexpr std::array<ArgSpec, 1> kRoutineArgs{{{"routine", ArgKind::routine}}};
constexpr std::array<ArgSpec, 1> kRangeArgs{{{"range", ArgKind::text}}};
constexpr std::array<ArgSpec, 2> kSourceArgs{{{"finding", ArgKind::text}, {"index", ArgKind::index}}};
constexpr std::array<ArgSpec, 1> kPageArgs{{{"page", ArgKind::text}}};
constexpr std::array<ArgSpec, 1> kMessageArgs{{{"message", ArgKind::text}}};

// Measuring entries go to their own pool, so they queue apart from the general worker commands.
constexpr auto kMain = CommandThread::main;
constexpr auto kWorker = CommandThread::worker;
constexpr auto kMeasuring = CommandThread::measuring;

// Worker commands look the state up in their bodies too; a call that arrives before setup is
// rejected like a main-thread one rather than leaving the page's promise unanswered.
const std::array<CommandSpec, 23> kTable{{
    {"snapshot", kWorker, true, kNoArgs},
    {"set_settings", kMeasuring, true, kSettingsArgs},
    {"start_measuring", kMeasuring, true, kNoArgs},
    {"stop_measuring", kMeasuring, true, kNoArgs},
    {"open_settings_window", kWorker, true, kNoArgs},
    {"calibrate", kMain, true, kNoArgs},
    {"calibrate_cancel", kMain, true, kNoArgs},
    {"exercise_start", kMain, true, kRoutineArgs},
    {"exercise_cancel", kMain, true, kNoArgs},
    {"invite_accept", kMain, true, kNoArgs},
    {"invite_snooze", kMain, true, kNoArgs},
    {"coach_state", kMain, true, kNoArgs},
    {"coach_close", kMain, false, kNoArgs},
    {"views", kMain, true, kRangeArgs},
    {"evidence_list", kMain, true, kNoArgs},
    {"open_source", kMain, false, kSourceArgs},
    {"open_store", kMain, true, kNoArgs},
    {"open_page", kMain, false, kPageArgs},
    {"notices", kMain, true, kNoArgs},
    {"i18n", kMain, true, kNoArgs},
    {"export_day", kMain, true, kNoArgs},
    {"clear_day", kMain, true, kNoArgs},
    {"ui_report", kMain, false, kMessageArgs},
}};

// Example: "invalid args `index` for command `open_source`: " followed by the reader's reason.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::expected<ArgValue, std::string> decode_value(ArgKind kind, const json& value) {
  switch (kind) {
    case ArgKind::text: {
      // Each reader returns its own error text, which becomes the reason in invalid_args_text.
      auto text = runtime::read_text(value);
      if (!text) return std::unexpected(std::move(text.error()));
      return ArgValue(std::move(*text));
    }
    case ArgKind::index: {
      auto index = runtime::read_u64(value);
      if (!index) return std::unexpected(std::move(index.error()));
      return ArgValue(*index);
    }
    case ArgKind::routine: {
      auto routine = runtime::read_enum<core::RoutineId>(value);
      if (!routine) return std::unexpected(std::move(routine.error()));
      return ArgValue(*routine);
    }
    case ArgKind::settings: {
      auto settings = runtime::settings_from_json(value);
      if (!settings) return std::unexpected(std::move(settings.error()));
      // Settings must both parse and fit the text limits; either failure text is returned as the
      // reason.
      if (auto fits = runtime::check_text_limits(*settings); !fits) return std::unexpected(std::move(fits.error()));
      return ArgValue(std::move(*settings));
    }
  }
  // Reached only for an ArgKind value outside the four cases.
  return std::unexpected(std::string("unknown argument kind"));
}

// Calls `respond` once with what the body answers; an exception from the body becomes a
// rejection and a diagnostic line instead of leaving the call unanswered.
void run_body(const CommandBody* body, std::string_view name, CommandCall& call, const Responder& respond) {
  // A known command with no registered body tells the page it is not in this build, instead of
  // giving a not-found reply.
  if (body == nullptr) {
    respond(CommandReply::failure(not_available_text(name)));
    return;
  }
  try {
    // A failed std::get in CommandArgs throws std::bad_variant_access, which is a std::exception,
    // so it lands in the first handler.
    respond((*body)(call));
  } catch (const std::exception& error) {
    core::log_diagnostic("command " + std::string(name) + " failed: " + error.what());
    respond(CommandReply::failure("command `" + std::string(name) + "` failed: " + error.what()));
  } catch (...) {
    core::log_diagnostic("command " + std::string(name) + " failed");
    respond(CommandReply::failure("command `" + std::string(name) + "` failed"));
  }
}

// The pools live as long as the process: the exit ends it with _exit, and a static
// destructor would wait for a worker that may be joining the analysis thread.
WorkerPool& pool_for(CommandThread thread) {
  // Created on first use and never deleted; function-local static initialisation makes that first
  // creation thread-safe.
  static WorkerPool* const workers = new WorkerPool("zuvo-command", kMostCommandWorkers);
  static WorkerPool* const measuring = new WorkerPool("zuvo-measuring", kMostMeasuringWorkers);
  // Every thread value other than measuring maps to the general pool; invoke_command never sends
  // main-thread commands here.
  return thread == CommandThread::measuring ? *measuring : *workers;
}

}  // namespace

bool wait_for_command_workers(std::chrono::milliseconds bound) {
  // One deadline covers both waits. With a 500 ms bound and a measuring pool that takes 300 ms to
  // drain, the general pool gets about 200 ms.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const auto left = [&] {
    // Clamped at zero, so a wait that starts after the deadline is passed zero rather than a
    // negative duration.
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      deadline - std::chrono::steady_clock::now()));
  };
  // Measuring first: a settings change there may still ask the other pool for nothing, but a
  // snapshot never waits for a measuring command.
  const bool measuring_idle = pool_for(CommandThread::measuring).wait_until_idle(left());
  const bool workers_idle = pool_for(CommandThread::worker).wait_until_idle(left());
  // Both waits run even when the first times out; the result is true only when both pools went
  // idle in time.
  return measuring_idle && workers_idle;
}

CommandReply CommandReply::null() { return CommandReply(true, "null"); }
CommandReply CommandReply::value(const nlohmann::json& value) { return CommandReply(true, core::compact_json(value)); }
CommandReply CommandReply::value(const nlohmann::ordered_json& value) {
  return CommandReply(true, core::compact_json(value));
}
// Booleans are sent as the JSON literals true and false.
CommandReply CommandReply::boolean(bool value) { return CommandReply(true, value ? "true" : "false"); }
CommandReply CommandReply::json_text(std::string json) { return CommandReply(true, std::move(json)); }
CommandReply CommandReply::failure(std::string text) { return CommandReply(false, std::move(text)); }

// A later set for the same key replaces the earlier value.
void CommandArgs::set(std::string_view key, ArgValue value) { values_.insert_or_assign(std::string(key), std::move(value)); }

const ArgValue& CommandArgs::get(std::string_view key) const {
  const auto found = values_.find(key);
  // Reading an argument that was not decoded for this call throws; run_body turns that into a
  // failure reply.
  if (found == values_.end()) throw std::logic_error("argument " + std::string(key) + " was not decoded");
  return found->second;
}

// std::get throws when the stored kind differs, for example text() on a key that was decoded as an
// index.
const std::string& CommandArgs::text(std::string_view key) const { return std::get<std::string>(get(key)); }
std::uint64_t CommandArgs::index(std::string_view key) const { return std::get<std::uint64_t>(get(key)); }
core::RoutineId CommandArgs::routine(std::string_view key) const { return std::get<core::RoutineId>(get(key)); }
const runtime::AppSettings& CommandArgs::settings(std::string_view key) const {
  return std::get<runtime::AppSettings>(get(key));
}

std::span<const CommandSpec> command_table() { return kTable; }

const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& spec : kTable) {
    // This is a linear search over the table, and names compare exactly.
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

void CommandBodies::add(std::string_view name, CommandBody body) {
  // A name missing from the table throws, so every body has a table entry giving its thread and
  // arguments; adding the same name again replaces the body.
  if (find_command(name) == nullptr) throw std::logic_error("no command named " + std::string(name));
  bodies_.insert_or_assign(std::string(name), std::move(body));
}

const CommandBody* CommandBodies::find(std::string_view name) const {
  const auto found = bodies_.find(name);
  return found == bodies_.end() ? nullptr : &found->second;
}

std::string not_available_text(std::string_view command) {
  return "command `" + std::string(command) + "` is not available in this build";
}

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::expected<CommandCall, std::string> decode_command(const CommandSpec& spec, Shell& shell, const json& arguments) {
  // state stays null for entries that do not need it, so those bodies must not read call.state.
  CommandCall call{.shell = shell, .state = nullptr, .args = {}};
  if (spec.needs_state) {
    call.state = shell.state();
    // The state is looked up on each call; before setup registers it, this pointer is empty and
    // the call is refused.
    if (!call.state) {
      return std::unexpected(invalid_args_text("state", spec.name, "the application state is not registered yet"));
    }
  }
  for (const ArgSpec& arg : spec.args) {
    const json* member = nullptr;
    // A non-object arguments value, such as an array or a string, leaves every key missing; keys
    // that are not in the spec are ignored.
    if (arguments.is_object()) {
      const auto found = arguments.find(arg.key);
      if (found != arguments.end()) member = &*found;
    }
    if (member == nullptr) {
      // Arguments are checked in table order, and the first missing or bad one stops decoding:
      // open_source without "finding" is refused before "index" is looked at.
      return std::unexpected("command " + std::string(spec.name) + " missing required key " + std::string(arg.key));
    }
    auto value = decode_value(arg.kind, *member);
    if (!value) return std::unexpected(invalid_args_text(arg.key, spec.name, value.error()));
    call.args.set(arg.key, std::move(*value));
  }
  return call;
}

bool invoke_command(Shell& shell, const CommandBodies& bodies, std::string_view name, const json& arguments,
                    Responder respond) {
  const CommandSpec* spec = find_command(name);
  // Unknown names return false without calling respond, which leaves the reply to the caller.
  if (spec == nullptr) return false;
  const CommandBody* body = bodies.find(spec->name);

  // Main-thread commands decode and run on the calling thread before this function returns.
  if (spec->thread == CommandThread::main) {
    auto call = decode_command(*spec, shell, arguments);
    if (!call) {
      respond(CommandReply::failure(std::move(call.error())));
      return true;
    }
    run_body(body, spec->name, *call, respond);
    return true;
  }

  // The body and arguments are copied into the task, so it does not depend on the bodies table or
  // the caller's JSON after invoke_command returns; spec points into the static table.
  std::optional<CommandBody> own_body;
  if (body != nullptr) own_body = *body;
  const bool queued = pool_for(spec->thread).submit([&shell, spec, own_body = std::move(own_body), arguments, respond] {
    try {
      auto call = decode_command(*spec, shell, arguments);
      if (!call) {
        respond(CommandReply::failure(std::move(call.error())));
        return;
      }
      run_body(own_body ? &*own_body : nullptr, spec->name, *call, respond);
    } catch (...) {
      core::log_diagnostic("command " + std::string(spec->name) + ": the worker ended abnormally");
    }
  });
  // A refused submit is answered at once, so the page's promise does not wait forever.
  if (!queued) {
    core::log_diagnostic("command " + std::string(spec->name) + ": no worker thread");
    respond(CommandReply::failure("command `" + std::string(spec->name) + "` could not start: no worker thread"));
  }
  return true;
}

nlohmann::json to_localized_value(AppState& state, nlohmann::json value) {
  // The language is read once under its lock; the value, taken by copy, is translated in place and
  // returned.
  const core::Language language = current_language(state);
  core::translate_json(language, value);
  return value;
}

}  // namespace zuvo::app
