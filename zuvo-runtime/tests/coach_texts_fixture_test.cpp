// The page tests and the app's journeys check the coach panel against a copy of every
// invitation and routine step the back end sends (ui/tests/support/coach-texts.json); the copy
// must stay what the coach really says, or those checks would pass on texts nobody sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zuvo/core/invitations.h"
#include "zuvo/core/routines.h"
#include "zuvo/runtime/enum_names.h"

namespace zuvo::runtime {
namespace {

TEST(CoachTextsFixture, HoldsEveryInvitationAndStepOfTheCoach) {
  std::ifstream in(std::filesystem::path(ZUVO_SOURCE_DIR) / "ui/tests/support/coach-texts.json");
  ASSERT_TRUE(in.good());
  const auto fixture = nlohmann::json::parse(in);

  nlohmann::json invitations = nlohmann::json::array();
  for (const auto routine : {core::RoutineId::face, core::RoutineId::eyes, core::RoutineId::neck, core::RoutineId::voice,
                             core::RoutineId::posture, core::RoutineId::circle}) {
    const core::Invite invite = core::rotation_invite(routine);
    invitations.push_back({invite.title, invite.body});
  }
  for (const auto nudge : {core::NudgeId::furrow, core::NudgeId::lowBlink, core::NudgeId::tooClose,
                           core::NudgeId::posture, core::NudgeId::noSmile}) {
    const core::Invite invite = core::nudge_invite(nudge);
    invitations.push_back({invite.title, invite.body});
  }
  EXPECT_EQ(fixture["invitations"], invitations);

  nlohmann::json steps = nlohmann::json::array();
  for (const core::Routine& routine : core::routine_table()) {
    for (const core::Step& step : routine.steps) {
      steps.push_back({std::string(enum_text(routine.id)), std::string(enum_text(step.pose)), step.title, step.hint});
    }
  }
  EXPECT_EQ(fixture["steps"], steps);
}

}  // namespace
}  // namespace zuvo::runtime
