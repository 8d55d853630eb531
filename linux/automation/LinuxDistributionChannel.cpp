/*
 * Works out which package channel the running program was installed from. A channel file beside
 * the program's bin folder is consulted first, then the APPIMAGE variable, and deb is the answer
 * when neither decides. The overload of current without arguments gathers the process's own
 * values, while resolve holds the precedence and touches neither files nor environment.
 */
#include "linux/automation/LinuxDistributionChannel.hpp"

#include "linux/base/RunningProgram.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"

namespace quorvel {

std::string_view LinuxDistributionChannel::rawValue() const {
    switch (value_) {
        case apt:
            return "apt";
        case appimage:
            return "appimage";
        case deb:
            break;
    }
    // Stands after the switch so that the function returns a text on every path.
    return "deb";
}

std::optional<LinuxDistributionChannel> LinuxDistributionChannel::fromRawValue(
    std::string_view text) {
    // Searches through rawValue, so reading and writing share one set of names. The match is
    // exact: "APT" gives nothing.
    for (Case value : {deb, apt, appimage}) {
        if (LinuxDistributionChannel(value).rawValue() == text) {
            return LinuxDistributionChannel(value);
        }
    }
    return std::nullopt;
}

LinuxDistributionChannel LinuxDistributionChannel::current() {
    return current(processEnvironment(), RunningProgram::executablePath());
}

LinuxDistributionChannel LinuxDistributionChannel::current(const Environment& environment,
                                                           const std::string& executablePath) {
    std::optional<std::string> text;
    if (std::optional<std::string> path = channelFilePath(executablePath)) {
        text = privatefiles::read(*path, 4096);
        // Text that is not valid UTF-8 is treated as if the file were absent, leaving the decision
        // to APPIMAGE.
        if (text && !text::isValidUtf8(*text)) {
            text.reset();
        }
    }
    std::optional<std::string> appImage;
    if (auto it = environment.find("APPIMAGE"); it != environment.end()) {
        appImage = it->second;
    }
    return resolve(text, appImage);
}

std::optional<std::string> LinuxDistributionChannel::channelFilePath(
    const std::string& executablePath) {
    if (executablePath.empty()) {
        return std::nullopt;
    }
    // The path is standardized before its parent is taken, so that the folder name compared below
    // is the real one. For example, /opt/quorvel/bin/app leads to
    // /opt/quorvel/distribution-channel, while a program outside a bin folder has no channel file.
    std::string folder = paths::parent(paths::standardize(executablePath));
    if (paths::lastComponent(folder) != "bin") {
        return std::nullopt;
    }
    return paths::join(paths::parent(folder), "distribution-channel");
}

LinuxDistributionChannel LinuxDistributionChannel::resolve(
    const std::optional<std::string>& channelFileText,
    const std::optional<std::string>& appImageEnvironment) {
    // A recognised name here wins even when APPIMAGE is set. Unknown or blank text is no error and
    // falls through to the next test.
    if (channelFileText) {
        if (auto channel = fromRawValue(text::trim(*channelFileText))) {
            return *channel;
        }
    }
    // A variable that is set but blank does not count as an AppImage.
    if (appImageEnvironment && !text::trim(*appImageEnvironment).empty()) {
        return appimage;
    }
    return deb;
}

}  // namespace quorvel
