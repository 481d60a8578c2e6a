#include "zuvo/runtime/requirements_download.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <nlohmann/json.hpp>

#include "redirect_rule.h"
#include "support/loopback_http_server.h"
#include "zuvo/testing/temp_folder.h"

namespace zuvo::runtime {
namespace {

using std::chrono::milliseconds;
using testing::LoopbackHttpServer;
using zuvo::testing::TempFolder;
using Response = LoopbackHttpServer::Response;

// Built field by field: GCC 12 warns on designated initialisers that leave members out.
Response answer(std::string body, int status = 200) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

Response redirect(int status, std::string location) {
  Response response = answer("", status);
  response.headers = {{"Location", std::move(location)}};
  return response;
}

HttpLimits time_limit(milliseconds whole_request) {
  HttpLimits limits;
  limits.whole_request = whole_request;
  return limits;
}

const core::Version kCurrent = {1, 0, 0};
constexpr std::string_view kLinuxStore = "https://dorarizavudozo.com/zuvo/linux";

class FakeFetcher final : public RequirementsFetcher {
 public:
  explicit FakeFetcher(std::expected<std::string, std::string> result) : result_(std::move(result)) {}
  std::expected<std::string, std::string> fetch() override { return result_; }

 private:
  std::expected<std::string, std::string> result_;
};

RequirementsCheck check_with(const TempFolder& folder, std::unique_ptr<RequirementsFetcher> fetcher) {
  RequirementsCheck check;
  check.data_dir = folder.path();
  check.current_version = kCurrent;
  check.fetcher = std::move(fetcher);
  check.platform = core::kPlatformLinux;
  return check;
}

RequirementsOutcome check_text(const TempFolder& folder, std::expected<std::string, std::string> fetched) {
  return check_requirements(check_with(folder, std::make_unique<FakeFetcher>(std::move(fetched))));
}

std::string document(std::string_view min_version) {
  return R"({"store_url_linux": ")" + std::string(kLinuxStore) + R"(", "min_version": ")" + std::string(min_version) +
         R"(", "note": [1.50, "x"]})";
}

// A requirements document that requires version 9, with `levels` arrays nested under an
// unknown key (the document itself is one more level), the innermost holding `zeros`.
std::string nested_document(std::size_t levels, std::size_t zeros = 0) {
  std::string inner;
  for (std::size_t i = 0; i < zeros; ++i) inner += i == 0 ? "0" : ",0";
  return R"({"min_version": "9", "store_url_linux": ")" + std::string(kLinuxStore) + R"(", "x": )" +
         std::string(levels, '[') + inner + std::string(levels, ']') + "}";
}

TEST(RequirementsCheck, VersionComparisonDecidesTheUpdate) {
  const std::pair<const char*, bool> cases[] = {
      {"1.0.1", true}, {"2", true}, {"1.0.0", false}, {"1.0", false}, {"1", false}, {"0.9.9", false}, {"1.0.0.1", true},
  };
  for (const auto& [min_version, required] : cases) {
    SCOPED_TRACE(min_version);
    TempFolder folder;
    const RequirementsOutcome outcome = check_text(folder, document(min_version));
    EXPECT_FALSE(outcome.error.has_value());
    ASSERT_EQ(outcome.update.has_value(), required);
    if (required) {
      EXPECT_EQ(outcome.update->min_version, core::parse_version(min_version));
      EXPECT_EQ(outcome.update->store_url, std::string(kLinuxStore));
    }
    EXPECT_TRUE(folder.exists("app-requirements.json"));
  }
}

TEST(RequirementsCheck, CacheKeepsTheFetchedObjectInByteOrder) {
  TempFolder folder;
  check_text(folder, document("2.0"));
  EXPECT_EQ(folder.read("app-requirements.json"), R"({
  "min_version": "2.0",
  "note": [
    1.5,
    "x"
  ],
  "store_url_linux": "https://dorarizavudozo.com/zuvo/linux"
})");
}

