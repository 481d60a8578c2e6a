/*
 * Checks that research sources and maker pages are looked up by exact id and index, and that
 * anything else is refused.
 */
#include <gtest/gtest.h>

#include "commands/links.h"
#include "zuvo/core/research_notes.h"

namespace zuvo::app {
namespace {

TEST(Links, FindsResearchSourcesAndMakerPagesByExactName) {
  for (const core::Finding& finding : core::research_notes()) {
    for (std::uint64_t i = 0; i < finding.sources.size(); ++i) {
      const auto address = finding_source_address(finding.id, i);
      ASSERT_TRUE(address) << finding.id;
      EXPECT_EQ(*address, finding.sources[i].url);
      EXPECT_TRUE(address->starts_with("https://")) << *address;
    }
    // The index one past the last source finds nothing.
    EXPECT_FALSE(finding_source_address(finding.id, finding.sources.size())) << finding.id;
  }
  EXPECT_FALSE(finding_source_address("no-such-note", 0));
  // Ids must match case for case, and even the largest index finds nothing.
  EXPECT_FALSE(finding_source_address("Micro-break", 0));
  EXPECT_FALSE(finding_source_address("micro-break", UINT64_MAX));

  for (const char* page : {"support", "privacy"}) {
    const auto address = maker_page_address(page);
    ASSERT_TRUE(address) << page;
    EXPECT_TRUE(address->starts_with("https://")) << *address;
  }
  // Only the exact lower-case names count: another case, an empty name, a trailing space or an
  // unknown page all fail.
  for (const char* page : {"Support", "", "support ", "store"}) EXPECT_FALSE(maker_page_address(page)) << page;
}

}  // namespace
}  // namespace zuvo::app
