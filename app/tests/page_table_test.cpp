// The page table built from ui/ and how the app scheme serves it.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "lifecycle/configuration.h"
#include "zuvo/app/page_table.h"

namespace zuvo::app {
namespace {

// Brotli-compresses text at quality 5 in text mode, since table entries hold compressed bytes. The
// buffer is the encoder's worst-case bound plus slack, then trimmed to the size actually written.
std::vector<unsigned char> compress(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// Reads the whole file in binary mode, so byte-for-byte comparisons see the exact contents.
std::string read_source(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

nlohmann::json serving_rules() {
  return nlohmann::json::parse(read_source(std::filesystem::path(ZUVO_SOURCE_DIR) / "app/config/page-serving.json"));
}

// Walks the frontend folder named in page-serving.json and skips each directory whose relative
// path or bare name is excluded, after trimming trailing slashes. Every other file must be served
// at "/" plus its relative path with identical bytes. The table must hold exactly that many files,
// and no key may lie inside an excluded folder.
TEST(BuiltinPageTable, HoldsEveryFileOfTheFrontendFolderButTheExcludedOnesByteForByte) {
  const nlohmann::json rules = serving_rules();
  const std::filesystem::path folder = std::filesystem::path(ZUVO_SOURCE_DIR) / rules["frontendFolder"].get<std::string>();
  std::vector<std::string> excluded;
  for (const auto& entry : rules["excluded"]) {
    std::string name = entry.get<std::string>();
    while (name.ends_with('/')) name.pop_back();
    excluded.push_back(name);
  }
  std::size_t expected = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(folder); it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string relative = std::filesystem::relative(it->path(), folder).generic_string();
    if (it->is_directory()) {
      const std::string name = it->path().filename().string();
      if (std::find(excluded.begin(), excluded.end(), relative) != excluded.end() ||
          std::find(excluded.begin(), excluded.end(), name) != excluded.end()) {
        // This skips the directory's contents, while the iterator still moves on to its siblings.
        it.disable_recursion_pending();
      }
      continue;
    }
    ++expected;
    const auto page = read_page(builtin_page_table(), "/" + relative);
    ASSERT_TRUE(page.has_value()) << relative;
    EXPECT_EQ(*page, read_source(it->path())) << relative;
  }
  // Matching the count rules out table entries that no source file backs.
  EXPECT_EQ(builtin_page_table().files.size(), expected);
  for (const PageFile& file : builtin_page_table().files) {
    for (const std::string& name : excluded) {
      EXPECT_FALSE(file.key.starts_with("/" + name + "/")) << file.key;
      EXPECT_EQ(file.key.find("/" + name + "/"), std::string_view::npos) << file.key;
    }
  }
}

TEST(BuiltinPageTable, ServesThePolicyAndContentTypesOfTheServingRules) {
  const nlohmann::json rules = serving_rules();
  const PageTable& table = builtin_page_table();
  EXPECT_EQ(table.policy, rules["policy"].get<std::string>());
  // page_policy joins the stored policy, "; script-src " and the scriptSrc value.
  EXPECT_EQ(page_policy(table), rules["policy"].get<std::string>() + "; script-src " + rules["scriptSrc"].get<std::string>());
  for (const auto& [extension, type] : rules["contentTypes"].items()) {
    // Each listed extension is looked up on a made-up "/x" path, so only the extension decides the
    // type.
    EXPECT_EQ(content_type_of(table, "/x" + extension), type.get<std::string>()) << extension;
  }
}

// A small table: two valid Brotli entries, one whose bytes do not decode, one valid stream
// followed by an extra zero byte, and three content types.
class PageServing : public ::testing::Test {
 protected:
  std::vector<unsigned char> index_ = compress("<!doctype html><title>Zuvo</title>");
  std::vector<unsigned char> module_ = compress("export const a = 1;\n");
  std::vector<unsigned char> broken_ = {0x1b, 0x02, 0x00, 0xff};
  std::vector<unsigned char> trailing_ = [this] {
    auto bytes = compress("body {}");
    bytes.push_back(0);
    return bytes;
  }();
  std::vector<PageFile> files_{{"/index.html", index_}, {"/src/app.js", module_}, {"/bad.css", broken_},
                               {"/tail.css", trailing_}};
  std::vector<ContentType> types_{{".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
                                  {".css", "text/css; charset=utf-8"}};
  PageTable table_{files_, "default-src 'self'", "'self'", types_};
};

// "/" and "" both serve /index.html. Keys match exactly, so a different case, "..", or a trailing
// slash give 404. An entry that fails to decode or has trailing bytes also gives 404 as
// text/plain. The policy comes with the HTML page but not with the script.
TEST_F(PageServing, AnswersEachPathAsTheKeyRulesSay) {
  struct Case {
    const char* path;
    int status;
    const char* type;
    bool policy;
  };
  const std::vector<Case> cases = {
      {"/", 200, "text/html; charset=utf-8", true},
      {"", 200, "text/html; charset=utf-8", true},
      {"/index.html", 200, "text/html; charset=utf-8", true},
      {"/src/app.js", 200, "text/javascript; charset=utf-8", false},
      {"/Index.html", 404, "text/plain; charset=utf-8", false},
      {"/src/../index.html", 404, "text/plain; charset=utf-8", false},
      {"/index.html/", 404, "text/plain; charset=utf-8", false},
      {"/bad.css", 404, "text/plain; charset=utf-8", false},
      {"/tail.css", 404, "text/plain; charset=utf-8", false},
      {"/missing.js", 404, "text/plain; charset=utf-8", false},
  };
  for (const Case& test : cases) {
    const PageResponse response = serve_page(table_, test.path);
    EXPECT_EQ(response.status, test.status) << test.path;
    EXPECT_EQ(response.content_type, test.type) << test.path;
    EXPECT_EQ(response.policy.has_value(), test.policy) << test.path;
    if (test.policy) {
      EXPECT_EQ(*response.policy, "default-src 'self'; script-src 'self'");
    }
  }
  EXPECT_EQ(serve_page(table_, "/src/app.js").body, "export const a = 1;\n");
  // Serving the same path twice yields the same body.
  EXPECT_EQ(serve_page(table_, "/index.html").body, serve_page(table_, "/index.html").body);
}

// Checks run in this order: the first missing window page, then the first that does not decode,
// then an empty policy. The built-in table must pass all of them.
TEST_F(PageServing, AConfigurationNeedsEveryWindowsPage) {
  EXPECT_EQ(build_configuration(table_).error(), "the page table has no /coach.html");
  const auto coach = compress("coach");
  const auto settings = compress("settings");
  std::vector<PageFile> files = files_;
  files.push_back({"/coach.html", coach});
  files.push_back({"/settings.html", broken_});
  const PageTable almost{files, "default-src 'self'", "'self'", types_};
  // Being present is not enough: /settings.html is there but its bytes do not decode.
  EXPECT_EQ(build_configuration(almost).error(), "the page /settings.html does not decode");
  files.back() = {"/settings.html", settings};
  const PageTable whole{files, "default-src 'self'", "'self'", types_};
  const auto configuration = build_configuration(whole);
  ASSERT_TRUE(configuration.has_value()) << configuration.error();
  EXPECT_EQ(configuration->version, "1.0.0");
  EXPECT_EQ(configuration->policy, "default-src 'self'; script-src 'self'");
  const PageTable no_policy{files, "", "'self'", types_};
  EXPECT_EQ(build_configuration(no_policy).error(), "the page policy is empty");
  EXPECT_TRUE(build_configuration(builtin_page_table()).has_value());
}

}  // namespace
}  // namespace zuvo::app
