#pragma once
// The way to the main thread. Shared with what may outlive the shell (an answer finished on a
// detached thread while the process exits), so that it never reaches a shell that has gone.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace webshell {

class MainLoop {
 public:
  MainLoop() : main_thread_(std::this_thread::get_id()) {}
  bool is_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  bool running() const { return running_; }
  void set_running(bool on) { running_ = on; }
  // Runs fn on the main thread later; false (fn dropped) once the loop has ended.
  bool post(std::function<void()> fn);

 private:
  std::thread::id main_thread_;
  std::atomic<bool> running_{false};
};

using MainLoopPtr = std::shared_ptr<MainLoop>;

}  // namespace webshell
