#include "updater/install.h"

#include <filesystem>

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

extern char** environ;

namespace updater {
namespace {

const char kPrivilegedFailed[] = "Failed to move the new app into place";

std::string system_text(int err) { return std::strerror(err); }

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

std::string join(const Path& p, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < p.size(); ++i) {
    if (i) out.push_back('/');
    out += p[i];
  }
  return out;
}
std::string join(const Path& p) { return join(p, p.size()); }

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
    if (c == "..") return refuse(name, "\"..\" components are not allowed");
    if (first) {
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
  Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current.ok()) return common::make_error(system_text(errno));
  for (size_t i = 0; i < count; ++i) {
    const char* c = path[i].c_str();
    int fd = ::openat(current.get(), c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (::mkdirat(current.get(), c, 0755) != 0 && errno != EEXIST)
        return common::make_error("Failed to create " + join(path, i + 1) + ": " +
                                  system_text(errno));
      fd = ::openat(current.get(), c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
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
  if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (S_ISDIR(st.st_mode)) return refuse(name, "a folder of that name exists");
  if (::unlinkat(dir, leaf.c_str(), 0) != 0)
    return common::make_error("Failed to replace " + name + ": " + system_text(errno));
  return {};
}

// A link's target, read from the link's own folder, must stay below the extraction folder.
bool lexically_inside(size_t parent_depth, const std::string& target) {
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
      if (stack.empty()) return false;
      stack.pop_back();
      continue;
    }
    stack.push_back(c);
    struct stat st;
    if (::fstatat(root, join(stack).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISLNK(st.st_mode)) continue;
    if (++hops > 40) return false;
    char buf[PATH_MAX];
    ssize_t n = ::readlinkat(root, join(stack).c_str(), buf, sizeof buf);
    if (n < 0) return false;
    auto more = split(std::string_view(buf, static_cast<size_t>(n)));
    if (!more.empty() && more[0].empty()) return false;
    stack.pop_back();
    for (auto it = more.rbegin(); it != more.rend(); ++it) pending.push_back(*it);
  }
  return true;
}

common::Result<void> write_file(archive* a, archive_entry* entry, int dir, const std::string& leaf,
                                mode_t mode, const std::string& name) {
  Fd out(::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.ok()) return common::make_error("Failed to create " + name + ": " + system_text(errno));
  const void* buf;
  size_t size;
  la_int64_t offset;
  la_int64_t end = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
  for (;;) {
    int r = archive_read_data_block(a, &buf, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return common::make_error(archive_error_string(a));
    const char* p = static_cast<const char*>(buf);
    size_t left = size;
    off_t at = static_cast<off_t>(offset);
    while (left > 0) {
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
  if (::ftruncate(out.get(), static_cast<off_t>(end)) != 0 || ::fchmod(out.get(), mode & 0777) != 0)
    return common::make_error("Failed to write " + name + ": " + system_text(errno));
  return {};
}

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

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
  return t && *t ? t : "/tmp";
}

common::Result<std::string> make_temp_dir(const char* prefix) {
  std::string tmpl = temp_root() + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(tmpl.data()))
    return common::make_error("Failed to create a temporary folder: " + system_text(errno));
  return tmpl;
}

std::string base_name(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool remove_below(int dir) {
  ::fchmod(dir, 0700);  // a read-only folder of ours must still be emptied
  int fd = ::dup(dir);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const auto& n : names) {
    struct stat st;
    if (::fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Fd sub(::openat(dir, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.ok()) ok = remove_below(sub.get()) && ok;
      if (::unlinkat(dir, n.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (::unlinkat(dir, n.c_str(), 0) != 0) {
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int Mover::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

common::Result<void> Mover::run_privileged(const std::vector<std::string>& argv) {
  std::vector<std::string> args{"pkexec"};
  args.insert(args.end(), argv.begin(), argv.end());
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid;
  int rc = ::posix_spawnp(&pid, "pkexec", nullptr, nullptr, cargs.data(), environ);
  if (rc != 0) return common::make_error("Failed to start pkexec: " + system_text(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return common::make_error("Failed to wait for pkexec: " + system_text(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return common::make_error("pkexec " + argv.front() + " did not succeed");
  return {};
}

bool remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  bool ok = dir.ok() && remove_below(dir.get());
  dir.reset();
  return ::rmdir(path.c_str()) == 0 && ok;
}

common::Result<void> extract_package(std::string_view bytes, const std::string& dir) {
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

    if (archive_entry_hardlink(entry)) return refuse(name, "hard links are not allowed");
    if (path.empty()) {
      if (type != AE_IFDIR) return refuse(name, "the top entry must be a folder");
      root_mode = mode;
      continue;
    }
    if (type != AE_IFDIR && type != AE_IFREG && type != AE_IFLNK)
      return refuse(name, kind_of(type));

    auto parent = open_dir(root.get(), path, path.size() - 1, name);
    if (!parent) return common::make_error(parent.error());
    int pfd = parent.value().get();
    const std::string& leaf = path.back();

    if (type == AE_IFDIR) {
      auto d = open_dir(pfd, Path{leaf}, 1, name);
      if (!d) return common::make_error(d.error());
      dir_modes.emplace_back(path, mode);
    } else if (type == AE_IFREG) {
      if (auto c = clear_place(pfd, leaf, name); !c) return c;
      if (auto w = write_file(a.get(), entry, pfd, leaf, mode, name); !w) return w;
    } else {
      const char* target = archive_entry_symlink(entry);
      if (!target || !lexically_inside(path.size() - 1, target))
        return refuse(name, "the link leads outside the package");
      if (auto c = clear_place(pfd, leaf, name); !c) return c;
      if (::symlinkat(target, pfd, leaf.c_str()) != 0)
        return common::make_error("Failed to create " + name + ": " + system_text(errno));
      links.push_back(path);
    }
  }
  if (!checked_filter && archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP)
    return common::make_error("The update package is not a gzip-compressed tar archive");

  for (const auto& link : links)
    if (!resolves_inside(root.get(), link))
      return refuse(join(link), "the link leads outside the package");

  // Deepest first, so a read-only folder does not block the ones below it.
  std::stable_sort(dir_modes.begin(), dir_modes.end(),
                   [](const auto& x, const auto& y) { return x.first.size() > y.first.size(); });
  for (const auto& [path, mode] : dir_modes) {
    auto d = open_dir(root.get(), path, path.size(), join(path));
    if (!d) return common::make_error(d.error());
    if (::fchmod(d.value().get(), mode & 0777) != 0)
      return common::make_error("Failed to set the mode of " + join(path) + ": " +
                                system_text(errno));
  }
  if (::fchmod(root.get(), root_mode & 0777) != 0)
    return common::make_error("Failed to set the mode of the new bundle: " + system_text(errno));
  return {};
}

namespace {

// Copies the regular files of bundle/<folder> that the new bundle lacks; links are not followed.
common::Result<void> carry_over(const std::string& bundle, const std::string& fresh,
                                const std::vector<std::string>& keep) {
  namespace fs = std::filesystem;
  for (const auto& folder : keep) {
    fs::path from = fs::path(bundle) / folder;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(from, ec))) continue;
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      fs::path to = fs::path(fresh) / folder / fs::relative(it->path(), from, ec);
      if (fs::exists(fs::symlink_status(to, ec))) continue;
      fs::create_directories(to.parent_path(), ec);
      if (!ec) fs::copy_file(it->path(), to, fs::copy_options::none, ec);
      if (ec) return common::make_error("Failed to keep " + it->path().string() + ": " + ec.message());
    }
    if (ec) return common::make_error("Failed to keep " + from.string() + ": " + ec.message());
  }
  return {};
}

}  // namespace

common::Result<void> install(std::string_view bytes, const std::string& bundle_path, Mover& mover,
                             const std::vector<std::string>& keep) {
  auto extract_dir = make_temp_dir("updater-new-");
  if (!extract_dir) return common::make_error(extract_dir.error());
  const std::string& fresh = extract_dir.value();
  if (auto r = extract_package(bytes, fresh); !r) {
    remove_tree(fresh);
    return r;
  }
  if (auto r = carry_over(bundle_path, fresh, keep); !r) {
    remove_tree(fresh);
    return r;
  }
  auto aside_dir = make_temp_dir("updater-old-");
  if (!aside_dir) {
    remove_tree(fresh);
    return common::make_error(aside_dir.error());
  }
  const std::string aside = aside_dir.value() + "/" + base_name(bundle_path);

  int err = mover.rename(bundle_path, aside);
  if (err == EACCES || err == EPERM) {
    // The bundle's folder is not ours to change: each move is its own privileged step.
    auto mv = [](const std::string& from, const std::string& to) {
      return std::vector<std::string>{"/bin/mv", "-T", "--", from, to};
    };
    if (!mover.run_privileged(mv(bundle_path, aside))) {
      remove_tree(fresh);
      remove_tree(aside_dir.value());
      return common::make_error(kPrivilegedFailed);
    }
    if (!mover.run_privileged(mv(fresh, bundle_path))) {
      bool restored = mover.run_privileged(mv(aside, bundle_path)).ok();
      remove_tree(fresh);
      if (restored) remove_tree(aside_dir.value());
      return common::make_error(restored ? std::string(kPrivilegedFailed)
                                         : std::string(kPrivilegedFailed) +
                                               "; the previous version is kept in " + aside);
    }
    (void)::utimensat(AT_FDCWD, bundle_path.c_str(), nullptr, 0);
    if (!remove_tree(aside_dir.value()))
      (void)mover.run_privileged({"/bin/rm", "-rf", "--", aside_dir.value()});
    return {};
  }
  if (err != 0) {
    remove_tree(fresh);
    remove_tree(aside_dir.value());
    return common::make_error("Failed to move the current app aside: " + system_text(err));
  }

  err = mover.rename(fresh, bundle_path);
  if (err != 0) {
    int back = mover.rename(aside, bundle_path);
    remove_tree(fresh);
    if (back != 0)
      return common::make_error("Failed to move the new app into place: " + system_text(err) +
                                "; the previous version is kept in " + aside);
    remove_tree(aside_dir.value());
    return common::make_error("Failed to move the new app into place: " + system_text(err));
  }
  (void)::utimensat(AT_FDCWD, bundle_path.c_str(), nullptr, 0);
  remove_tree(aside_dir.value());
  return {};
}

}  // namespace updater
