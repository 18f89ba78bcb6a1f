#include "host/updater_install.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <system_error>
#include <vector>

#include "host/updater_manifest.h"

#ifdef _WIN32
#include <shellapi.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace caromi {
namespace fs = std::filesystem;

namespace {

bool startsWith(std::string_view data, std::string_view magic) {
  return data.substr(0, magic.size()) == magic;
}

}  // namespace

#ifdef _WIN32

std::optional<InstallTarget> detectInstall(const fs::path&) {
  return InstallTarget{};
}

std::string installBlocker(const InstallTarget&) {
  return {};
}

bool confirmStarted(const InstallTarget&) noexcept {
  return true;
}

// Windows packages are installers: MSI or an NSIS executable, run passively;
// the installer closes this program and starts the new one.
InstallResult installPackage(std::string_view package, std::string_view version,
                             const InstallTarget&, bool start) noexcept try {
  const bool msi = startsWith(package, std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  const bool exe = startsWith(package, "MZ");
  if (!msi && !exe) return {false, "the package is not a Windows installer", {}};
  if (!parseSemVer(version)) return {false, "the update's version is not valid", {}};
  std::error_code ec;
  const fs::path file = fs::temp_directory_path(ec) /
                        ("caromi-" + std::string(version) + "-setup" + (msi ? ".msi" : ".exe"));
  if (ec) return {false, "no temporary folder: " + ec.message(), {}};
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(package.data(), static_cast<std::streamsize>(package.size()));
    if (!out) return {false, "could not write the installer", {}};
  }
  if (!start) return {true, {}, file};
  std::wstring program = msi ? L"msiexec.exe" : file.wstring();
  std::wstring args = msi ? L"/i \"" + file.wstring() + L"\" /passive" : L"/P /R";
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = program.c_str();
  info.lpParameters = args.c_str();
  info.nShow = SW_SHOW;
  if (!ShellExecuteExW(&info)) return {false, "could not run the installer", file};
  return {true, {}, file};
} catch (const std::exception& e) {
  return {false, std::string("could not install the update: ") + e.what(), {}};
}

#else

namespace {

constexpr int START_POLL_MS = 50;

struct Spawned {
  bool ok = false;
  int status = 0;
  std::string error;
  pid_t pid = 0;
};

struct SpawnOptions {
  bool detach = false;
  int stdinFd = -1;          // becomes the child's standard input when set
  bool quietStdout = false;  // the child's standard output goes to /dev/null
};

// Starts a program by argument list, never through a shell.
Spawned spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (options.detach) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdinFd, 0);
  if (options.quietStdout) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {false, 0, std::strerror(rc), 0};
  return {true, 0, {}, pid};
}

Spawned waitFor(Spawned s) {
  if (!s.ok) return s;
  int status = 0;
  while (waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
  }
  s.status = status;
  s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return s;
}

bool isProgram(const fs::path& p) {
  std::error_code ec;  // a symlink loop or a missing file is simply not a program
  return fs::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0;
}

bool writeAll(int fd, std::string_view data, bool socket) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = socket ? ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL)
                       : ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeFile(const fs::path& file, std::string_view data, mode_t mode) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool ok = writeAll(fd, data, false) && fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// Flushes a file or folder to disk; symbolic links are left to their folder.
bool syncPath(const fs::path& p, bool folder) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// Every file and folder of `tree`, then the tree itself.
bool syncTree(const fs::path& tree) {
  std::error_code ec;
  fs::recursive_directory_iterator it(tree, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) return false;
    if (fs::is_regular_file(st) && !syncPath(it->path(), false)) return false;
    if (fs::is_directory(st) && !syncPath(it->path(), true)) return false;
  }
  return !ec && syncPath(tree, true);
}

std::string uniqueSuffix() {
  if (sodium_init() < 0) return std::to_string(getpid());
  return std::to_string(getpid()) + "-" + std::to_string(randombytes_uniform(1000000000));
}

