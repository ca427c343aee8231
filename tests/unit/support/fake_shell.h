/*
 * Implements the App interface for tests and records its side effects instead of acting on them.
 * Posted and spawned work share one queue, which drain runs in order on the calling thread. Window
 * creation always fails but keeps the config it was given. Each page gets its own resource table,
 * created on first request. Pushes to pages are stored in order. Answer acts as a responder: it
 * keeps the first resolve or reject and counts every call. make_call wraps a command, a payload
 * and an Answer into an Invoke.
 */
#pragma once
// A shell without a display for product and service code: no windows, tables per page, tasks and
// main-thread work run when drained, pushes to pages recorded.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "webshell/app.h"
#include "webshell/invoke.h"

struct Answer : webshell::Responder {
  void resolve(webshell::Json v) override {
    ++answers;
    if (answered) return;
    answered = true;
    value = std::move(v);
  }
  void reject(std::string e) override {
    ++answers;
    if (answered) return;
    answered = true;
    error = std::move(e);
  }
  bool answered = false;
  int answers = 0;  // a second answer is a fault, even though only the first counts
  webshell::Json value;
  std::optional<std::string> error;
};

class FakeShell : public webshell::App {
 public:
  FakeShell() {
    ctx.config.product_name = "Orlivo";
    ctx.config.version = "2.0.2";
    ctx.config.identifier = "com.example.orlivo";
  }
  const webshell::Context& context() const override { return ctx; }
  bool is_main_thread() const override { return true; }
  bool post(std::function<void()> fn) override {
    tasks.push_back(std::move(fn));
    return true;
  }
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  bool running() const override { return true; }
  webshell::Window* window(const std::string&) override { return nullptr; }
  std::vector<webshell::Window*> windows() override { return {}; }
  common::Result<webshell::Window*> create_window(const webshell::WindowConfig& c,
                                                  webshell::WindowHooks) override {
    created.push_back(c);
    return common::make_error("no windows here");
  }
  std::shared_ptr<webshell::ResourceTable> resources(std::uint64_t page) override {
    // operator[] inserts an empty pointer for a new page, and the next line fills it, so repeated
    // calls for one page return the same table.
    auto& t = tables[page];
    if (!t) t = std::make_shared<webshell::ResourceTable>();
    return t;
  }
  void send_to_page(std::uint64_t page, std::uint32_t callback, webshell::Json message) override {
    pushed.push_back({page, callback, std::move(message)});
  }
  void exit(int) override {}
  void restart() override {}
  webshell::Plugin* plugin(const std::string&) override { return nullptr; }

  // The loop checks the queue again after each task, so tasks queued during draining also run. A
  // task that always queues another one would keep this from returning.
  void drain() {
    while (!tasks.empty()) {
      auto t = std::move(tasks.front());
      tasks.pop_front();
      t();
    }
  }

  struct Push {
    std::uint64_t page;
    std::uint32_t callback;
    webshell::Json message;
  };
  webshell::Context ctx;
  std::deque<std::function<void()>> tasks;
  std::vector<webshell::WindowConfig> created;
  std::map<std::uint64_t, std::shared_ptr<webshell::ResourceTable>> tables;
  std::vector<Push> pushed;
};

inline webshell::Invoke make_call(std::string cmd, webshell::Json payload,
                                  std::shared_ptr<Answer> answer) {
  webshell::Invoke call;
  call.cmd = std::move(cmd);
  call.payload.json = std::move(payload);
  call.responder = std::move(answer);
  return call;
}
