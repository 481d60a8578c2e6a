/*
 * Registers the information commands. Each is a thin body that builds a page payload and
 * translates it into the current language where it holds shown text, or asks the shell to open an
 * outside address.
 */
#include "commands/bodies_information.h"

#include <nlohmann/json.hpp>

#include "app_state.h"
#include "commands/links.h"
#include "commands/notices.h"
#include "commands/page_payloads.h"
#include "commands/snapshot.h"
#include "lifecycle/update_check.h"
#include "shell.h"
#include "zuvo/core/diagnostics.h"
#include "zuvo/core/translation.h"

namespace zuvo::app {

namespace {

CommandReply opened(Shell& shell, const std::optional<std::string>& address) {
  // A missing address answers false without calling open_url; otherwise the reply is whatever
  // open_url reports.
  return CommandReply::boolean(address.has_value() && shell.open_url(*address));
}

CommandReply snapshot(CommandCall& call) {
  core::log_diagnostic("画面から snapshot");
  // Per the command table this body runs on a command worker, because building the snapshot lists
  // the cameras.
  return CommandReply::value(to_localized_value(*call.state, to_value(build_snapshot(*call.state))));
}

CommandReply evidence_list(CommandCall& call) {
  return CommandReply::value(to_localized_value(*call.state, evidence_list_value()));
}

CommandReply open_source(CommandCall& call) {
  return opened(call.shell, finding_source_address(call.args.text("finding"), call.args.index("index")));
}

CommandReply open_page(CommandCall& call) { return opened(call.shell, maker_page_address(call.args.text("page"))); }

CommandReply open_store_command(CommandCall& call) { return CommandReply::boolean(open_store(call.shell, *call.state)); }

CommandReply notices(CommandCall& call) {
  const auto folders = notices_folders(call.shell.resources_dir());
  auto text = notices_or_failure(folders, current_language(*call.state));
  // The failure text goes to the page unchanged.
  if (!text) return CommandReply::failure(std::move(text.error()));
  return CommandReply::value(nlohmann::json(std::move(*text)));
}

CommandReply i18n(CommandCall& call) {
  // The payload is already JSON text and is sent as it is, without being parsed again.
  return CommandReply::json_text(i18n_payload_text(current_language(*call.state)));
}

}  // namespace

void add_information_commands(CommandBodies& bodies) {
  bodies.add("snapshot", snapshot);
  bodies.add("evidence_list", evidence_list);
  bodies.add("open_source", open_source);
  bodies.add("open_page", open_page);
  bodies.add("open_store", open_store_command);
  bodies.add("notices", notices);
  bodies.add("i18n", i18n);
}

}  // namespace zuvo::app
