/*
 * Tests the task runtime's pool. Two spawned tasks must run at the same time. A task that throws
 * must leave its worker able to run the next task.
 */
#include "webshell/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

namespace {

TEST(TaskRuntime, RunsTasksSideBySide) {
  webshell::TaskRuntime rt(4);
  std::promise<void> a_started, b_started;
  std::promise<void> release;
  // One shared future lets both tasks block on the same release signal, so neither finishes until
  // the test lets go.
  auto gate = release.get_future().share();
  rt.spawn([&] {
    a_started.set_value();
    gate.wait();
  });
  rt.spawn([&] {
    b_started.set_value();
    gate.wait();
  });
  // Both tasks start although neither has finished: one task does not hold up another.
  EXPECT_EQ(a_started.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(b_started.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  release.set_value();
  rt.shutdown();
}

TEST(TaskRuntime, AFailingTaskDoesNotStopTheWorkers) {
  // With a single worker, the second task can only run on the thread that just saw the exception.
  webshell::TaskRuntime rt(1);
  rt.spawn([] { throw std::runtime_error("boom"); });
  std::promise<int> after;
  rt.spawn([&] { after.set_value(1); });
  auto f = after.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get(), 1);
}

}  // namespace
