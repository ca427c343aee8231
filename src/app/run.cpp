/*
 * Builds the shell and runs it: five plugins and the command dispatcher are registered on a
 * builder, the application context is built on a separate thread with an 8 MiB stack, and the
 * finished context is moved into the builder. The main thread joins that thread before reading the
 * context, so the context is complete when build is called. Each failure prints a message and ends
 * the process with status 101.
 */
#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "app/dispatcher.h"
#include "context/build_context.h"
#include "webshell/plugins/plugins.h"
#include "webshell/shell.h"

namespace app {

namespace {

struct ContextJob {
  std::optional<webshell::Context> context;
};

// An exception leaving a thread's start function would end the process through std::terminate, so
// both cases are reported here and end through std::_Exit, which runs no exit handlers.
void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context.emplace(build_context());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while building the application context: %s\n", e.what());
    std::_Exit(101);
  } catch (...) {
    std::fprintf(stderr, "error while building the application context\n");
    std::_Exit(101);
  }
  return nullptr;
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(101);
}

}  // namespace

void run() {
  webshell::Builder builder;
  builder.plugin(webshell::make_os_plugin())
      .plugin(webshell::make_dialog_plugin())
      .plugin(webshell::make_process_plugin())
      .plugin(webshell::make_updater_plugin());
  builder.plugin(webshell::make_opener_plugin());
  builder.invoke_handler(dispatch);
  // The windows draw without hardware acceleration, so the DMABUF renderer brings nothing.
  builder.dmabuf_renderer(false);

  // The context is a large record: it is built on a thread with a stack of its own.
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "build-context");
  pthread_join(thread, nullptr);
  // job.context is read only after pthread_join, which orders this read after the thread's write.
  if (!job.context) fatal("error while building the application context");

  auto shell = builder.build(std::move(*job.context));
  if (!shell) fatal("error while running application: " + shell.error());
  // Blocks in the event loop; run() returns only after the loop does.
  shell.value()->run();
}

}  // namespace app
