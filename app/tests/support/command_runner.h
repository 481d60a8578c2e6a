// Invokes commands the way the bridge does, through the whole dispatch (name, decoder,
// body, reply), and waits for the reply of a worker command with a generous bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "shell.h"

namespace zuvo::app::testing {

class CommandRunner {
 public:
  explicit CommandRunner(Shell& shell) : shell_(shell), bodies_(all_command_bodies()) {}

  // The reply, or none when the name is not a command (or no reply came within a minute).
  std::optional<CommandReply> invoke(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    struct Slot {
      std::mutex lock;
      std::condition_variable done;
      std::optional<CommandReply> reply;
    };
    auto slot = std::make_shared<Slot>();
    const bool handled = invoke_command(shell_, bodies_, name, args, [slot](CommandReply reply) {
      std::lock_guard guard(slot->lock);
      slot->reply = std::move(reply);
      slot->done.notify_all();
    });
    if (!handled) return std::nullopt;
    std::unique_lock guard(slot->lock);
    slot->done.wait_for(guard, std::chrono::seconds(60), [&] { return slot->reply.has_value(); });
    return slot->reply;
  }

  // The reply's JSON value; fails the test when the command was rejected.
  nlohmann::json value(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    const auto reply = invoke(name, args);
    if (!reply) {
      ADD_FAILURE() << name << ": no reply";
      return nullptr;
    }
    if (!reply->ok()) {
      ADD_FAILURE() << name << " rejected: " << reply->text();
      return nullptr;
    }
    return nlohmann::json::parse(reply->text());
  }

  // The rejection text; fails the test when the command succeeded.
  std::string rejection(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    const auto reply = invoke(name, args);
    if (!reply || reply->ok()) {
      ADD_FAILURE() << name << ": expected a rejection";
      return {};
    }
    return reply->text();
  }

 private:
  Shell& shell_;
  CommandBodies bodies_;
};

}  // namespace zuvo::app::testing
