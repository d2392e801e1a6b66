#ifndef TOLMARA_BUILDKEY_H
#define TOLMARA_BUILDKEY_H

// The build key that a plug-in's verification record must carry to be loaded by this
// host: processor architecture, operating system, compiler and its major version.
// A plug-in compiled with another compiler, or for another platform, is refused.
// Both the plug-in (at its compile time) and the loader take it from here.

#define TOLMARA_STRINGIFY_(x) #x
#define TOLMARA_STRINGIFY(x) TOLMARA_STRINGIFY_(x)

#if defined(__x86_64__)
#define TOLMARA_BUILD_ARCH "x86_64"
#elif defined(__aarch64__)
#define TOLMARA_BUILD_ARCH "arm64"
#elif defined(__i386__)
#define TOLMARA_BUILD_ARCH "i386"
#else
#define TOLMARA_BUILD_ARCH "unknown-arch"
#endif

#if defined(__linux__)
#define TOLMARA_BUILD_OS "linux"
#elif defined(__APPLE__)
#define TOLMARA_BUILD_OS "macos"
#elif defined(_WIN32)
#define TOLMARA_BUILD_OS "windows"
#else
#define TOLMARA_BUILD_OS "unknown-os"
#endif

#if defined(__clang__)
#define TOLMARA_BUILD_COMPILER "clang-" TOLMARA_STRINGIFY(__clang_major__)
#elif defined(__GNUC__)
#define TOLMARA_BUILD_COMPILER "g++-" TOLMARA_STRINGIFY(__GNUC__)
#else
#define TOLMARA_BUILD_COMPILER "unknown-compiler"
#endif

#define TOLMARA_BUILD_KEY TOLMARA_BUILD_ARCH " " TOLMARA_BUILD_OS " " TOLMARA_BUILD_COMPILER

// The plug-in interface version this host speaks; a plug-in's record must name a
// version with the same major number and not newer than this.
#define TOLMARA_PLUGIN_API_VERSION "4.8.0"

#endif
