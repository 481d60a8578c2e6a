// Dispatch of the pages' commands through the table and the one argument decoder.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "support/fake_shell.h"
#include "support/test_state.h"

namespace zuvo::app {
namespace {

using nlohmann::json;
using testing::FakeShell;

// Invokes a command and waits (boundedly) for its one reply.
struct Outcome {
  // Whether `invoke_command` took the name at all. When false, no reply is awaited.
  bool handled = false;
  // The first reply, if one arrived within the wait. It stays empty on timeout, and tests assert
  // on that as "never replied".
  std::optional<CommandReply> reply;
};

// The promise and counter are shared pointers captured by value, so a reply that arrives after
// this function has returned still has somewhere to go. Only the first reply sets the promise,
// because a second `set_value` would throw. An unhandled name returns at once instead of waiting
// 60 seconds.
Outcome invoke(Shell& shell, const CommandBodies& bodies, std::string_view name, const json& args) {
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto replies = std::make_shared<std::atomic<int>>(0);
  Outcome outcome;
  outcome.handled = invoke_command(shell, bodies, name, args, [promise, replies](CommandReply reply) {
    if (replies->fetch_add(1) == 0) promise->set_value(std::move(reply));
  });
  if (!outcome.handled) return outcome;
  auto future = promise->get_future();
  if (future.wait_for(std::chrono::seconds(60)) == std::future_status::ready) outcome.reply = future.get();
  return outcome;
}

// Every body answers the command's name, so a test sees which body ran.
CommandBodies echo_bodies() {
  CommandBodies bodies;
  for (const CommandSpec& spec : command_table()) {
    const std::string name(spec.name);
    bodies.add(name, [name](CommandCall&) { return CommandReply::value(json(name)); });
  }
  return bodies;
}

// The table must hold 23 entries with 23 distinct names, each findable by name. Two commands run
// on the worker thread, three on the measuring thread, and every other one on the main thread.
TEST(CommandTable, HoldsTheTwentyThreeCommandsOnceEach) {
  std::set<std::string_view> names;
  for (const CommandSpec& spec : command_table()) names.insert(spec.name);
  EXPECT_EQ(command_table().size(), 23u);
  EXPECT_EQ(names.size(), 23u);
  for (const char* name : {"snapshot", "set_settings", "start_measuring", "stop_measuring", "open_settings_window",
                           "calibrate", "calibrate_cancel", "exercise_start", "exercise_cancel", "invite_accept",
                           "invite_snooze", "coach_state", "coach_close", "views", "evidence_list", "open_source",
                           "open_store", "open_page", "notices", "i18n", "export_day", "clear_day", "ui_report"}) {
    EXPECT_NE(find_command(name), nullptr) << name;
  }
  for (const char* worker : {"snapshot", "open_settings_window"}) {
    EXPECT_EQ(find_command(worker)->thread, CommandThread::worker) << worker;
  }
  for (const char* measuring : {"set_settings", "start_measuring", "stop_measuring"}) {
    EXPECT_EQ(find_command(measuring)->thread, CommandThread::measuring) << measuring;
  }
  for (const CommandSpec& spec : command_table()) {
    if (spec.name == "snapshot" || spec.name == "open_settings_window" || spec.name == "set_settings" ||
        spec.name == "start_measuring" || spec.name == "stop_measuring") {
      continue;
    }
    EXPECT_EQ(spec.thread, CommandThread::main) << spec.name;
  }
}

// Capitalisation, prefixes, leading or trailing spaces, an empty name and embedded NUL bytes must
// all miss the table. A missed name is reported as not handled, and the reply callback is never
// called.
TEST(CommandDispatch, NamesMatchOnlyByteForByte) {
  FakeShell shell;
  const CommandBodies bodies = echo_bodies();
  using namespace std::string_view_literals;
  for (const std::string_view name : {"Snapshot"sv, "snap"sv, "snapshot "sv, " snapshot"sv, ""sv, "SNAPSHOT"sv,
                                      "snapshot\0x"sv, "snapshot\0"sv}) {
    bool replied = false;
    EXPECT_FALSE(invoke_command(shell, bodies, name, json::object(), [&](CommandReply) { replied = true; })) << name;
    EXPECT_FALSE(replied) << name;
  }
  // `not_found_text` inserts the name verbatim, so a trailing space shows up as a double space
  // before "not".
  EXPECT_EQ(not_found_text("Snapshot"), "Command Snapshot not found");
  EXPECT_EQ(not_found_text("snapshot "), "Command snapshot  not found");
}

// `registered` says whether the case's fresh shell gets a state before the call.
struct RejectionCase {
  const char* command;
  json args;
  bool registered;
  std::string rejection;
};

TEST(CommandDispatch, RejectsBadArgumentsWithTheDecodersTexts) {
  // Only the exact lower-case key counts, so `Range` leaves `range` missing. A null or array
  // argument value means every key is missing. With both `finding` and `index` wrong, the
  // `finding` error is reported, so keys are checked in declaration order. An unknown routine
  // lists all six accepted names. `ui_report`, `open_page` and `open_source` reach their argument
  // errors without a registered state.
  const std::vector<RejectionCase> cases = {
      {"views", json::object(), true, "command views missing required key range"},
      {"views", {{"Range", "today"}}, true, "command views missing required key range"},
      {"views", {{"range", 5}}, true,
       "invalid args `range` for command `views`: invalid type: integer `5`, expected a string"},
      {"views", {{"range", nullptr}}, true,
       "invalid args `range` for command `views`: invalid type: null, expected a string"},
      {"ui_report", json(nullptr), false, "command ui_report missing required key message"},
      {"ui_report", json::array({"hello"}), false, "command ui_report missing required key message"},
      {"open_page", {{"page", true}}, false,
       "invalid args `page` for command `open_page`: invalid type: boolean `true`, expected a string"},
      {"open_source", {{"index", 0}}, false, "command open_source missing required key finding"},
      {"open_source", {{"finding", "x"}}, false, "command open_source missing required key index"},
      {"open_source", {{"finding", "x"}, {"index", -1}}, false,
       "invalid args `index` for command `open_source`: invalid value: integer `-1`, expected u64"},
      {"open_source", {{"finding", "x"}, {"index", 1.5}}, false,
       "invalid args `index` for command `open_source`: invalid type: floating point `1.5`, expected u64"},
      {"open_source", {{"finding", "x"}, {"index", json::parse("1.0")}}, false,
       "invalid args `index` for command `open_source`: invalid type: floating point `1.0`, expected u64"},
      {"open_source", {{"finding", 3}, {"index", -1}}, false,
       "invalid args `finding` for command `open_source`: invalid type: integer `3`, expected a string"},
      {"exercise_start", {{"routine", "Face"}}, true,
       "invalid args `routine` for command `exercise_start`: unknown variant `Face`, expected one of `face`, "
       "`eyes`, `neck`, `voice`, `posture`, `circle`"},
      {"exercise_start", {{"routine", "stretch"}}, true,
       "invalid args `routine` for command `exercise_start`: unknown variant `stretch`, expected one of `face`, "
       "`eyes`, `neck`, `voice`, `posture`, `circle`"},
      {"exercise_start", json::object(), true, "command exercise_start missing required key routine"},
      // The state is decoded before the named arguments.
      {"snapshot", json::object(), false,
       "invalid args `state` for command `snapshot`: the application state is not registered yet"},
      {"views", json::object(), false,
       "invalid args `state` for command `views`: the application state is not registered yet"},
      {"start_measuring", json::object(), false,
       "invalid args `state` for command `start_measuring`: the application state is not registered yet"},
      {"set_settings", json::object(), true, "command set_settings missing required key settings"},
  };
  testing::TempFolder data;
  const CommandBodies bodies = echo_bodies();
  // A new shell per case keeps one case's registration from reaching the next, while all cases
  // share one data folder.
  for (const RejectionCase& test : cases) {
    FakeShell shell;
    if (test.registered) shell.register_state(testing::make_test_state(data.path()));
    const Outcome outcome = invoke(shell, bodies, test.command, test.args);
    ASSERT_TRUE(outcome.handled) << test.command;
    ASSERT_TRUE(outcome.reply.has_value()) << test.command << " never replied";
    EXPECT_FALSE(outcome.reply->ok()) << test.command << " " << test.args.dump();
    EXPECT_EQ(outcome.reply->text(), test.rejection) << test.args.dump();
  }
}

// A settings member of the wrong type is reported against `settings` as a whole. Only the prefix
// is checked, because the rest is the settings decoder's own text.
TEST(CommandDispatch, ASettingsObjectOfTheWrongKindIsRejectedNamingTheArgument) {
  testing::TempFolder data;
  FakeShell shell;
  shell.register_state(testing::make_test_state(data.path()));
  const Outcome outcome = invoke(shell, echo_bodies(), "set_settings", {{"settings", {{"fps", "fast"}}}});
  ASSERT_TRUE(outcome.reply.has_value());
  EXPECT_FALSE(outcome.reply->ok());
  EXPECT_TRUE(outcome.reply->text().starts_with("invalid args `settings` for command `set_settings`: "))
      << outcome.reply->text();
}

struct AcceptCase {
  const char* command;
  json args;
};

// Unknown members are ignored, and a routine may also come as an object keyed by its name. An
// index of 18446744073709551615 fits u64 exactly. Null arguments count as no arguments for a
// command that needs none.
TEST(CommandDispatch, RunsTheBodyWithGoodArgumentsAndIgnoresExtraMembers) {
  const std::vector<AcceptCase> cases = {
      {"views", {{"range", "week"}, {"extra", 1}}},
      {"exercise_start", {{"routine", "circle"}}},
      {"exercise_start", {{"routine", {{"neck", nullptr}}}}},
      {"open_source", {{"finding", "f"}, {"index", json::parse("18446744073709551615")}}},
      {"snapshot", json::object()},
      {"snapshot", json(nullptr)},
      {"set_settings", {{"settings", json::object()}}},
      {"stop_measuring", {{"whatever", true}}},
  };
  testing::TempFolder data;
  FakeShell shell;
  shell.register_state(testing::make_test_state(data.path()));
  const CommandBodies bodies = echo_bodies();
  for (const AcceptCase& test : cases) {
    const Outcome outcome = invoke(shell, bodies, test.command, test.args);
    ASSERT_TRUE(outcome.reply.has_value()) << test.command;
    EXPECT_TRUE(outcome.reply->ok()) << test.command << ": " << outcome.reply->text();
    // Success means the echo body ran, and its reply text is the command name as JSON.
    EXPECT_EQ(outcome.reply->text(), json(test.command).dump());
  }
}

// Bodies read arguments through typed accessors that return values already decoded by the
// dispatcher. For example, `index` 7 comes back as the number 7, not the text "7".
TEST(CommandDispatch, BodiesGetTypedArguments) {
  testing::TempFolder data;
  FakeShell shell;
  shell.register_state(testing::make_test_state(data.path()));
  CommandBodies bodies;
  bodies.add("open_source", [](CommandCall& call) {
    return CommandReply::value(json{call.args.text("finding"), call.args.index("index")});
  });
  bodies.add("exercise_start", [](CommandCall& call) {
    return CommandReply::boolean(call.args.routine("routine") == core::RoutineId::circle);
  });
  bodies.add("set_settings", [](CommandCall& call) { return CommandReply::value(json(call.args.settings("settings").fps)); });
  EXPECT_EQ(invoke(shell, bodies, "open_source", {{"finding", "smile-1"}, {"index", 7}}).reply->text(),
            R"(["smile-1",7])");
  EXPECT_EQ(invoke(shell, bodies, "exercise_start", {{"routine", "circle"}}).reply->text(), "true");
  EXPECT_EQ(invoke(shell, bodies, "set_settings", {{"settings", {{"fps", 30}}}}).reply->text(), "30");
}

// `set_settings` gets a valid settings object, so the refusal can only come from the missing body,
// not from decoding.
TEST(CommandDispatch, ACommandWithoutABodyIsRejectedAsNotAvailable) {
  testing::TempFolder data;
  FakeShell shell;
  shell.register_state(testing::make_test_state(data.path()));
  const CommandBodies none;
  for (const char* name : {"snapshot", "set_settings"}) {
    const json args = std::string_view(name) == "set_settings" ? json{{"settings", json::object()}} : json::object();
    const Outcome outcome = invoke(shell, none, name, args);
    ASSERT_TRUE(outcome.reply.has_value()) << name;
    EXPECT_FALSE(outcome.reply->ok());
    EXPECT_EQ(outcome.reply->text(), not_available_text(name));
  }
}

// The two commands run on the worker and the measuring threads. An exception on either becomes a
// failed reply, and the test only checks that a reply came back.
TEST(CommandDispatch, AFailingBodyBecomesARejectionNotACrash) {
  testing::TempFolder data;
  FakeShell shell;
  shell.register_state(testing::make_test_state(data.path()));
  CommandBodies bodies;
  bodies.add("snapshot", [](CommandCall&) -> CommandReply { throw std::runtime_error("boom"); });
  bodies.add("stop_measuring", [](CommandCall&) -> CommandReply { throw std::runtime_error("bang"); });
  for (const char* name : {"snapshot", "stop_measuring"}) {
    const Outcome outcome = invoke(shell, bodies, name, json::object());
    ASSERT_TRUE(outcome.reply.has_value()) << name;
    EXPECT_FALSE(outcome.reply->ok());
  }
}

// Each body reports whether it ran on the test's thread. `start_measuring` answers false because
// it runs elsewhere, while `calibrate` answers true because it runs inline on the caller's thread.
TEST(CommandDispatch, WorkerCommandsReplyFromAnotherThreadAndMainOnesInline) {
  testing::TempFolder data;
  FakeShell shell;
  shell.register_state(testing::make_test_state(data.path()));
  CommandBodies bodies;
  const auto caller = std::this_thread::get_id();
  bodies.add("start_measuring", [caller](CommandCall&) { return CommandReply::boolean(std::this_thread::get_id() == caller); });
  bodies.add("calibrate", [caller](CommandCall&) { return CommandReply::boolean(std::this_thread::get_id() == caller); });
  EXPECT_EQ(invoke(shell, bodies, "start_measuring", json::object()).reply->text(), "false");
  EXPECT_EQ(invoke(shell, bodies, "calibrate", json::object()).reply->text(), "true");
}

// Only string values are translated, while keys, numbers and nulls stay as they are. A string with
// no dictionary entry, such as "camera-1", also passes through. A Japanese state returns the
// payload unchanged.
TEST(CommandReplies, LocalizedValuesTranslateStringsButNotKeys) {
  testing::TempFolder data;
  auto english = testing::make_test_state(data.path(), core::Language::en);
  auto japanese = testing::make_test_state(data.path(), core::Language::ja);
  const json payload = {{"設定", "設定"}, {"list", {"終了", 3, nullptr, "camera-1"}}};
  EXPECT_EQ(to_localized_value(*english, payload),
            (json{{"設定", "Settings"}, {"list", {"Quit", 3, nullptr, "camera-1"}}}));
  EXPECT_EQ(to_localized_value(*japanese, payload), payload);
}

TEST(CommandReplies, ValuesAreJsonTextWithBrokenUtf8Replaced) {
  EXPECT_EQ(CommandReply::null().text(), "null");
  EXPECT_EQ(CommandReply::boolean(false).text(), "false");
  // The invalid byte 0xFF is replaced with the UTF-8 replacement character, EF BF BD, so the reply
  // text stays valid UTF-8.
  EXPECT_EQ(CommandReply::value(json("a\xff")).text(), "\"a\xEF\xBF\xBD\"");
  EXPECT_FALSE(CommandReply::failure("no").ok());
  // Failure text is stored as given, not quoted as JSON.
  EXPECT_EQ(CommandReply::failure("no").text(), "no");
}

}  // namespace
}  // namespace zuvo::app
