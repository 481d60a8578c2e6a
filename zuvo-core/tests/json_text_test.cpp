#include "zuvo/core/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zuvo::core {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(CompactJson, OneLineWithBadBytesReplacedNeverThrown) {
  struct Case {
    json value;
    std::string text;
  };
  const Case cases[] = {
      {json{{"a", json::array({1, "b\nc"})}}, R"({"a":[1,"b\nc"]})"},
      {json{{"b", 1}, {"a", json::object()}}, R"({"a":{},"b":1})"},
      {json("tab\there"), R"("tab\there")"},
      {json("\xff\xfe"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {json("caf\xc3"), "\"caf\xEF\xBF\xBD\""},  // a sequence cut short at the end
      {json(nullptr), "null"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_NO_THROW(text = compact_json(c.value)) << c.text;
    EXPECT_EQ(text, c.text);
  }
}

TEST(CompactJson, OrderedObjectsKeepTheirOrder) {
  ordered_json value;
  value["zeta"] = "\xff";
  value["alpha"] = 1.5;
  EXPECT_EQ(compact_json(value), "{\"zeta\":\"\xEF\xBF\xBD\",\"alpha\":1.5}");
}

}  // namespace
}  // namespace zuvo::core
