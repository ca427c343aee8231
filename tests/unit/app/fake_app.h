/*
 * Gives product-code tests an App that queues spawned work until drain() runs it in order, runs
 * posted work at once on the calling thread, and reports every thread as the main one.
 * create_window records each config and then fails, so a test sees what would have opened and the
 * caller gets the failure. Window lookups return nothing, resources always hand back the one
 * shared table, and the remaining calls do nothing. RecordingResponder counts answers, so a test
 * can check that each call is answered exactly once.
 */
#pragma once
// A shell stand-in for product code: tasks run when drained, main-thread work runs at once.
#include <deque>
#include <functional>
#include <map>

#include "webshell/app.h"

struct RecordingResponder : webshell::Responder {
  void resolve(webshell::Json v) override {
    ++answers;
    value = std::move(v);
  }
  void reject(std::string e) override {
    ++answers;
    error = std::move(e);
  }
  int answers = 0;
  std::optional<webshell::Json> value;
  std::optional<std::string> error;
};

class FakeApp : public webshell::App {
 public:
  const webshell::Context& context() const override { return ctx; }
  bool is_main_thread() const override { return true; }
  bool post(std::function<void()> fn) override {
    fn();
    return true;
  }
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  bool running() const override { return true; }
  webshell::Window* window(const std::string&) override { return nullptr; }
  std::vector<webshell::Window*> windows() override { return {}; }
  common::Result<webshell::Window*> create_window(const webshell::WindowConfig& c, webshell::WindowHooks) override {
    created.push_back(c);
    return common::make_error("no windows here");
  }
  std::shared_ptr<webshell::ResourceTable> resources(std::uint64_t) override { return table; }
  void send_to_page(std::uint64_t, std::uint32_t, webshell::Json) override {}
  void exit(int) override {}
  void restart() override {}
  webshell::Plugin* plugin(const std::string&) override { return nullptr; }

  // Each task is popped before it runs, so a task that spawns another is also run within this same
  // drain.
  void drain() {
    while (!tasks.empty()) {
      auto t = std::move(tasks.front());
      tasks.pop_front();
      t();
    }
  }

  webshell::Context ctx;
  std::deque<std::function<void()>> tasks;
  std::vector<webshell::WindowConfig> created;
  std::shared_ptr<webshell::ResourceTable> table = std::make_shared<webshell::ResourceTable>();
};

// Only cmd, the JSON payload and the responder are set; the other Invoke fields keep their
// defaults.
inline webshell::Invoke make_call(std::string cmd, webshell::Json payload, std::shared_ptr<RecordingResponder> r) {
  webshell::Invoke call;
  call.cmd = std::move(cmd);
  call.payload.json = std::move(payload);
  call.responder = std::move(r);
  return call;
}