TEST(RequirementsCheck, FailuresFallBackToTheCache) {
  struct Case {
    const char* name;
    std::expected<std::string, std::string> fetched;
    std::string error_prefix;  // exact when it has no ": " part
  };
  const Case cases[] = {
      {"fetch failed", std::unexpected(std::string("設定を取りにいけなかった: HTTP status 404")),
       "設定を取りにいけなかった: HTTP status 404"},
      {"not JSON", std::string("min_version=2"), "設定が JSON ではない: parse error at line 1, column 1"},
      {"a number beyond a double", std::string(R"({"min_version":"2","n":1e999})"),
       "設定が JSON ではない: number overflow parsing '1e999'"},
      {"byte-order mark", std::string("\xEF\xBB\xBF{}"), "設定が JSON ではない: byte-order mark"},
      {"an array", std::string(R"(["min_version", "9"])"), "設定の形が違う"},
      // 16 KiB of nested empty arrays that would take a hundred megabytes as pretty JSON.
      {"nested too deep", nested_document(8130),
       "設定が JSON ではない: arrays and objects nested deeper than 8 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TempFolder folder;  // no cache: usable, error set
      const RequirementsOutcome outcome = check_text(folder, c.fetched);
      EXPECT_FALSE(outcome.update.has_value());
      ASSERT_TRUE(outcome.error.has_value());
      EXPECT_TRUE(outcome.error->starts_with(c.error_prefix)) << *outcome.error;
      if (c.error_prefix == "設定の形が違う") {
        EXPECT_EQ(*outcome.error, c.error_prefix);
      }
      EXPECT_FALSE(folder.exists("app-requirements.json"));
    }
    {
      TempFolder folder;  // a cache that requires an update still decides, untouched
      check_text(folder, document("3.1"));
      const auto cached = folder.read("app-requirements.json");
      const RequirementsOutcome outcome = check_text(folder, c.fetched);
      ASSERT_TRUE(outcome.update.has_value());
      EXPECT_EQ(outcome.update->min_version, (core::Version{3, 1}));
      EXPECT_TRUE(outcome.error.has_value());
      EXPECT_EQ(folder.read("app-requirements.json"), cached);
    }
  }
}

