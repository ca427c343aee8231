/*
 * Installs an update package over an installed bundle. It extracts a gzip tar into a private
 * staging folder under $TMPDIR, checking every entry and link, carries over kept files and checks
 * the new program, then swaps the folders. The swap is an atomic exchange when the kernel allows
 * it. Otherwise it is two renames with the old bundle set aside in a second staging folder, or two
 * pkexec moves when those are denied. Each staging folder's journal names its target, so
 * recover_interrupted_installs can put a set-aside bundle back or clear leftovers at the next
 * install.
 */
#include "updater/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

// Passed to posix_spawnp so that pkexec runs with this process's environment.
extern char** environ;

namespace updater {
namespace {

const char kPrivilegedFailed[] = "Failed to move the new app into place";

std::string system_text(int err) { return std::strerror(err); }

// Owns one file descriptor and closes it on destruction or reset; a move hands ownership over and
// leaves -1 behind.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

using Path = std::vector<std::string>;

// Joins without a leading slash, since these paths go to *at calls relative to a folder
// descriptor; a count past the end is clamped.
std::string join(const Path& p, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < p.size(); ++i) {
    if (i) out.push_back('/');
    out += p[i];
  }
  return out;
}
std::string join(const Path& p) { return join(p, p.size()); }

// Keeps empty components: "a//b" gives "a", "", "b", and "/x" gives "", "x", which callers use to
// spot absolute paths.
std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string_view::npos) end = s.size();
    out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

common::Error refuse(const std::string& path, const std::string& why) {
  return common::make_error("Refused archive entry \"" + path + "\": " + why);
}

// The entry's place below the extraction folder: the first component dropped ("./" counts as
// one), "." and empty components skipped elsewhere.
common::Result<Path> entry_path(const std::string& name) {
  if (!name.empty() && name[0] == '/') return refuse(name, "absolute paths are not allowed");
  auto raw = split(name);
  Path rest;
  bool first = true;
  for (const auto& c : raw) {
    // ".." is refused anywhere, even in the first component, which is otherwise dropped.
    if (c == "..") return refuse(name, "\"..\" components are not allowed");
    if (first) {
      // For example, "pkg/bin/app" and "./bin/app" both give "bin/app", while "pkg/" and "." give
      // nothing, which marks the top entry.
      if (c.empty()) continue;
      first = false;
      continue;
    }
    if (c.empty() || c == ".") continue;
    rest.push_back(c);
  }
  return rest;
}

// Opens the folder at `path` below `root`, creating missing ones, never through a link.
common::Result<Fd> open_dir(int root, const Path& path, size_t count, const std::string& name) {
  // Works on a duplicate, so the caller's descriptor stays open and the loop can replace current
  // freely.
  Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current.ok()) return common::make_error(system_text(errno));
  for (size_t i = 0; i < count; ++i) {
    const char* c = path[i].c_str();
    // O_NOFOLLOW refuses a link standing in place of a folder, so no entry can write through a
    // link made by an earlier entry.
    int fd = ::openat(current.get(), c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // EEXIST covers a folder made in between; the second openat then decides.
      if (::mkdirat(current.get(), c, 0755) != 0 && errno != EEXIST)
        return common::make_error("Failed to create " + join(path, i + 1) + ": " +
                                  system_text(errno));
      fd = ::openat(current.get(), c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      // O_NOFOLLOW reports a link as ELOOP and a plain file as ENOTDIR, so both become a refused
      // entry.
      if (errno == ELOOP || errno == ENOTDIR)
        return refuse(name, join(path, i + 1) + " is not a folder");
      return common::make_error("Failed to open " + join(path, i + 1) + ": " + system_text(errno));
    }
    current = Fd(fd);
  }
  return current;
}

// Removes a non-folder that is in the way of a new entry.
common::Result<void> clear_place(int dir, const std::string& leaf, const std::string& name) {
  struct stat st;
  // Nothing there, or a failed stat, leaves nothing to clear.
  if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  // clear_place refuses a folder, so files already extracted into it are kept.
  if (S_ISDIR(st.st_mode)) return refuse(name, "a folder of that name exists");
  if (::unlinkat(dir, leaf.c_str(), 0) != 0)
    return common::make_error("Failed to replace " + name + ": " + system_text(errno));
  return {};
}

