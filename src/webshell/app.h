#pragma once
// The application handle: what plugins, services and the product's commands reach the shell
// through.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/result.h"
#include "webshell/arguments.h"
#include "webshell/context.h"
#include "webshell/invoke.h"
#include "webshell/resources.h"

namespace webshell {

class App;
class Window;
class Plugin;

struct DownloadRequest {
  std::string url;          // absolute, scheme in lower case
  std::string destination;  // where the web view proposes to save
};
struct DownloadFinish {
  std::string url;
  std::optional<std::string> path;  // the saved file, when the web view reports one
  bool success = false;
};

// Hooks a window carries for its whole life.
struct WindowHooks {
  // Allow (true) or refuse (false) a download that starts in the window.
  std::function<bool(App&, const DownloadRequest&)> on_download_request;
  std::function<void(App&, const DownloadFinish&)> on_download_finish;
};

using CommandHandler = std::function<bool(App&, Invoke&)>;

class App {
 public:
  virtual ~App() = default;

  virtual const Context& context() const = 0;

  // Threads. GTK is touched only on the main thread; work from elsewhere is posted there.
  virtual bool is_main_thread() const = 0;
  // Runs fn on the main thread later. False once the event loop has ended (fn is then dropped).
  virtual bool post(std::function<void()> fn) = 0;
  // Runs a task on the task runtime's worker threads.
  virtual void spawn(std::function<void()> task) = 0;

  // Runs fn on the main thread and waits for its result (runs it directly when already there).
  // Nothing when the event loop has ended before fn could run.
  template <typename F>
  auto call_on_main(F fn) -> std::optional<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    if (is_main_thread()) return std::optional<R>(fn());
    struct Slot {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<R> value;
      bool done = false;
    };
    auto slot = std::make_shared<Slot>();
    bool posted = post([slot, fn = std::move(fn)]() mutable {
      std::optional<R> v(fn());
      std::lock_guard<std::mutex> lock(slot->mu);
      slot->value = std::move(v);
      slot->done = true;
      slot->cv.notify_all();
    });
    if (!posted) return std::nullopt;
    std::unique_lock<std::mutex> lock(slot->mu);
    // A post that is dropped when the loop ends never runs: wake up then as well.
    while (!slot->done) {
      if (slot->cv.wait_for(lock, std::chrono::milliseconds(200)) == std::cv_status::timeout &&
          !running()) {
        break;
      }
    }
    return std::move(slot->value);
  }
  virtual bool running() const = 0;

  // Windows (main thread only).
  virtual Window* window(const std::string& label) = 0;
  virtual std::vector<Window*> windows() = 0;
  virtual common::Result<Window*> create_window(const WindowConfig& config,
                                                WindowHooks hooks = {}) = 0;

  // Pages (any thread).
  virtual std::shared_ptr<ResourceTable> resources(std::uint64_t page_id) = 0;
  // Sends one message to a page callback (a channel or an event listener), in order.
  virtual void send_to_page(std::uint64_t page_id, std::uint32_t callback_id, Json message) = 0;

  // Life of the application (any thread).
  virtual void exit(int code) = 0;
  virtual void restart() = 0;

  virtual Plugin* plugin(const std::string& name) = 0;
};

}  // namespace webshell
