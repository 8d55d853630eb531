#pragma once

#include <optional>
#include <string>

#include "core/BuildSettings.hpp"
#include "platform/Http.hpp"

namespace quorvel {

// Who is calling when the programs talk to our service: the version, the
// distribution and the User-Agent built from them. Computed afresh on every
// read.
struct LinuxClientIdentity {
    static constexpr const char* kBuiltInVersion = build::kVersion;
    static constexpr const char* kReleaseFile = "/etc/os-release";

    // QUORVEL_VERSION trimmed, or the built-in version when unset or blank.
    static std::string version();
    // NAME of the release file when not empty; else ID with its first
    // character upper-cased; else "Ubuntu".
    static std::string distribution();
    static std::string distribution(const std::string& releaseFile);
    // "Quorvel/<version> (Linux; <distribution>; amd64)".
    static std::string userAgent();

    // Sets the request's User-Agent header (replacing one already there).
    static void apply(http::Request& request);
    // A GET request of url with apply done; the caller sets the rest.
    static http::Request request(const std::string& url);

    // The value of key in a KEY=value release file: the first line whose text
    // before its first "=" is key exactly, trimmed, one pair of enclosing
    // double quotes removed. Nothing when the file or the key is missing.
    static std::optional<std::string> osRelease(const std::string& key,
                                                const std::string& releaseFile = kReleaseFile);
};

}  // namespace quorvel
