// Every Japanese text that the program shows must be a key of the dictionaries, or the
// other languages would show Japanese. This reads the program's own sources and checks
// each Japanese string literal outside comments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "zuvo/core/language.h"
#include "zuvo/core/translation.h"

namespace zuvo::core {
namespace {

namespace fs = std::filesystem;

// Texts that are shown only inside a longer, translated message (as its cause), that
// name a step of the camera thread, or that belong to the recorded-frame source: these
// reach the user untranslated on purpose.
const std::set<std::string> kNotKeys = {
    "顔検出モデルの出力が足りません", "478 点のモデルの出力が足りません", "表情スコアのモデルの出力がありません",
    "フレームの画素が足りません",   "モデルを読めません: ",          "映像の大きさが合いません",
    "JPEG にできません: ",          "カメラの準備",                 "カメラの設定",
    "映像の受け取り",               "指定なし",                     "カメラから映像が届きません",
    "カメラの読み取りが止まりました",
    // The requirements download's failures are diagnostics only.
    "設定を取りにいけなかった", "設定を読めなかった", "設定が JSON ではない", "設定の形が違う",
    // The recorded-frame source, a developer's tool.
    " を読めません: ", "index.json に name がありません", "index.json に width がありません",
    "index.json に height がありません", ".rgba の大きさが ", " と合いません", " に画像がありません",
    // The shell's diagnostic lines (standard error, with ZUVO_LOG only).
    "画面: ", "パネルを出した（", "パネルを出せない: ", "設定のウィンドウを出せない: ",
    "もう一度開かれたので、ウィンドウを出す", "終了時の保存を済ませた", "ページのプロセスが止まったので読み直す: ",
    "ページの移動を断った: ", "アプリを起動できません: ", "メニューバーの顔の大きさ: 高さ ", " ポイント",
    "画面から snapshot", "画面から views（在席 ", " 秒）", "更新の確認: ", " 以上が必要（いま ",
    "更新の確認: 取り寄せられなかった（", "更新の確認: このまま使える（いま ",
    // Language names, always shown in their own language.
    "日本語", "简体中文", "繁體中文",
    // The tray face's diagnostic line about the icon's colour.
    "メニューバーの顔: ", "（ここまでに ", " 回描いた）", "緑", "赤", "暗いグレー",
    // The shell's event sink and tray menu: diagnostics lines only.
    "お誘い ", "ケアが終わった ", "メニューから設定を開く（"};

bool has_japanese(const std::string& text) {
  // Hiragana, katakana and CJK ideographs all start with these UTF-8 lead bytes.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xE3 || (c >= 0xE4 && c <= 0xE9)) return true;
  }
  return false;
}

// String literals of one source file, outside // comments.
std::vector<std::string> literals(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> found;
  const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
  std::string line;
  while (std::getline(in, line)) {
    const auto comment = line.find("//");
    const std::string code = line.substr(0, comment);
    for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it) {
      found.push_back((*it)[1].str());
    }
  }
  return found;
}

TEST(TranslationKeys, EveryJapaneseTextInTheCodeIsAKeyOrKnownNotToBe) {
  const Dictionary& english = translation_table(Language::en);
  ASSERT_FALSE(english.empty());
  std::vector<std::string> missing;
  std::size_t checked = 0;
  for (const char* library : {"zuvo-core", "dazudevu", "zuvo-runtime", "app"}) {
    const fs::path root = fs::path(ZUVO_SOURCE_DIR) / library;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const fs::path& path = entry.path();
      if (path.extension() != ".cpp" && path.extension() != ".h") continue;
      if (path.string().find("/tests/") != std::string::npos || path.string().find("/bench/") != std::string::npos) {
        continue;
      }
      for (const std::string& text : literals(path)) {
        if (!has_japanese(text)) continue;
        ++checked;
        if (!english.contains(text) && !kNotKeys.contains(text)) {
          missing.push_back(path.filename().string() + ": " + text);
        }
      }
    }
  }
  EXPECT_GT(checked, 100u);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
}  // namespace zuvo::core
