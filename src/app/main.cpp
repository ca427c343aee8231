// Program entry: settles the profile of this instance, then runs the shell.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/profile.h"
#include "app/run.h"
#include "common/utf8.h"

namespace {

// Prints the message and ends the process with status 101, the same status every start-up failure
// uses.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(101);
}

void set_variable(const char* name, const std::string& value) {
  if (::setenv(name, value.c_str(), 1) != 0) {
    fatal(std::string("cannot set the environment variable ") + name + " to \"" + value +
          "\": " + std::strerror(errno));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    // Each argument, the program path at index 0 included, must be valid UTF-8 before any of them
    // is stored.
    if (!common::is_valid_utf8(argv[i]))
      fatal("argument " + std::to_string(i) + " is not valid UTF-8");
    args.emplace_back(argv[i]);
  }
  app::set_process_args(args);

  auto data_root = [] {
    const char* v = std::getenv("APPDATA");
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  auto selection = app::select_profile(args, data_root());
  if (!selection) fatal(selection.error());
  if (selection->profile) {
    app::set_profile_name(*selection->profile);
    if (data_root() && selection->data_dir) {
      set_variable(app::kWebviewDataVar, *selection->data_dir);
      set_variable(app::kWebview2DataVar, *selection->data_dir);
    }
  }

  app::run();

  // The descriptor stays open through the whole event loop, so the flock taken in select_profile
  // is held until here.
  if (selection->lock_fd >= 0) ::close(selection->lock_fd);
  return 0;
}
