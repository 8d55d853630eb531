#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Environment.hpp"

namespace quorvel {

// How this installation was delivered: a Debian package installed by hand
// (deb, the default), an APT repository (apt) or an AppImage (appimage).
class LinuxDistributionChannel {
public:
    enum Case { deb, apt, appimage };

    constexpr LinuxDistributionChannel(Case value) : value_(value) {}
    constexpr Case value() const { return value_; }

    // "deb", "apt" or "appimage".
    std::string_view rawValue() const;
    // Exactly one of the raw values (case-sensitive), else nothing.
    static std::optional<LinuxDistributionChannel> fromRawValue(std::string_view text);

    // The channel of the running program: its file from /proc/self/exe and the
    // process environment.
    static LinuxDistributionChannel current();
    // The channel file of executablePath (see channelFilePath) read as UTF-8,
    // resolved with APPIMAGE of environment.
    static LinuxDistributionChannel current(const Environment& environment,
                                            const std::string& executablePath);

    // "distribution-channel" in the parent of the folder holding the
    // executable, when that folder is named exactly "bin"; else nothing.
    static std::optional<std::string> channelFilePath(const std::string& executablePath);

    // A file naming a channel (white space around it ignored) wins; else a
    // non-blank APPIMAGE makes appimage; else deb.
    static LinuxDistributionChannel resolve(const std::optional<std::string>& channelFileText,
                                            const std::optional<std::string>& appImageEnvironment);

    friend constexpr bool operator==(LinuxDistributionChannel a, LinuxDistributionChannel b) {
        return a.value_ == b.value_;
    }

private:
    Case value_;
};

}  // namespace quorvel
