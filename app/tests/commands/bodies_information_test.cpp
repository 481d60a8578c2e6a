// The snapshot, information and link commands through the whole dispatch, against the
// fake shell.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app_state.h"
#include "commands/notices.h"
#include "commands/page_payloads.h"
#include "lifecycle/update_check.h"
#include "support/command_runner.h"
#include "support/fake_shell.h"
#include "support/test_state.h"
#include "zuvo/core/research_notes.h"
#include "zuvo/core/translation.h"

namespace zuvo::app {
namespace {

using nlohmann::json;

// Each test gets its own temporary data folder, fake shell and state. `run_` is declared after
// `shell_` because it is built from it, and members initialise in declaration order.
class InformationCommands : public ::testing::Test {
 protected:
  // The state is registered before any command runs. Without that, commands that decode the state
  // are refused with "the application state is not registered yet", as the dispatch tests show.
  void SetUp() override {
    state_ = testing::make_test_state(data_.path(), core::Language::en);
    // This folder is also what makes a stopped snapshot report an empty camera list, as the first
    // test expects.
    state_->fake_frames_dir = data_.path() / "frames";  // no camera listing in tests
    shell_.register_state(state_);
  }

  testing::TempFolder data_;
  testing::FakeShell shell_;
  std::shared_ptr<AppState> state_;
  testing::CommandRunner run_{shell_};
};

// The running case sets the runtime fields directly rather than going through `start_measuring`,
// so only the snapshot body's reading of the state is tested.
TEST_F(InformationCommands, SnapshotOfAStoppedAndARunningApp) {
  const json stopped = run_.value("snapshot");
  EXPECT_FALSE(stopped["running"]);
  EXPECT_TRUE(stopped["source"].is_null());
  EXPECT_TRUE(stopped["cameras"].empty()) << "recorded frames replace the camera";
  EXPECT_EQ(stopped["version"], "1.0.0");
  EXPECT_TRUE(stopped["update"].is_null());
  // The frequency labels start as Japanese dictionary keys and are localized on the way out. Entry
  // 3 must equal its English translation, while the language list at index 0 stays as written.
  EXPECT_EQ(stopped["frequencies"][3]["label"], core::translate(core::Language::en, "おためし")) << "translated";
  EXPECT_EQ(stopped["languages"][0]["label"], "日本語") << "language names are never translated";

  state_->runtime->running = true;
  state_->runtime->current_source = runtime::SourceInfo{.id = "sequence", .label = "frames", .width = 64, .height = 48, .fps = 30};
  state_->exercise_in_app = true;
  const json running = run_.value("snapshot");
  EXPECT_TRUE(running["running"]);
  EXPECT_EQ(running["source"]["id"], "sequence");
  EXPECT_TRUE(running["exerciseInApp"]);
}

// The caveat and every research note come back. Its findings count must match
// `core::research_notes()` one for one.
TEST_F(InformationCommands, EvidenceListArrivesInTheCurrentLanguage) {
  const json english = run_.value("evidence_list");
  EXPECT_EQ(english["caveat"], core::translate(core::Language::en, kEvidenceCaveat));
  EXPECT_EQ(english["findings"].size(), core::research_notes().size());
  state_->language = core::Language::ja;
  // In Japanese the whole reply must equal the payload `evidence_list_value()` builds, with no
  // translation pass applied.
  EXPECT_EQ(run_.value("evidence_list"), evidence_list_value()) << "Japanese changes nothing";
}

// Case 1 is a valid index 0. Case 2 uses an index equal to `sources.size()`, one past the last
// source. Case 3 is an unknown finding id, and case 4 is a differently spelled one. Only case 1
// may open anything.
TEST_F(InformationCommands, OpenSourceOpensOnlyAKnownNotesSource) {
  const core::Finding first = core::research_notes().front();
  const struct {
    json args;
    bool opened;
  } cases[] = {
      {{{"finding", std::string(first.id)}, {"index", 0}}, true},
      {{{"finding", std::string(first.id)}, {"index", first.sources.size()}}, false},
      {{{"finding", "no-such-note"}, {"index", 0}}, false},
      {{{"finding", "MICRO-BREAK"}, {"index", 0}}, false},
  };
  // The reply for each case is the boolean, and refused cases still get a value reply rather than
  // a rejection.
  for (const auto& c : cases) EXPECT_EQ(run_.value("open_source", c.args), c.opened) << c.args;
  // Exactly one URL reached the shell, so none of the refused cases opened a page.
  EXPECT_EQ(shell_.opened_urls(), std::vector<std::string>{std::string(first.sources[0].url)});

  // A negative number, a fraction, an integral float written as 1.0 and the string "0" are each
  // turned away by the argument decoder before the body runs.
  for (const json& index : {json(-1), json(1.5), json(1.0), json("0")}) {
    EXPECT_TRUE(run_.rejection("open_source", {{"finding", std::string(first.id)}, {"index", index}})
                    .starts_with("invalid args `index` for command `open_source`: "))
        << index;
  }
  // A missing `finding` is reported by name, with no `invalid args` prefix.
  EXPECT_EQ(run_.rejection("open_source", {{"index", 0}}), "command open_source missing required key finding");

  // When the shell cannot open URLs, the body answers false rather than failing.
  shell_.url_opening_works = false;
  EXPECT_EQ(run_.value("open_source", {{"finding", std::string(first.id)}, {"index", 0}}), false);
}

TEST_F(InformationCommands, OpenPageKnowsSupportAndPrivacyOnly) {
  EXPECT_EQ(run_.value("open_page", {{"page", "support"}}), true);
  EXPECT_EQ(run_.value("open_page", {{"page", "privacy"}}), true);
  // Matching is exact: capitalisation, an empty name, an unknown page and a trailing space all
  // give false without opening a URL.
  for (const char* page : {"Support", "", "store", "support "}) EXPECT_EQ(run_.value("open_page", {{"page", page}}), false) << page;
  const auto urls = shell_.opened_urls();
  // Only the two accepted pages reached the shell, in call order.
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_TRUE(urls[0].starts_with("https://") && urls[0].ends_with("support/")) << urls[0];
  EXPECT_TRUE(urls[1].starts_with("https://") && urls[1].ends_with("privacy/")) << urls[1];
  // `rfind(prefix, 0) == 0` is a starts-with test. A non-string `page` is refused by the decoder,
  // not answered false.
  EXPECT_EQ(run_.rejection("open_page", {{"page", true}}).rfind("invalid args `page` for command `open_page`: ", 0), 0u);
}

TEST_F(InformationCommands, OpenStoreOpensTheRequiredUpdatesAddressOnly) {
  // Opening the store needs both an update requirement and a store address. Without a requirement,
  // or with one whose `store_url` is empty, nothing opens.
  EXPECT_EQ(run_.value("open_store"), false) << "no update required";
  state_->update_slot = core::Requirements{.min_version = {2}, .store_url = std::nullopt};
  EXPECT_EQ(run_.value("open_store"), false) << "no address";
  state_->update_slot = core::Requirements{.min_version = {2}, .store_url = "https://dorarizavudozo.com/zuvo/"};
  EXPECT_EQ(run_.value("open_store"), true);
  EXPECT_EQ(shell_.opened_urls(), std::vector<std::string>{"https://dorarizavudozo.com/zuvo/"});
  // The snapshot's `update` object mirrors the slot. For example, `min_version {2}` prints as "2",
  // and `canOpenStore` is true because an address is present.
  const json snapshot = run_.value("snapshot");
  EXPECT_EQ(snapshot["update"], json::parse(R"({"canOpenStore":true,"currentVersion":"1.0.0","minimumVersion":"2","storeName":null})"));
}

TEST_F(InformationCommands, NoticesComeFromTheResourceFolderFirst) {
  testing::TempFolder resources;
  // Binary mode keeps the "\n" unchanged, so the reply can be compared byte for byte.
  std::ofstream(resources.path() / kNoticesFileName, std::ios::binary) << "our notices\n";
  shell_.resources = resources.path();
  EXPECT_EQ(run_.value("notices"), "our notices\n");
  // With no resource folder, the body falls back to the copy from the build. The test recognises
  // that copy by a library name it contains.
  shell_.resources.reset();
  const json built = run_.value("notices");  // the build folder's copy
  ASSERT_TRUE(built.is_string());
  EXPECT_NE(built.get<std::string>().find("ONNX Runtime"), std::string::npos);
}

// English gets the dictionary keyed by the Japanese source strings, with translated values.
// Japanese gets an empty `strings` object, since its keys are already the text. The platform
// expected here is "linux".
TEST_F(InformationCommands, I18nHandsThePageItsDictionaryUntranslated) {
  const json english = run_.value("i18n");
  EXPECT_EQ(english["locale"], "en");
  EXPECT_EQ(english["platform"], "linux");
  EXPECT_EQ(english["strings"]["設定"], core::translate(core::Language::en, "設定"));
  state_->language = core::Language::ja;
  EXPECT_EQ(run_.value("i18n"), json::parse(R"({"locale":"ja","strings":{},"platform":"linux"})"));
}

}  // namespace
}  // namespace zuvo::app
