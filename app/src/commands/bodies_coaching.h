// The bodies of the commands that drive the coaching session and today's record:
// calibrate, calibrate_cancel, exercise_start, exercise_cancel, invite_accept,
// invite_snooze, coach_state, views, export_day and clear_day.
//
// All run on the main thread inside the command handler and reach the session only under
// the shared runtime block's session lock, which they hold for the session calls alone;
// the analysis thread's tick may make them wait for one frame. Closing the coach panel is
// posted, so it happens after the reply.
#pragma once

#include <string_view>

#include "commands/commands.h"

namespace zuvo::app {

// clear_day's failure text when today's file stays on disk (a translation key).
inline constexpr std::string_view kDayFileNotRemoved = "今日の記録は消しましたが、記録のファイルを削除できませんでした。";

void add_coaching_commands(CommandBodies& bodies);

}  // namespace zuvo::app
