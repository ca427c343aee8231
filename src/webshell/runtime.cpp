/*
 * Runs queued closures on a fixed set of worker threads: spawn appends under the mutex and wakes
 * one worker, which runs the front task outside the lock, and shutdown stops and joins them all.
 */
#include "webshell/runtime.h"

#include <cstdio>
#include <exception>

namespace webshell {

TaskRuntime::TaskRuntime(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TaskRuntime::~TaskRuntime() { shutdown(); }

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void TaskRuntime::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A second call, including the destructor's after an explicit shutdown, returns here because
    // the workers are already joined and cleared.
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
    queue_.clear();
  }
  cv_.notify_all();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
}

void TaskRuntime::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Stop is checked before the queue, so no queued task starts once shutdown has begun.
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "webshell: a task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "webshell: a task failed\n");
    }
  }
}

}  // namespace webshell
