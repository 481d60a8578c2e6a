// Every command of the table has a body in this build: a missing one would otherwise be found
// only when a page calls it and gets "not available".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"

namespace zuvo::app {
namespace {

TEST(AllCommandBodies, EveryCommandOfTheTableHasOneBody) {
  const CommandBodies bodies = all_command_bodies();
  std::vector<std::string> missing;
  std::set<std::string> names;
  for (const CommandSpec& spec : command_table()) {
    names.emplace(spec.name);
    if (bodies.find(spec.name) == nullptr) missing.emplace_back(spec.name);
  }
  EXPECT_THAT(missing, ::testing::IsEmpty());
  EXPECT_EQ(names.size(), 23u) << "the table names each of the 23 commands once";
  EXPECT_EQ(command_table().size(), 23u);
}

}  // namespace
}  // namespace zuvo::app
