/*
 * Tests for `make_update_view`, which turns update requirements and the running version into the
 * view the pages receive. The tests also check that its event text and its JSON value agree.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/update_view.h"

namespace zuvo::app {
namespace {

TEST(UpdateView, NamesTheMicrosoftStoreAndSaysWhetherThereIsAnAddress) {
  const struct {
    std::optional<std::string> store_url;
    std::optional<std::string> store_name;
    bool can_open;
  } cases[] = {
      {"https://apps.microsoft.com/detail/9abc", "Microsoft Store", true},
      {"https://dorarizavudozo.com/zuvo/", std::nullopt, true},
      {"https://apps.apple.com/app/id1", std::nullopt, true},
      {std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The minimum version {1, 2} is written with as many parts as it has, "1.2", not padded to
    // three.
    const UpdateView view = make_update_view({.min_version = {1, 2}, .store_url = c.store_url}, "1.0.0");
    EXPECT_EQ(view.minimumVersion, "1.2");
    EXPECT_EQ(view.currentVersion, "1.0.0");
    // Only the store address the code recognises gives a store name. Any other address can still
    // be opened but has no name, and no address at all means nothing can be opened.
    EXPECT_EQ(view.storeName, c.store_name) << c.store_url.value_or("none");
    EXPECT_EQ(view.canOpenStore, c.can_open) << c.store_url.value_or("none");
  }
}

TEST(UpdateView, EventTextKeepsMemberOrderAndTheSnapshotValueHasTheSameMembers) {
  const UpdateView view{.minimumVersion = "2.0.1", .currentVersion = "1.0.0", .storeName = std::nullopt,
                        .canOpenStore = true};
  EXPECT_EQ(update_view_text(view),
            R"({"minimumVersion":"2.0.1","currentVersion":"1.0.0","storeName":null,"canOpenStore":true})");
  // The text keeps declaration order, and parsing it must give the same members as `to_value`.
  EXPECT_EQ(to_value(view), nlohmann::json::parse(update_view_text(view)));
}

}  // namespace
}  // namespace zuvo::app