// A link's target, read from the link's own folder, must stay below the extraction folder.
bool lexically_inside(size_t parent_depth, const std::string& target) {
  // The depth counts folders below the extraction root. Link "a/b/l" has parent depth 2, so
  // "../../x" reaches 0 and passes, while "../../../x" goes to -1 and fails.
  if (target.empty() || target[0] == '/') return false;
  long depth = static_cast<long>(parent_depth);
  for (const auto& c : split(target)) {
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (--depth < 0) return false;
    } else {
      ++depth;
    }
  }
  return true;
}

// Follows the link at `link` through the extracted tree as the kernel would, and says whether
// the path ever climbs above the root. Links through other links are caught here, which the
// per-entry check cannot see.
bool resolves_inside(int root, const Path& link) {
  // The stack holds the components resolved so far, starting with the link's folder. pending holds
  // those still to walk, reversed so that back() is the next one.
  Path stack(link.begin(), link.end() - 1);
  std::vector<std::string> pending;
  {
    struct stat st;
    // A later entry may have put a file or folder in the link's place.
    if (::fstatat(root, join(link).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
      return true;
    char buf[PATH_MAX];
    ssize_t n = ::readlinkat(root, join(link).c_str(), buf, sizeof buf);
    if (n < 0) return false;
    pending = split(std::string_view(buf, static_cast<size_t>(n)));
    if (!pending.empty() && pending[0].empty()) return false;  // absolute
  }
  std::reverse(pending.begin(), pending.end());
  int hops = 0;
  while (!pending.empty()) {
    std::string c = pending.back();
    pending.pop_back();
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // A ".." with an empty stack would leave the root.
      if (stack.empty()) return false;
      stack.pop_back();
      continue;
    }
    stack.push_back(c);
    struct stat st;
    // Missing components stay on the stack; only existing links are expanded.
    if (::fstatat(root, join(stack).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISLNK(st.st_mode)) continue;
    // More than 40 links followed counts as a loop, the same limit the Linux kernel uses.
    if (++hops > 40) return false;
    char buf[PATH_MAX];
    ssize_t n = ::readlinkat(root, join(stack).c_str(), buf, sizeof buf);
    if (n < 0) return false;
    auto more = split(std::string_view(buf, static_cast<size_t>(n)));
    if (!more.empty() && more[0].empty()) return false;
    // The link's own name is replaced by its target's components, which are walked next from the
    // link's folder.
    stack.pop_back();
    for (auto it = more.rbegin(); it != more.rend(); ++it) pending.push_back(*it);
  }
  return true;
}

common::Result<void> write_file(archive* a, archive_entry* entry, int dir, const std::string& leaf,
                                mode_t mode, const std::string& name) {
  // O_EXCL with O_NOFOLLOW requires a new file, since clear_place removed what was there. The file
  // starts at 0600 and gets its real mode only after writing.
  Fd out(::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.ok()) return common::make_error("Failed to create " + name + ": " + system_text(errno));
  const void* buf;
  size_t size;
  la_int64_t offset;
  // end starts at the recorded size, so a file whose tail is a sparse hole is still cut to full
  // length by ftruncate.
  la_int64_t end = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
  for (;;) {
    int r = archive_read_data_block(a, &buf, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    // Warnings are let through; only worse results stop the write.
    if (r < ARCHIVE_WARN) return common::make_error(archive_error_string(a));
    const char* p = static_cast<const char*>(buf);
    size_t left = size;
    off_t at = static_cast<off_t>(offset);
    while (left > 0) {
      // Writing at the block's offset leaves holes where data is sparse; partial writes and EINTR
      // are retried.
      ssize_t n = ::pwrite(out.get(), p, left, at);
      if (n < 0) {
        if (errno == EINTR) continue;
        return common::make_error("Failed to write " + name + ": " + system_text(errno));
      }
      p += n;
      left -= static_cast<size_t>(n);
      at += n;
    }
    end = std::max<la_int64_t>(end, offset + static_cast<la_int64_t>(size));
  }
  // mode & 0777 drops the setuid, setgid and sticky bits.
  if (::ftruncate(out.get(), static_cast<off_t>(end)) != 0 || ::fchmod(out.get(), mode & 0777) != 0)
    return common::make_error("Failed to write " + name + ": " + system_text(errno));
  return {};
}

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Reason text for an entry type other than folder, file and link.
const char* kind_of(mode_t type) {
  switch (type) {
    case AE_IFCHR:
      return "character devices are not allowed";
    case AE_IFBLK:
      return "block devices are not allowed";
    case AE_IFIFO:
      return "fifos are not allowed";
    case AE_IFSOCK:
      return "sockets are not allowed";
    default:
      return "entries of this kind are not allowed";
  }
}

std::string temp_root() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return t && *t ? t : "/tmp";
}

common::Result<std::string> make_temp_dir(const char* prefix) {
  std::string tmpl = temp_root() + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(tmpl.data()))
    return common::make_error("Failed to create a temporary folder: " + system_text(errno));
  return tmpl;
}

// `once`, when set, is called after the first entry is gone, and then cleared.
bool remove_below(int dir, std::function<void()>* once = nullptr) {
  ::fchmod(dir, 0700);  // a read-only folder of ours must still be emptied
  // fdopendir takes over the descriptor it is given, so a duplicate keeps dir usable for the
  // caller; on failure the duplicate is closed here.
  int fd = ::dup(dir);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  std::vector<std::string> names;
  // Names are collected first, so the folder is not changed while it is being read.
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const auto& n : names) {
    struct stat st;
    if (::fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool gone;
    if (S_ISDIR(st.st_mode)) {
      Fd sub(::openat(dir, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // A subfolder is emptied recursively first. A failure there is remembered, but the remaining
      // names are still tried.
      if (sub.ok()) ok = remove_below(sub.get(), once) && ok;
      gone = ::unlinkat(dir, n.c_str(), AT_REMOVEDIR) == 0;
    } else {
      gone = ::unlinkat(dir, n.c_str(), 0) == 0;
    }
    ok = ok && gone;
    // once fires after the first successful removal at any depth. It is moved out before the call,
    // so it runs only once.
    if (gone && once && *once) {
      auto call = std::move(*once);
      *once = nullptr;
      call();
    }
  }
  return ok;
}

bool remove_tree_with(const std::string& path, std::function<void()>* once) {
  struct stat st;
  // A missing path counts as removed.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  // A link or file at the path is unlinked, not followed.
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  bool ok = dir.ok() && remove_below(dir.get(), once);
  dir.reset();
  return ::rmdir(path.c_str()) == 0 && ok;
}

// ---- staging folders ----
//
// $TMPDIR/updater-new-* (the new bundle) and $TMPDIR/updater-old-* (the set-aside one) each hold
// the bundle under kBundleName and a journal, kJournalName, with the path of the installation
// they belong to. The installing process keeps an flock on the folder; a folder nobody holds
// is a leftover of a process that ended.

const char kBundleName[] = "bundle";
const char kJournalName[] = "target";
const char kNewPrefix[] = "updater-new-";
const char kOldPrefix[] = "updater-old-";

// A staging folder and the descriptor that holds its flock; the lock lasts as long as the object
// does.
struct Staging {
  std::string dir;
  Fd lock;
  std::string bundle() const { return dir + "/" + kBundleName; }
};

common::Result<Staging> make_staging(const char* prefix, const std::string& bundle_path) {
  auto dir = make_temp_dir(prefix);
  if (!dir) return common::make_error(dir.error());
  Staging st{dir.value(),
             Fd(::open(dir.value().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))};
  std::string line = bundle_path + "\n";
  // The lock is taken before the journal is written. A recovering process that sees a journal
  // therefore also finds the folder held while this process runs.
  Fd journal(st.lock.ok() && ::flock(st.lock.get(), LOCK_EX) == 0
                 ? ::openat(st.lock.get(), kJournalName,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                 : -1);
  // A failed or short write also removes the folder; errno is saved first because remove_tree may
  // change it.
  if (!journal.ok() ||
      ::write(journal.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    int err = errno;
    remove_tree(st.dir);
    return common::make_error("Failed to create a temporary folder: " + system_text(err));
  }
  return st;
}

// The bundle first and the journal last, so that a removal cut short is still known as ours.
bool remove_staging(const std::string& dir, std::function<void()>* once = nullptr) {
  bool ok = remove_tree_with(dir + "/" + kBundleName, once);
  return remove_tree(dir) && ok;
}

std::optional<std::string> read_journal(int dir) {
  Fd in(::openat(dir, kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.ok()) return std::nullopt;
  // Takes one read of at most PATH_MAX+1 bytes. The text must be an absolute path ended by a
  // newline: "/opt/app\n" gives "/opt/app".
  std::string text(PATH_MAX + 1, '\0');
  ssize_t n = ::read(in.get(), text.data(), text.size());
  if (n < 2) return std::nullopt;
  text.resize(static_cast<size_t>(n));
  if (text.back() != '\n' || text[0] != '/') return std::nullopt;
  text.pop_back();
  return text;
}

void recover_folder(const std::string& dir, bool set_aside) {
  struct stat st;
  // Only real folders owned by this user are touched.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // A held lock means its installer is still running. The lock taken here is dropped when fd
  // closes.
  if (!fd.ok() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // in use
  auto bundle = read_journal(fd.get());
  if (!bundle) {
    // Not ours, or ours between its creation and its journal: only an empty one that has been
    // left for a while goes.
    if (std::time(nullptr) - st.st_mtime > 60) ::rmdir(dir.c_str());
    return;
  }
  struct stat place;
  // Something at the target means the swap finished or never started, so only the staging folder
  // goes.
  if (::lstat(bundle->c_str(), &place) != 0) {
    if (errno != ENOENT) return;
    // The place is empty only between the two moves: put the set-aside bundle back. A new
    // bundle is never the only copy of anything, but it is not known to be complete either.
    const std::string kept = dir + "/" + kBundleName;
    // A new bundle is never moved in here, and a failed rename keeps the folder and its journal
    // for the next start.
    if (!set_aside || ::rename(kept.c_str(), bundle->c_str()) != 0) return;
  }
  remove_staging(dir);
}

// Removes what fails before the swap: the installed bundle is untouched then.
common::Result<void> discard(const Staging& st, common::Result<void> r) {
  remove_staging(st.dir);
  return r;
}

// The new bundle must hold the program at the place the installed one runs from.
common::Result<void> check_executable(const std::string& fresh, const std::string& executable) {
  if (executable.empty())
    return common::make_error("The program's path inside the bundle is unknown");
  struct stat st;
  // stat follows links, so a program reached through a link inside the bundle counts if the target
  // is a regular file.
  if (::stat((fresh + "/" + executable).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return common::make_error("The update package has no program at " + executable +
                              "; the installed version is kept.");
  if (!(st.st_mode & S_IXUSR))
    return common::make_error("The update package's program " + executable +
                              " is not executable; the installed version is kept.");
  return {};
}

}  // namespace

int Mover::rename(const std::string& from, const std::string& to) {
  // Returns errno rather than a Result, so install can choose a fallback by error code.
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

common::Result<void> Mover::run_privileged(const std::vector<std::string>& argv) {
  std::vector<std::string> args{"pkexec"};
  args.insert(args.end(), argv.begin(), argv.end());
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid;
  // posix_spawnp searches PATH for pkexec and returns its error instead of setting errno.
  int rc = ::posix_spawnp(&pid, "pkexec", nullptr, nullptr, cargs.data(), environ);
  if (rc != 0) return common::make_error("Failed to start pkexec: " + system_text(rc));
  int status = 0;
  // Waits again when interrupted by a signal.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return common::make_error("Failed to wait for pkexec: " + system_text(errno));
  }
  // A death by signal or any nonzero exit status fails.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return common::make_error("pkexec " + argv.front() + " did not succeed");
  return {};
}

int Mover::exchange(const std::string& a, const std::string& b) {
  // Read once per process. Set to "1", it makes exchange report EINVAL so that tests take the
  // rename path.
  static const bool off = [] {
    const char* v = std::getenv("ORLIVO_UPDATER_TEST_NO_EXCHANGE");
    return v && std::strcmp(v, "1") == 0;
  }();
  if (off) return EINVAL;
  // RENAME_EXCHANGE swaps both paths in one step, so the bundle path never stands empty.
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

void Mover::reached(Step step) {
  // Read once per process. When it names this step, the process reports and stops itself, so a
  // test can kill it at a known point.
  static const char* const stop_at = std::getenv("ORLIVO_UPDATER_TEST_STOP_AT");
  if (!stop_at || std::strcmp(stop_at, step_name(step)) != 0) return;
  std::fprintf(stderr, "updater: stopped at %s\n", step_name(step));
  std::fflush(stderr);
  // Sent to this thread, so that it stops here rather than whenever another thread takes it.
  std::raise(SIGSTOP);
}

const char* step_name(Step step) {
  switch (step) {
    case Step::extracting:
      return "extracting";
    case Step::extracted:
      return "extracted";
    case Step::swapped:
      return "swapped";
    case Step::moved_aside:
      return "moved-aside";
    case Step::moved_in:
      return "moved-in";
    case Step::cleaning:
      return "cleaning";
  }
  // Reached only for a value outside the listed steps.
  return "?";
}

bool remove_tree(const std::string& path) { return remove_tree_with(path, nullptr); }

void recover_interrupted_installs() {
  const std::string root = temp_root();
  std::vector<std::string> set_aside, staged;
  // An unreadable temp folder leaves nothing to recover.
  if (DIR* d = ::opendir(root.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.rfind(kOldPrefix, 0) == 0) set_aside.push_back(root + "/" + n);
      if (n.rfind(kNewPrefix, 0) == 0) staged.push_back(root + "/" + n);
    }
    ::closedir(d);
  }
  // Set-aside bundles first: their places must be filled before anything else goes.
  for (const auto& dir : set_aside) recover_folder(dir, true);
  for (const auto& dir : staged) recover_folder(dir, false);
}

common::Result<void> check_installation(const Installation& target) {
  // An empty marker, as for a macOS bundle, skips the check.
  if (target.marker.empty()) return {};
  struct stat st;
  std::string marker = target.bundle_path + "/" + target.marker;
  // lstat is used, so a link named like the marker does not count.
  if (::lstat(marker.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return common::make_error("The update is not installed: " + target.bundle_path +
                              " is not marked as an installation of this program (" +
                              target.marker + " is missing), so it is left as it is.");
  return {};
}

common::Result<void> extract_package(std::string_view bytes, const std::string& dir,
                                     const std::function<void()>& on_file) {
  Fd root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.ok()) return common::make_error("Failed to open " + dir + ": " + system_text(errno));

  std::unique_ptr<archive, ArchiveDeleter> a(archive_read_new());
  if (!a) return common::make_error("Failed to create the archive reader");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return common::make_error(archive_error_string(a.get()));

  mode_t root_mode = 0755;
  std::vector<std::pair<Path, mode_t>> dir_modes;
  std::vector<Path> links;
  bool checked_filter = false;

  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return common::make_error(archive_error_string(a.get()));
    // The compression is checked after the first header, so a plain tar is refused before anything
    // is written.
    if (!checked_filter) {
      if (archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP)
        return common::make_error("The update package is not a gzip-compressed tar archive");
      checked_filter = true;
    }
    const char* raw_name = archive_entry_pathname(entry);
    if (!raw_name) return common::make_error("An archive entry has no readable path");
    std::string name = raw_name;
    auto rel = entry_path(name);
    if (!rel) return common::make_error(rel.error());
    const Path& path = rel.value();
    mode_t mode = archive_entry_perm(entry);
    mode_t type = archive_entry_filetype(entry);

    // Hard link entries are refused before anything is written for them.
    if (archive_entry_hardlink(entry)) return refuse(name, "hard links are not allowed");
    // The top entry, such as "pkg/" or "./", maps to the extraction folder; its mode is applied
    // last.
    if (path.empty()) {
      if (type != AE_IFDIR) return refuse(name, "the top entry must be a folder");
      root_mode = mode;
      continue;
    }
    if (type != AE_IFDIR && type != AE_IFREG && type != AE_IFLNK)
      return refuse(name, kind_of(type));

    // Missing parent folders are created on the way, with 0755 less the umask, until a folder
    // entry of their own sets their mode.
    auto parent = open_dir(root.get(), path, path.size() - 1, name);
    if (!parent) return common::make_error(parent.error());
    int pfd = parent.value().get();
    const std::string& leaf = path.back();

    if (type == AE_IFDIR) {
      // An existing folder is reused. Its mode is only recorded here and set after all entries, so
      // a read-only folder does not block writes into it.
      auto d = open_dir(pfd, Path{leaf}, 1, name);
      if (!d) return common::make_error(d.error());
      dir_modes.emplace_back(path, mode);
    } else if (type == AE_IFREG) {
      if (auto c = clear_place(pfd, leaf, name); !c) return c;
      if (auto w = write_file(a.get(), entry, pfd, leaf, mode, name); !w) return w;
      // on_file runs after each regular file; install uses it to mark the first one.
      if (on_file) on_file();
    } else {
      const char* target = archive_entry_symlink(entry);
      // The lexical check only sees this link's own text; links that pass through other links are
      // checked after extraction.
      if (!target || !lexically_inside(path.size() - 1, target))
        return refuse(name, "the link leads outside the package");
      if (auto c = clear_place(pfd, leaf, name); !c) return c;
      if (::symlinkat(target, pfd, leaf.c_str()) != 0)
        return common::make_error("Failed to create " + name + ": " + system_text(errno));
      links.push_back(path);
    }
  }
  // An archive with no entry is checked here instead.
  if (!checked_filter && archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP)
    return common::make_error("The update package is not a gzip-compressed tar archive");

  // This runs after all entries, because a later entry may add the link a path passes through.
  for (const auto& link : links)
    if (!resolves_inside(root.get(), link))
      return refuse(join(link), "the link leads outside the package");

  // Deepest first, so a read-only folder does not block the ones below it.
  std::stable_sort(dir_modes.begin(), dir_modes.end(),
                   [](const auto& x, const auto& y) { return x.first.size() > y.first.size(); });
  for (const auto& [path, mode] : dir_modes) {
    // Opening again through open_dir still refuses links anywhere in the path.
    auto d = open_dir(root.get(), path, path.size(), join(path));
    if (!d) return common::make_error(d.error());
    if (::fchmod(d.value().get(), mode & 0777) != 0)
      return common::make_error("Failed to set the mode of " + join(path) + ": " +
                                system_text(errno));
  }
  // The extraction folder gets the top entry's mode, or 0755 when the archive has no top entry.
  if (::fchmod(root.get(), root_mode & 0777) != 0)
    return common::make_error("Failed to set the mode of the new bundle: " + system_text(errno));
  return {};
}

namespace {

// Copies the regular files of bundle/<folder> that the new bundle lacks; links are not followed.
common::Result<void> carry_over(const std::string& bundle, const std::string& fresh,
                                const std::vector<std::string>& keep) {
  namespace fs = std::filesystem;
  // Each name in keep is a path relative to the bundle; a kept folder that is missing or is a link
  // is skipped.
  for (const auto& folder : keep) {
    fs::path from = fs::path(bundle) / folder;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(from, ec))) continue;
    for (auto it = fs::recursive_directory_iterator(from, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Links are skipped, and the iterator does not descend into linked folders by default.
      if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      fs::path to = fs::path(fresh) / folder / fs::relative(it->path(), from, ec);
      // Whatever the new bundle already has at that path wins, so package files are never
      // overwritten.
      if (fs::exists(fs::symlink_status(to, ec))) continue;
      fs::create_directories(to.parent_path(), ec);
      if (!ec) fs::copy_file(it->path(), to, fs::copy_options::none, ec);
      if (ec)
        return common::make_error("Failed to keep " + it->path().string() + ": " + ec.message());
    }
    // An error from the iterator itself ends the loop and fails here.
    if (ec) return common::make_error("Failed to keep " + from.string() + ": " + ec.message());
  }
  return {};
}

}  // namespace

common::Result<void> install(std::string_view bytes, const Installation& target, Mover& mover) {
  // Leftovers of an install cut short are dealt with first, which may put a set-aside bundle back
  // before the check below.
  recover_interrupted_installs();
  if (auto c = check_installation(target); !c) return c;
  const std::string& bundle_path = target.bundle_path;

  auto staging = make_staging(kNewPrefix, bundle_path);
  if (!staging) return common::make_error(staging.error());
  const Staging& st = staging.value();
  const std::string fresh = st.bundle();
  // 0700 keeps the unfinished bundle private until extraction applies the top entry's mode.
  if (::mkdir(fresh.c_str(), 0700) != 0)
    return discard(
        st, common::make_error("Failed to create a temporary folder: " + system_text(errno)));
  bool first_file = true;
  auto extracted = extract_package(bytes, fresh, [&] {
    // The test stop point is reached once, after the first file is written.
    if (first_file) mover.reached(Step::extracting);
    first_file = false;
  });
  if (!extracted) return discard(st, extracted);
  if (auto r = carry_over(bundle_path, fresh, target.keep); !r) return discard(st, r);
  if (auto r = check_executable(fresh, target.executable); !r) return discard(st, r);
  mover.reached(Step::extracted);

  std::function<void()> cleaning = [&mover] { mover.reached(Step::cleaning); };
  // After a successful exchange the old bundle sits at fresh, inside the staging folder, and is
  // removed with it.
  int err = mover.exchange(fresh, bundle_path);
  if (err == 0) {
    mover.reached(Step::swapped);
    (void)::utimensat(AT_FDCWD, bundle_path.c_str(), nullptr, 0);
    remove_staging(st.dir, &cleaning);  // the old bundle
    return {};
  }
  // These codes mean the exchange is unsupported or not permitted here, so the install falls
  // through to renames; any other error stops it.
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP && err != EACCES && err != EPERM)
    return discard(
        st, common::make_error("Failed to move the new app into place: " + system_text(err)));

  // No exchange here: set the current bundle aside, then move the new one in.
  auto aside_dir = make_staging(kOldPrefix, bundle_path);
  if (!aside_dir) return discard(st, common::make_error(aside_dir.error()));
  const std::string aside = aside_dir.value().bundle();

  err = mover.rename(bundle_path, aside);
  // Each privileged move uses mv -T, which treats the destination as the exact name rather than a
  // folder to move into.
  if (err == EACCES || err == EPERM) {
    // The bundle's folder is not ours to change: each move is its own privileged step.
    auto mv = [](const std::string& from, const std::string& to) {
      return std::vector<std::string>{"/bin/mv", "-T", "--", from, to};
    };
    if (!mover.run_privileged(mv(bundle_path, aside))) {
      remove_staging(aside_dir.value().dir);
      return discard(st, common::make_error(kPrivilegedFailed));
    }
    mover.reached(Step::moved_aside);
    if (!mover.run_privileged(mv(fresh, bundle_path))) {
      // If the new bundle cannot go in, the old one is moved back. When that also fails, its
      // staging folder is kept with its journal for the next start.
      bool restored = mover.run_privileged(mv(aside, bundle_path)).ok();
      remove_staging(st.dir);
      if (restored) remove_staging(aside_dir.value().dir);
      return common::make_error(restored ? std::string(kPrivilegedFailed)
                                         : std::string(kPrivilegedFailed) +
                                               "; the previous version is kept in " + aside);
    }
    mover.reached(Step::moved_in);
    (void)::utimensat(AT_FDCWD, bundle_path.c_str(), nullptr, 0);
    remove_staging(st.dir);
    // When the set-aside folder cannot be removed as this user, a privileged rm -rf is tried and
    // its result ignored.
    if (!remove_staging(aside_dir.value().dir, &cleaning))
      (void)mover.run_privileged({"/bin/rm", "-rf", "--", aside_dir.value().dir});
    return {};
  }
  if (err != 0) {
    // A rename failure other than a permission one leaves the installed bundle in place; only the
    // staging folders go.
    remove_staging(aside_dir.value().dir);
    return discard(st,
                   common::make_error("Failed to move the current app aside: " + system_text(err)));
  }
  mover.reached(Step::moved_aside);

  err = mover.rename(fresh, bundle_path);
  if (err != 0) {
    // Puts the old bundle back at once when the new one cannot go in.
    int back = mover.rename(aside, bundle_path);
    remove_staging(st.dir);
    // Kept with its journal when it cannot be put back: the next start tries again.
    if (back != 0)
      return common::make_error("Failed to move the new app into place: " + system_text(err) +
                                "; the previous version is kept in " + aside);
    remove_staging(aside_dir.value().dir);
    return common::make_error("Failed to move the new app into place: " + system_text(err));
  }
  mover.reached(Step::moved_in);
  (void)::utimensat(AT_FDCWD, bundle_path.c_str(), nullptr, 0);
  // The new staging folder holds only its journal now. The set-aside bundle is removed last, with
  // the cleaning stop point after its first entry.
  remove_staging(st.dir);
  remove_staging(aside_dir.value().dir, &cleaning);
  return {};
}

}  // namespace updater
