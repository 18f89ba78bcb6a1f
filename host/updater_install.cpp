#include "host/updater_install.h"

#include <cstdlib>
#include <cstring>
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

// Windows packages are installers: MSI or an NSIS executable, run passively;
// the installer closes this program and starts the new one.
InstallResult installPackage(std::string_view package, std::string_view version,
                             const InstallTarget&, bool start) {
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
}

#else

namespace {

struct Spawned {
  bool ok = false;
  int status = 0;
  std::string error;
};

// Runs a program by argument list, never through a shell.
Spawned spawn(const std::vector<std::string>& argv, bool wait, bool detach) {
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (detach) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {false, 0, std::strerror(rc)};
  if (!wait) return {true, 0, {}};
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, status, {}};
}

bool isProgram(const fs::path& p) {
  return fs::is_regular_file(p) && access(p.c_str(), X_OK) == 0;
}

bool writeFile(const fs::path& file, std::string_view data, mode_t mode) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == data.size() && fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

std::string uniqueSuffix() {
  if (sodium_init() < 0) return std::to_string(getpid());
  return std::to_string(getpid()) + "-" + std::to_string(randombytes_uniform(1000000000));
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
  if (start) {
    Spawned s = spawn({target.appImage.string()}, false, true);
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

  const fs::path archive = target.root / (".caromi-update-" + uniqueSuffix() + ".tar.gz");
  if (!writeFile(archive, package, 0600)) return fail("could not write the package");
  Spawned tar = spawn({"tar", "-xzf", archive.string(), "-C", folder.string(), "--no-same-owner"},
                      true, false);
  fs::remove(archive, ec);
  if (!tar.ok)
    return fail("could not unpack the package" + (tar.error.empty() ? "" : ": " + tar.error));

  // The tree may sit at the archive's top or inside one folder.
  fs::path linkTarget = folder.filename();
  if (!isProgram(folder / target.program)) {
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(folder, ec))
      entries.push_back(e.path());
    if (entries.size() != 1 || !isProgram(entries[0] / target.program))
      return fail("the package has no " + target.program.string());
    linkTarget /= entries[0].filename();
  }

  // A fresh link renamed over the old one switches in a single step.
  const fs::path link = target.root / target.link;
  const fs::path next = target.root / ("." + target.link + ".next-" + uniqueSuffix());
  fs::create_directory_symlink(linkTarget, next, ec);
  if (ec) return fail("could not switch to the new version: " + ec.message());
  if (std::rename(next.c_str(), link.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    fs::remove(next, ec);
    return fail("could not switch to the new version: " + why);
  }
  if (start) {
    Spawned s = spawn({(link / target.program).string()}, false, true);
    if (!s.ok) return {false, "installed, but could not start it: " + s.error, folder};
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
  // Walk up from the real program until a folder is what <parent>/current
  // points at.
  std::error_code ec;
  const fs::path program = fs::canonical(exe, ec);
  if (ec) return std::nullopt;
  fs::path relative = program.filename();
  for (fs::path dir = program.parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
    const fs::path link = dir.parent_path() / "current";
    if (fs::is_symlink(link, ec) && fs::canonical(link, ec) == dir && !ec) {
      InstallTarget t;
      t.root = dir.parent_path();
      t.program = relative;
      return t;
    }
    relative = dir.filename() / relative;
  }
  return std::nullopt;
}

InstallResult installPackage(std::string_view package, std::string_view version,
                             const InstallTarget& target, bool start) {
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
}

#endif

}  // namespace caromi
