#include "zuvo/runtime/detached_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace zuvo::runtime {
namespace {

constexpr auto kBound = std::chrono::seconds(60);

std::string this_thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(DetachedThread, RunsTheBodyOnANewThreadNamedWithAtMostFifteenBytes) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"zuvo-camera", "zuvo-camera"},
      {"zuvo-trayface12", "zuvo-trayface12"},      // exactly 15
      {"zuvo-requirements", "zuvo-requiremen"},  // Linux refuses more than 15
  };
  for (const Case& c : cases) {
    // Shared with the thread, which may still be inside set_value when the test moves on.
    auto seen = std::make_shared<std::promise<std::pair<std::thread::id, std::string>>>();
    auto result = seen->get_future();
    // The body owns what it captures, move-only things included.
    auto owned = std::make_unique<int>(7);
    ASSERT_TRUE(start_detached_thread(c.name, [seen, owned = std::move(owned)] {
      seen->set_value({std::this_thread::get_id(), *owned == 7 ? this_thread_name() : "lost"});
    }));
    ASSERT_EQ(result.wait_for(kBound), std::future_status::ready) << c.name;
    const auto [id, shown] = result.get();
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(DetachedThread, AThrowingBodyIsCaughtInsideTheThread) {
  // With no handler in the thread the runtime terminates without unwinding, so the guard's
  // destructor only runs when the helper catches.
  struct Unwound {
    std::shared_ptr<std::promise<void>> done;
    ~Unwound() { done->set_value(); }
  };
  for (const bool standard : {true, false}) {
    auto unwound = std::make_shared<std::promise<void>>();
    auto done = unwound->get_future();
    ASSERT_TRUE(start_detached_thread("zuvo-test", [unwound, standard] {
      Unwound guard{unwound};
      if (standard) throw std::runtime_error("broken");
      throw 42;
    }));
    EXPECT_EQ(done.wait_for(kBound), std::future_status::ready);
  }
}

}  // namespace
}  // namespace zuvo::runtime