// Points <root>/<name> at `to` in one rename, and makes it durable.
std::string pointLink(const fs::path& root, const std::string& name, const fs::path& to) {
  std::error_code ec;
  const fs::path next = root / ("." + name + ".next-" + uniqueSuffix());
  fs::create_directory_symlink(to, next, ec);
  if (ec) return ec.message();
  if (std::rename(next.c_str(), (root / name).c_str()) != 0) {
    const std::string why = std::strerror(errno);
    fs::remove(next, ec);
    return why;
  }
  syncPath(root, true);
  return {};
}

// Unpacks the package's own bytes into `folder`: tar reads them from a
// socket, so nothing on disk can be swapped in between.
std::string unpack(std::string_view package, const fs::path& folder) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return std::string("could not unpack the package: ") + std::strerror(errno);
  Spawned tar = spawn({"tar", "-xzf", "-", "-C", folder.string(), "--no-same-owner"},
                      {.stdinFd = fds[1], .quietStdout = true});
  ::close(fds[1]);
  // A tar that stops reading early (a broken archive) ends the writing.
  if (tar.ok) writeAll(fds[0], package, true);
  ::shutdown(fds[0], SHUT_WR);
  ::close(fds[0]);
  tar = waitFor(tar);
  if (tar.ok) return {};
  return "could not unpack the package" + (tar.error.empty() ? "" : ": " + tar.error);
}

// Launches the new version and watches it for START_WATCH_MS: an exit with a
// failure in that time means it cannot start. The watch ends early once the
// new version has confirmed its start (the `previous` link is gone).
std::string startAndWatch(const InstallTarget& target) {
  Spawned s = spawn({(target.root / target.link / target.program).string()}, {.detach = true});
  if (!s.ok) return s.error;
  std::error_code ec;
  for (int waited = 0; waited < START_WATCH_MS; waited += START_POLL_MS) {
    int status = 0;
    pid_t done = waitpid(s.pid, &status, WNOHANG);
    if (done == s.pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      return WIFEXITED(status) ? "it exited with status " + std::to_string(WEXITSTATUS(status))
                               : "it was stopped by signal " + std::to_string(WTERMSIG(status));
    }
    if (!fs::is_symlink(target.root / target.previous, ec)) return {};
    usleep(START_POLL_MS * 1000);
  }
  return {};
}

// Replaces the running AppImage file in one rename.
InstallResult installAppImage(std::string_view package, const InstallTarget& target, bool start) {
  const fs::path temp = target.appImage.parent_path() /
                        ("." + target.appImage.filename().string() + ".update-" + uniqueSuffix());
  if (!writeFile(temp, package, 0755)) return {false, "could not write the new version", {}};
  std::error_code ec;
  fs::rename(temp, target.appImage, ec);
  if (ec) {
    fs::remove(temp, ec);
    return {false, "could not replace the program: " + ec.message(), {}};
  }
  syncPath(target.appImage.parent_path(), true);
  if (start) {
    Spawned s = spawn({target.appImage.string()}, {.detach = true});
    if (!s.ok) return {false, "installed, but could not start it: " + s.error, target.appImage};
  }
  return {true, {}, target.appImage};
}

InstallResult installTree(std::string_view package, std::string_view version,
                          const InstallTarget& target, bool start) {
  std::error_code ec;
  std::string folderTemplate =
      (target.root / ("caromi-" + std::string(version) + "-XXXXXX")).string();
  if (!mkdtemp(folderTemplate.data()))
    return {false, "could not create the new version's folder", {}};
  const fs::path folder = folderTemplate;
  auto fail = [&](std::string error) {
    fs::remove_all(folder, ec);
    return InstallResult{false, std::move(error), {}};
  };

  if (std::string error = unpack(package, folder); !error.empty()) return fail(error);

  // The tree may sit at the archive's top or inside one folder.
  fs::path linkTarget = folder.filename();
  if (!isProgram(folder / target.program)) {
    std::vector<fs::path> entries;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
      entries.push_back(it->path());
    if (ec || entries.size() != 1 || !isProgram(entries[0] / target.program))
      return fail("the package has no " + target.program.string());
    linkTarget /= entries[0].filename();
  }
  // The new tree is on disk before anything points at it.
  if (!syncTree(folder) || !syncPath(target.root, true))
    return fail("could not write the new version to disk");

  const fs::path link = target.root / target.link;
  const fs::path before = fs::read_symlink(link, ec);
  if (ec) return fail("could not read the current version: " + ec.message());
  if (std::string why = pointLink(target.root, target.previous, before); !why.empty())
    return fail("could not keep the current version: " + why);
  auto forgetPrevious = [&] { fs::remove(target.root / target.previous, ec); };
  if (std::string why = pointLink(target.root, target.link, linkTarget); !why.empty()) {
    forgetPrevious();
    return fail("could not switch to the new version: " + why);
  }
  if (start) {
    if (std::string why = startAndWatch(target); !why.empty()) {
      // Back to the version that ran before.
      pointLink(target.root, target.link, before);
      forgetPrevious();
      syncPath(target.root, true);
      return fail("the new version could not start: " + why);
    }
  }
  return {true, {}, folder};
}

}  // namespace

