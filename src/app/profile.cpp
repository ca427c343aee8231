/*
 * Decides which profile this instance runs under and keeps the chosen name for the rest of the
 * process. select_profile first takes an explicit "-p"/"--profile" name; otherwise, given a data
 * root, it tries an exclusive non-blocking flock on a lock file there, and the instance that gets
 * it becomes "default" while any other gets a name built from the clock's seconds. Without a data
 * root no profile is chosen at all. The profile's data folder is then derived from the name.
 * set_profile_name and get_profile_name share one mutex-guarded store that starts as "default".
 */
#include "app/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "common/utf8.h"

namespace app {

namespace {

struct ProfileStore {
  std::mutex mu;
  std::string name = "default";
};

ProfileStore& store() {
  static ProfileStore* s = new ProfileStore();  // lives until the process ends
  return *s;
}

}  // namespace

bool is_safe_profile_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::optional<std::string> requested_profile(const std::vector<std::string>& args) {
  // The bound i + 1 < size ignores a trailing flag with nothing after it; only the first flag
  // counts, and an unsafe value ends the search with no profile rather than trying a later flag.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-p" || args[i] == "--profile") {
      const std::string& value = args[i + 1];
      if (is_safe_profile_name(value)) return value;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

common::Result<long long> system_clock_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // A negative count means the clock reads before the epoch.
  if (since.count() < 0)
    return common::make_error("the system clock reads earlier than the Unix epoch");
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

common::Result<ProfileSelection> select_profile(const std::vector<std::string>& args,
                                                const std::optional<std::string>& appdata,
                                                const Clock& clock) {
  ProfileSelection sel;
  sel.profile = requested_profile(args);
  if (!sel.profile) {
    // With no data root there is no lock to take, so no profile is chosen and the current profile
    // stays "default".
    if (!appdata) return sel;
    std::filesystem::path dir = std::filesystem::path(*appdata) / kAppDataDirName;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // a failure is left to the open below
    std::string lock_path = (dir / kLockFileName).string();
    // Never through a link: the lock must not create or lock a file outside the folder. A link, or
    // anything but a plain file, is a lock file that cannot be opened.
    int fd =
        ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    // When the file cannot be opened (a link, under O_NOFOLLOW, or an uncreatable folder), no
    // profile is chosen and no lock is held.
    if (fd < 0) return sel;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return sel;
    }
    // LOCK_NB makes a second instance fail at once instead of waiting; the winner's descriptor
    // goes into lock_fd so the lock outlives this call.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      sel.profile = "default";
      sel.lock_fd = fd;
    } else {
      ::close(fd);
      auto now = clock();
      if (!now) return common::make_error(now.error());
      // A clock reading of 42 gives "instance_42".
      sel.profile = "instance_" + std::to_string(now.value());
    }
  }
  if (appdata) {
    std::filesystem::path dir =
        std::filesystem::path(*appdata) / kAppDataDirName / "profiles" / *sel.profile;
    std::string text = dir.string();
    // A folder path that is not valid UTF-8 gives an empty string, not none, so main still sets
    // both variables, to "".
    sel.data_dir = common::is_valid_utf8(text) ? text : std::string();
  }
  return sel;
}

void set_profile_name(std::string name) {
  std::lock_guard<std::mutex> lock(store().mu);
  store().name = std::move(name);
}

std::string get_profile_name() {
  std::lock_guard<std::mutex> lock(store().mu);
  return store().name;
}

}  // namespace app
