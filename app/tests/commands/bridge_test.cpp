// Who may use the script bridge and what it may ask.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/bridge.h"

namespace zuvo::app {
namespace {

using nlohmann::json;

// One refused message: the sending window's label, the page URI it came from, the message, and the
// exact refusal text.
struct RefusalCase {
  const char* window;
  const char* uri;
  json message;
  std::string refusal;
};

// The "devtools" case uses a valid page, so its refusal can only come from the window. The
// `localhost.example.com` host shows that a prefix match on "localhost" is not enough, and an
// empty URI is refused like any foreign page. `close` and `setTitle` fall outside the allowed
// kinds. Arrays and non-string kinds are not bridge calls at all, and the last two cases name the
// missing text member.
TEST(Bridge, RefusesForeignWindowsForeignPagesAndKindsOutsideTheAllowList) {
  const std::vector<RefusalCase> cases = {
      {"devtools", "zuvo://localhost/index.html", {{"kind", "invoke"}, {"command", "snapshot"}},
       "the window `devtools` may not use the bridge"},
      {"main", "https://example.com/", {{"kind", "invoke"}, {"command", "snapshot"}},
       "the page `https://example.com/` may not use the bridge"},
      {"main", "zuvo://localhost.example.com/index.html", {{"kind", "invoke"}, {"command", "snapshot"}},
       "the page `zuvo://localhost.example.com/index.html` may not use the bridge"},
      {"coach", "file:///etc/passwd", {{"kind", "listen"}, {"event", "x"}},
       "the page `file:///etc/passwd` may not use the bridge"},
      {"settings", "", {{"kind", "invoke"}, {"command", "snapshot"}}, "the page `` may not use the bridge"},
      {"main", "zuvo://localhost/index.html", {{"kind", "close"}}, "`close` is not allowed"},
      {"main", "zuvo://localhost/index.html", {{"kind", "setTitle"}, {"title", "x"}}, "`setTitle` is not allowed"},
      {"main", "zuvo://localhost/index.html", json::array({"invoke"}), "the message is not a bridge call"},
      {"main", "zuvo://localhost/index.html", {{"kind", 3}}, "the message is not a bridge call"},
      {"main", "zuvo://localhost/index.html", {{"kind", "invoke"}}, "the bridge call `invoke` needs the text `command`"},
      {"main", "zuvo://localhost/index.html", {{"kind", "listen"}, {"event", 1}},
       "the bridge call `listen` needs the text `event`"},
  };
  // Every case must fail, with exactly the listed text.
  for (const RefusalCase& test : cases) {
    const auto read = read_bridge_message(test.window, test.uri, test.message);
    ASSERT_FALSE(read.has_value()) << test.message.dump();
    EXPECT_EQ(read.error(), test.refusal);
  }
}

// The same invoke is read from each of the three window labels. The `args` object is carried
// through unchanged.
TEST(Bridge, ReadsTheFiveKindsFromTheAppsPagesInItsThreeWindows) {
  for (const char* window : {"main", "coach", "settings"}) {
    const auto invoke = read_bridge_message(window, "zuvo://localhost/coach.html",
                                            {{"kind", "invoke"}, {"command", "views"}, {"args", {{"range", "day"}}}});
    ASSERT_TRUE(invoke.has_value()) << window;
    EXPECT_EQ(invoke->kind, BridgeKind::invoke);
    EXPECT_EQ(invoke->command, "views");
    EXPECT_EQ(invoke->args, (json{{"range", "day"}}));
  }
  // A call without `args` gets an empty object rather than null, so bodies can always read it as
  // an object.
  const auto no_args = read_bridge_message("main", "zuvo://localhost/", {{"kind", "invoke"}, {"command", "i18n"}});
  EXPECT_EQ(no_args->args, json::object());
  // Together with invoke, these lines cover listen, unlisten, drag and maximise: the five accepted
  // kinds.
  EXPECT_EQ(read_bridge_message("main", "zuvo://localhost/", {{"kind", "listen"}, {"event", "mesh"}})->event, "mesh");
  EXPECT_EQ(read_bridge_message("main", "zuvo://localhost/", {{"kind", "unlisten"}, {"event", "mesh"}})->kind,
            BridgeKind::unlisten);
  EXPECT_EQ(read_bridge_message("coach", "zuvo://localhost/coach.html", {{"kind", "drag"}})->kind, BridgeKind::drag);
  EXPECT_EQ(read_bridge_message("coach", "zuvo://localhost/coach.html", {{"kind", "maximise"}})->kind,
            BridgeKind::maximise);
}

// What the view's script value converts to: JavaScript strings may hold half of a surrogate
// pair, which JSON text cannot carry; the refusal says so instead of calling it no bridge call.
TEST(Bridge, ReadsMessagesFromTheirJsonTextAndNamesTextThatIsNotUnicode) {
  // One refusal text is shared by every case holding an unpaired surrogate, whether it appears in
  // a value, in the kind, or as raw bytes.
  const std::string not_unicode = "the message holds text that is not valid Unicode (a lone surrogate)";
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::string refusal;  // empty: read
  };
  // The first case pairs a high and a low escape, which is valid Unicode, so it reads. The later
  // cases each hold an unpaired half.
  const std::vector<Case> cases = {
      {"a call", R"({"kind":"invoke","command":"ui_report","args":{"message":"😀 \ud83d\ude00"}})", ""},
      {"high half alone", R"({"kind":"invoke","command":"ui_report","args":{"message":"a\ud800b"}})", not_unicode},
      {"low half alone", R"({"kind":"invoke","command":"ui_report","args":{"message":"\udc00"}})", not_unicode},
      {"in the kind", R"({"kind":"\ud83d"})", not_unicode},
      {"surrogate bytes", "{\"kind\":\"invoke\",\"command\":\"\xED\xA0\x80\"}", not_unicode},
      {"no JSON form", std::nullopt, "the message is not a bridge call"},
      {"no JSON", "{kind: invoke}", "the message is not a bridge call"},
      {"a text", R"("invoke")", "the message is not a bridge call"},
      // Numbers beyond a double's range parse as JSON but not as a double.
      {"huge number", R"({"kind":"invoke","command":"ui_report","args":{"n":1e999}})", "the message is not a bridge call"},
      {"huge negative", R"({"kind":"invoke","command":"ui_report","args":{"n":-1e400}})", "the message is not a bridge call"},
      {"just past the range", R"({"kind":"invoke","command":"ui_report","args":{"n":11e308}})",
       "the message is not a bridge call"},
      {"a bare huge number", "1e999", "the message is not a bridge call"},
  };
  // A case without text stands for a script value that has no JSON form.
  for (const Case& test : cases) {
    const auto read = read_bridge_text("main", "zuvo://localhost/index.html",
                                       test.text ? std::optional<std::string_view>(*test.text) : std::nullopt);
    // A case reads exactly when its expected refusal is empty, and failures must match the text
    // too.
    EXPECT_EQ(read.has_value(), test.refusal.empty()) << test.name;
    if (!read) {
      EXPECT_EQ(read.error(), test.refusal) << test.name;
    }
  }
  // An allowed call sent as text is read the same way as the object form.
  EXPECT_EQ(read_bridge_text("main", "zuvo://localhost/", R"({"kind":"invoke","command":"i18n"})")->command, "i18n");
  // Who sends is checked before what is sent.
  EXPECT_EQ(read_bridge_text("main", "https://example.com/", R"({"kind":"\ud800"})").error(),
            "the page `https://example.com/` may not use the bridge");
}

// A value reply embeds the given JSON text under `value` next to `ok: true`. An error reply stores
// the text as a JSON string. Quotes and newlines are escaped, so the envelope still parses and
// round-trips them unchanged.
TEST(Bridge, RepliesAreEnvelopesOfJsonText) {
  EXPECT_EQ(json::parse(bridge_reply_value("{\"a\":[1,null]}")), (json{{"ok", true}, {"value", {{"a", {1, nullptr}}}}}));
  EXPECT_EQ(json::parse(bridge_reply_error("Command x not found")),
            (json{{"ok", false}, {"error", "Command x not found"}}));
  EXPECT_EQ(json::parse(bridge_reply_error("\"quoted\"\n")), (json{{"ok", false}, {"error", "\"quoted\"\n"}}));
}

}  // namespace
}  // namespace zuvo::app