TEST(RequirementsCheck, TheCacheStaysWithinTenTimesWhatWasReceived) {
  struct Case {
    std::size_t levels;  // the document's own level included
    bool accepted;
  };
  const Case cases[] = {{2, true}, {8, true}, {9, false}, {100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    TempFolder folder;
    // As many of the smallest elements as a 16 KiB body holds, in the innermost array,
    // where the pretty form indents them most.
    const std::size_t arrays = c.levels - 1;
    const std::size_t zeros = (16384 - nested_document(arrays).size() + 1) / 2;
    const std::string body = nested_document(arrays, zeros);
    ASSERT_LE(body.size(), 16384U);
    const RequirementsOutcome outcome = check_text(folder, body);
    EXPECT_EQ(outcome.update.has_value(), c.accepted);
    EXPECT_EQ(!outcome.error.has_value(), c.accepted);
    const auto cached = folder.read("app-requirements.json");
    ASSERT_EQ(cached.has_value(), c.accepted);
    if (!c.accepted) continue;
    EXPECT_LE(cached->size(), 10 * body.size());
    EXPECT_EQ(read_requirements_cache(folder.path()), nlohmann::json::parse(body)) << "the cache reads back";
  }
}

TEST(RequirementsCheck, ACacheNestedTooDeepCountsAsNone) {
  TempFolder folder;
  folder.write("app-requirements.json", nested_document(8));
  EXPECT_FALSE(read_requirements_cache(folder.path()).has_value());
  folder.write("app-requirements.json", nested_document(7));
  EXPECT_TRUE(read_requirements_cache(folder.path()).has_value());
}

TEST(RequirementsCheck, AnObjectThatIsNoRequirementsDocumentLeavesTheCache) {
  for (const char* body : {"{}", R"({"min_version": "1.x"})", R"({"min_version": 2})"}) {
    SCOPED_TRACE(body);
    TempFolder folder;
    check_text(folder, document("3.0"));
    const auto cached = folder.read("app-requirements.json");
    const RequirementsOutcome outcome = check_text(folder, std::string(body));
    EXPECT_FALSE(outcome.update.has_value()) << "the fetched document answers, and it requires nothing";
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_EQ(folder.read("app-requirements.json"), cached);
  }
}

TEST(RequirementsCheck, BrokenCacheCountsAsNone) {
  TempFolder folder;
  folder.write("app-requirements.json", "{\"min_version\": \"9\"");
  EXPECT_FALSE(read_requirements_cache(folder.path()).has_value());
  const RequirementsOutcome outcome = check_text(folder, std::unexpected(std::string("設定を取りにいけなかった: x")));
  EXPECT_FALSE(outcome.update.has_value());
  folder.write("app-requirements.json", "[]");
  EXPECT_FALSE(read_requirements_cache(folder.path()).has_value());
}

TEST(RequirementsCheck, UserAgentAndBuiltInAddress) {
  EXPECT_EQ(requirements_user_agent("1.0.0"), "zuvo/1.0.0");
  EXPECT_TRUE(built_in_requirements_url().starts_with("https://"));
}

TEST(RedirectRule, NeverLowersProtection) {
  struct Case {
    const char* from;
    const char* to;
    bool https_only;
    bool allowed;
  };
  const Case cases[] = {
      {"https://a.example/x", "https://b.example/y", true, true},
      {"https://a.example/x", "http://a.example/x", true, false},
      {"https://a.example/x", "HTTP://a.example/x", false, false},
      {"http://a.example/x", "https://a.example/x", false, true},
      {"http://a.example/x", "http://b.example/x", false, true},
      {"http://a.example/x", "http://b.example/x", true, false},
      {"HTTPS://a.example/x", "http://a.example/x", false, false},
      {"http://a.example/x", "ftp://a.example/x", false, false},
      {"http://a.example/x", "file:///etc/passwd", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redirect_allowed(c.from, c.to, c.https_only), c.allowed) << c.from << " -> " << c.to;
  }
}

class HttpFetcherTest : public ::testing::Test {
 protected:
  std::expected<std::string, std::string> fetch(std::string_view path, HttpLimits limits = {}) {
    return HttpFetcher(server_.url(path), "zuvo/1.0.0", limits).fetch();
  }
  LoopbackHttpServer server_;
};

TEST_F(HttpFetcherTest, GoodDocumentWithTheUserAgent) {
  server_.route("/req.json", answer(document("1.0")));
  const auto body = fetch("/req.json");
  ASSERT_TRUE(body.has_value()) << body.error();
  EXPECT_EQ(*body, document("1.0"));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_TRUE(server_.requests()[0].starts_with("GET /req.json HTTP/1.1\r\n")) << server_.requests()[0];
  EXPECT_NE(server_.requests()[0].find("\r\nUser-Agent: zuvo/1.0.0"), std::string::npos) << server_.requests()[0];
}

TEST_F(HttpFetcherTest, BodySizeLimit) {
  const std::string at_limit(16384, 'a');
  server_.route("/at-limit", answer(at_limit));
  server_.route("/over", answer(at_limit + "a"));
  Response over_without_length = answer(at_limit + "a");
  over_without_length.send_length = false;
  server_.route("/over-without-length", over_without_length);
  Response huge_without_length = answer(std::string(1 << 20, 'a'));
  huge_without_length.send_length = false;
  server_.route("/huge-without-length", huge_without_length);
  EXPECT_EQ(fetch("/at-limit"), at_limit);
  for (const char* path : {"/over", "/over-without-length", "/huge-without-length"}) {
    const auto body = fetch(path);
    ASSERT_FALSE(body.has_value()) << path;
    EXPECT_EQ(body.error(), "設定を読めなかった: the response body is longer than 16384 bytes");
  }
}

TEST_F(HttpFetcherTest, ErrorStatusesFail) {
  server_.route("/gone", answer("no", 404));
  server_.route("/down", answer(std::string(20000, 'x'), 503));
  EXPECT_EQ(fetch("/gone").error(), "設定を取りにいけなかった: HTTP status 404");
  EXPECT_EQ(fetch("/down").error(), "設定を取りにいけなかった: HTTP status 503");
}

TEST_F(HttpFetcherTest, BodyMustBeUtf8) {
  server_.route("/latin1", answer("{\"note\": \"caf\xE9\"}"));
  server_.route("/japanese", answer("{\"note\": \"設定\"}"));
  EXPECT_EQ(fetch("/latin1").error(), "設定を読めなかった: the response body is not UTF-8 text");
  EXPECT_TRUE(fetch("/japanese").has_value());
}

TEST_F(HttpFetcherTest, TimeLimitCoversTheWholeRequest) {
  // The server holds back far longer than any limit here; stopping it ends the wait.
  Response late = answer("{}");
  late.delay = milliseconds(600'000);
  server_.route("/late", late);
  Response stalls = answer(std::string(100, ' ') + "{}");
  stalls.stall_after = 10;
  stalls.stall = milliseconds(600'000);
  server_.route("/stalls", stalls);
  const auto no_response = fetch("/late", time_limit(milliseconds(300)));
  ASSERT_FALSE(no_response.has_value());
  EXPECT_TRUE(no_response.error().starts_with("設定を取りにいけなかった: ")) << no_response.error();
  // Long enough for the status line and the first bytes to arrive on a busy machine; the
  // body then stalls until the limit.
  const auto broken_body = fetch("/stalls", time_limit(milliseconds(10'000)));
  ASSERT_FALSE(broken_body.has_value());
  EXPECT_TRUE(broken_body.error().starts_with("設定を読めなかった: ")) << broken_body.error();
}

TEST_F(HttpFetcherTest, AtMostTwoRedirects) {
  server_.route("/doc", answer("{}"));
  server_.route("/r1", redirect(302, "/doc"));
  server_.route("/r2", redirect(301, server_.url("/r1")));
  server_.route("/r3", redirect(302, "/r2"));
  server_.route("/to-file", redirect(302, "file:///etc/hostname"));
  EXPECT_EQ(fetch("/r2"), "{}");
  EXPECT_EQ(fetch("/r3").error(), "設定を取りにいけなかった: too many redirects (at most 2)");
  EXPECT_TRUE(fetch("/to-file").error().starts_with("設定を取りにいけなかった: ")) << fetch("/to-file").error();
}

// The body of a redirect is not the document: its size must not keep the hop from being followed.
TEST_F(HttpFetcherTest, ARedirectWithALongBodyIsStillFollowed) {
  server_.route("/doc", answer("{}"));
  Response declared = redirect(302, "/doc");
  declared.body = std::string(20000, 'r');
  server_.route("/declared", declared);
  Response undeclared = declared;
  undeclared.send_length = false;
  server_.route("/undeclared", undeclared);
  for (const char* path : {"/declared", "/undeclared"}) {
    const auto body = fetch(path);
    ASSERT_TRUE(body.has_value()) << path << ": " << body.error();
    EXPECT_EQ(*body, "{}") << path;
  }
  // Without a Location the response is the answer, and its body counts as usual.
  server_.route("/no-location", answer("{\"min_version\": \"1.0\"}", 300));
  server_.route("/no-location-long", answer(std::string(20000, 'x'), 300));
  EXPECT_EQ(fetch("/no-location"), "{\"min_version\": \"1.0\"}");
  EXPECT_EQ(fetch("/no-location-long").error(), "設定を読めなかった: the response body is longer than 16384 bytes");
}

TEST_F(HttpFetcherTest, HttpsAddressNeverFallsBackToPlainHttp) {
  server_.route("/doc", answer("{}"));
  std::string address = server_.url("/doc");
  address.replace(0, 4, "https");  // the loopback server speaks no TLS
  const auto body = HttpFetcher(address, "zuvo/1.0.0", time_limit(milliseconds(500))).fetch();
  ASSERT_FALSE(body.has_value());
  EXPECT_TRUE(body.error().starts_with("設定を取りにいけなかった: ")) << body.error();
}

TEST_F(HttpFetcherTest, NoServerFails) {
  std::string address;
  {
    LoopbackHttpServer closed;
    address = closed.url("/doc");
  }
  const auto body = HttpFetcher(address, "zuvo/1.0.0").fetch();
  ASSERT_FALSE(body.has_value());
  EXPECT_TRUE(body.error().starts_with("設定を取りにいけなかった: ")) << body.error();
}

TEST_F(HttpFetcherTest, CheckOverHttpUsesTheCacheWhenTheServerFails) {
  TempFolder folder;
  server_.route("/req.json", answer(document("1.5")));
  const auto check = [&] {
    return check_requirements(check_with(folder, std::make_unique<HttpFetcher>(server_.url("/req.json"), "zuvo/1.0.0")));
  };
  const RequirementsOutcome first = check();
  ASSERT_TRUE(first.update.has_value());
  EXPECT_FALSE(first.error.has_value());

  server_.route("/req.json", answer("oops", 500));
  const RequirementsOutcome second = check();
  ASSERT_TRUE(second.update.has_value());
  EXPECT_EQ(second.update->min_version, (core::Version{1, 5}));
  EXPECT_EQ(second.error, "設定を取りにいけなかった: HTTP status 500");

  server_.route("/req.json", answer("not json"));
  const RequirementsOutcome third = check();
  EXPECT_TRUE(third.update.has_value());
  ASSERT_TRUE(third.error.has_value());
  EXPECT_TRUE(third.error->starts_with("設定が JSON ではない: ")) << *third.error;
}

}  // namespace
}  // namespace zuvo::runtime