std::optional<InstallTarget> detectInstall(const fs::path& exe) {
  if (const char* image = std::getenv("APPIMAGE");
      image && *image && fs::path(image).is_absolute()) {
    InstallTarget t;
    t.appImage = image;
    return t;
  }
  // Walk up from the real program until a folder holds a `current` link to
  // a folder the program lies in. An update's link may point one level into
  // its version folder (<root>/caromi-0.3.1-x/caromi-0.3.1, when the
  // package's tree sits inside one folder).
  std::error_code ec;
  const fs::path program = fs::canonical(exe, ec);
  if (ec) return std::nullopt;
  for (fs::path dir = program.parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
    const fs::path link = dir / "current";
    if (!fs::is_symlink(link, ec)) continue;
    const fs::path tree = fs::canonical(link, ec);
    if (ec) continue;
    const fs::path relative = program.lexically_relative(tree);
    if (relative.empty() || *relative.begin() == "..") continue;
    InstallTarget t;
    t.root = dir;
    t.program = relative;
    return t;
  }
  return std::nullopt;
}

std::string installBlocker(const InstallTarget& target) {
  const fs::path folder = !target.appImage.empty() ? target.appImage.parent_path() : target.root;
  if (folder.empty()) return "this installation cannot update itself";
  if (access(folder.c_str(), W_OK) != 0)
    return "the install folder " + folder.string() + " is read-only";
  return {};
}

bool confirmStarted(const InstallTarget& target) noexcept try {
  if (target.root.empty()) return true;
  std::error_code ec;
  const fs::path previous = target.root / target.previous;
  if (!fs::is_symlink(previous, ec)) return true;
  const fs::path old = fs::read_symlink(previous, ec);
  if (ec) return false;
  // Only a version folder beside `current`, never the current one itself.
  const fs::path oldFolder = target.root / *old.begin();
  const fs::path now = fs::read_symlink(target.root / target.link, ec);
  const bool current = !ec && !now.empty() && *now.begin() == *old.begin();
  if (!current && old.is_relative() && *old.begin() != ".." && *old.begin() != ".")
    fs::remove_all(oldFolder, ec);
  if (ec) return false;
  fs::remove(previous, ec);
  syncPath(target.root, true);
  return !ec;
} catch (...) {
  return false;
}

InstallResult installPackage(std::string_view package, std::string_view version,
                             const InstallTarget& target, bool start) noexcept try {
  // The version names a folder: only a well-formed one may.
  if (!parseSemVer(version)) return {false, "the update's version is not valid", {}};
  const bool gzip = startsWith(package, "\x1f\x8b");
  const bool appImage = startsWith(package,
                                   "\x7f"
                                   "ELF") &&
                        package.size() > 10 &&
                        package.substr(8, 3) == std::string_view("AI\x02", 3);
  if (!target.appImage.empty()) {
    if (!appImage) return {false, "the package is not an AppImage", {}};
    return installAppImage(package, target, start);
  }
  if (!gzip) return {false, "the package is not a .tar.gz archive", {}};
  if (target.root.empty()) return {false, "this installation cannot update itself", {}};
  return installTree(package, version, target, start);
} catch (const std::exception& e) {
  return {false, std::string("could not install the update: ") + e.what(), {}};
} catch (...) {
  return {false, "could not install the update", {}};
}

#endif

}  // namespace caromi
