#pragma once
// The platform this build asks updates for, and the keys that name platforms in a manifest and
// in a release's application marker.
//
// A build for another system or processor must never be offered this one's archive, so both come
// from the compiler: "linux" on Linux, "darwin" on macOS; the processor as kArchitecture says.
// A key is the operating system "-" the architecture, optionally "-" a bundle kind:
//
//   build_platform_key()       // "linux-x86_64": an unpacked build's release
//   build_platform_key("deb")  // "linux-x86_64-deb": the Debian package's

#include <string>
#include <string_view>

namespace morvella::update {

#if defined(__APPLE__)
inline constexpr std::string_view kOperatingSystem = "darwin";
#elif defined(__linux__)
inline constexpr std::string_view kOperatingSystem = "linux";
#else
#error "updates are published for Linux and macOS builds only"
#endif

#if defined(__x86_64__)
inline constexpr std::string_view kArchitecture = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kArchitecture = "aarch64";
#elif defined(__i386__)
inline constexpr std::string_view kArchitecture = "i686";
#elif defined(__arm__)
inline constexpr std::string_view kArchitecture = "armv7";
#else
// Never offered an archive for a processor it was not built for.
inline constexpr std::string_view kArchitecture = "unknown";
#endif

// This build's key, with `bundle_kind` appended when it is not empty.
std::string build_platform_key(std::string_view bundle_kind = {});

// Whether `key` has the form of a platform key: two or three parts joined by "-", each of
// lower-case ASCII letters, digits and "_".
bool is_platform_key(std::string_view key);

}  // namespace morvella::update
