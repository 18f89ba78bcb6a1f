// The libraries the program opens itself (dlopen) the first time it needs
// them, instead of linking them: the first frame does not wait for them, and
// a machine without one still plays. The Debian package must name their
// packages, since dpkg-shlibdeps sees only linked libraries:
// resources/package.cmake reads the package names from this list, and the
// package test checks the built package's dependencies against it.
#pragma once

#include <dlfcn.h>

#include <cstdio>

namespace caromi {

struct LazyLibrary {
  const char* file;     // the name dlopen is given: the library's soname
  const char* package;  // the Debian package that ships that file
  const char* without;  // what the program does without it, for the player
};

// resources/package.cmake takes the first two texts of each entry below.
inline constexpr LazyLibrary CURL_LIBRARY{
    "libcurl.so.4", "libcurl4", "sync, the seasons download, updates and the hello are off"};
inline constexpr LazyLibrary RSVG_LIBRARY{"librsvg-2.so.2", "librsvg2-2",
                                          "pictures drawn from SVG stay empty"};
// FFmpeg's libraries, for clips (view/ffmpeg_loader.cpp checks the versions).
inline constexpr LazyLibrary AVUTIL_LIBRARY{"libavutil.so.57", "libavutil57",
                                            "clips cannot be made"};
inline constexpr LazyLibrary AVCODEC_LIBRARY{"libavcodec.so.59", "libavcodec59",
                                             "clips cannot be made"};
inline constexpr LazyLibrary AVFORMAT_LIBRARY{"libavformat.so.59", "libavformat59",
                                              "clips cannot be made"};
inline constexpr LazyLibrary SWSCALE_LIBRARY{"libswscale.so.6", "libswscale6",
                                             "clips cannot be made"};
inline constexpr LazyLibrary LAZY_LIBRARIES[] = {
    CURL_LIBRARY, RSVG_LIBRARY, AVUTIL_LIBRARY, AVCODEC_LIBRARY, AVFORMAT_LIBRARY, SWSCALE_LIBRARY};

// dlopen of the library; when it cannot be opened, one line on standard error
// says so (call it once per library, as the loaders do) and the answer is null.
inline void* openLazyLibrary(const LazyLibrary& library) {
  void* handle = dlopen(library.file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    std::fprintf(stderr, "caromi: %s could not be loaded; %s (install the package %s). %s\n",
                 library.file, library.without, library.package, why ? why : "");
  }
  return handle;
}

}  // namespace caromi
