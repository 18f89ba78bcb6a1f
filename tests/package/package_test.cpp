// The libraries the program opens itself, against the machine's packages and
// the Debian package that CPack builds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "platform/lazy_libraries.h"

namespace caromi {
namespace {

namespace fs = std::filesystem;

// What a shell command prints on standard output, and whether it succeeded.
struct Ran {
  std::string out;
  // Stays false when the shell could not be started at all.
  bool ok = false;
};

Ran run(const std::string& command) {
  Ran r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
    r.out.append(buf.data(), n);
  // pclose gives the command's wait status, which is 0 only for a normal exit with code 0.
  r.ok = pclose(pipe) == 0;
  return r;
}

// The package names of a Depends field: "a (>= 1), b | c" gives a, b and c.
std::set<std::string> dependencyNames(const std::string& field) {
  std::set<std::string> names;
  std::string name;
  bool inVersion = false;
  // The added comma makes the last name end like the others, so it is stored without extra code
  // after the loop.
  for (char c : field + ",") {
    if (c == '(') inVersion = true;
    if (c == ')') inVersion = false;
    // In "a (>= 1), b" everything from "(" to ")" is skipped, so the comma that follows stores
    // plain "a". Newlines are skipped because command output ends with one.
    if (inVersion || c == ')' || c == ' ' || c == '\n') continue;
    if (c == ',' || c == '|') {
      // Cuts an architecture suffix, so "a:amd64" is stored as "a". Without a colon, find gives
      // npos and substr keeps the whole name.
      if (!name.empty()) names.insert(name.substr(0, name.find(':')));
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

TEST(LazyLibraries, AMissingLibrarySaysWhatIsOffAndWhichPackageBringsIt) {
  const LazyLibrary missing{"libcaromi-nowhere.so.7", "caromi-nowhere",
                            "nothing is missed in this test"};
  testing::internal::CaptureStderr();
  EXPECT_EQ(openLazyLibrary(missing), nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  // rfind with position 0 matches only at the start, so this fixes the beginning of the message
  // and leaves the rest free, apart from the single closing newline checked below.
  EXPECT_EQ(said.rfind("caromi: libcaromi-nowhere.so.7 could not be loaded; nothing is missed in "
                       "this test (install the package caromi-nowhere).",
                       0),
            0u)
      << said;
  EXPECT_EQ(said.back(), '\n');
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

  testing::internal::CaptureStderr();
  void* curl = openLazyLibrary(CURL_LIBRARY);
  EXPECT_NE(curl, nullptr);
  // A library that loads must not print anything.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  if (curl) dlclose(curl);
}

TEST(LazyLibraries, EachFileComesFromTheNamedPackage) {
  for (const LazyLibrary& lib : LAZY_LIBRARIES) {
    // dpkg -S answers "package:arch: /path" for each installed file of that name.
    const Ran owner = run(std::string("dpkg -S '*/") + lib.file + "' 2>/dev/null");
    ASSERT_TRUE(owner.ok) << lib.file << " is in no installed package";
    // Cutting at ": /" leaves the owner part of the first line. If several packages owned the
    // file, the set would hold more than the one expected name and the comparison would fail.
    EXPECT_EQ(dependencyNames(owner.out.substr(0, owner.out.find(": /"))),
              std::set<std::string>{lib.package})
        << owner.out;
  }
}

TEST(LazyLibraries, NoneIsLoadedWhenTheProgramStarts) {
  // ldd names every library the loader maps before main, linked directly or not.
  const Ran loaded = run(std::string("ldd '") + CAROMI_BINARY_DIR + "/program/caromi'");
  ASSERT_TRUE(loaded.ok) << loaded.out;
  ASSERT_NE(loaded.out.find("libSDL2"), std::string::npos) << loaded.out;
  for (const LazyLibrary& lib : LAZY_LIBRARIES)
    EXPECT_EQ(loaded.out.find(std::string(lib.file) + " =>"), std::string::npos)
        << lib.file << " is loaded at start:\n"
        << loaded.out;
}

TEST(DebianPackage, DependsOnEveryLibraryTheProgramOpensItself) {
  // The process id keeps test processes that run at the same time apart, and the removal clears
  // what an earlier process with the same id may have left.
  const fs::path out = fs::temp_directory_path() / ("caromi-deb-" + std::to_string(getpid()));
  fs::remove_all(out);
  // The settings come from the build tree, but -B puts the package into the temporary directory.
  // Errors are merged into the output so that a failed assertion can show them.
  const Ran made = run(std::string("cpack --config '") + CAROMI_BINARY_DIR +
                       "/CPackConfig.cmake' -G DEB -B '" + out.string() + "' 2>&1");
  ASSERT_TRUE(made.ok) << made.out;
  fs::path deb;
  // CPack also leaves its working files in this directory, so the package is picked by its
  // extension.
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << made.out;
  const Ran field = run("dpkg-deb --field '" + deb.string() + "' Depends");
  ASSERT_TRUE(field.ok);
  const std::set<std::string> depends = dependencyNames(field.out);
  for (const LazyLibrary& lib : LAZY_LIBRARIES)
    EXPECT_TRUE(depends.count(lib.package)) << lib.package << " missing from: " << field.out;
  // What dpkg-shlibdeps finds is still there beside them.
  EXPECT_TRUE(depends.count("libsdl2-2.0-0")) << field.out;
  fs::remove_all(out);
}

}  // namespace
}  // namespace caromi
