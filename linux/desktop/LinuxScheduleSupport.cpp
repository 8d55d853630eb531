#include "linux/desktop/LinuxScheduleSupport.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "linux/automation/LinuxStateFiles.hpp"
#include "linux/desktop/LinuxDesktopProcess.hpp"
#include "linux/desktop/LinuxDesktopTools.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"
#include "platform/Xdg.hpp"

namespace quorvel {

namespace {

using ScheduleError = LinuxScheduleSupport::ScheduleError;

constexpr const char* kRangeError = "Invalid scan interval or notification threshold.";
constexpr const char* kNoTimers = "This desktop session does not have systemd user timers.";
constexpr const char* kNoServices = "This desktop session does not have systemd user services.";
constexpr const char* kForeignScanUnit =
    "An existing systemd unit uses the Quorvel name. It was not changed.";
constexpr const char* kForeignSmartUnit =
    "An existing service uses the Quorvel Smart Triggers name. It was not changed.";
constexpr const char* kScanNotInstalled =
    "Install Quorvel with cmake --install before enabling background scans.";
constexpr const char* kSmartNotInstalled =
    "Install Quorvel with cmake --install before enabling Smart Triggers.";
constexpr const char* kNotActive =
    "Smart Triggers watcher did not stay active. Check the user service log.";
constexpr const char* kSystemctlFailed = "systemctl failed while changing the scan schedule.";

std::string unitPath(const char* name) {
    return paths::join(LinuxScheduleSupport::unitDirectory(), name);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The file can be read as UTF-8 text that begins with the marker line.
bool isOurs(const std::string& path) {
    std::optional<std::string> text = privatefiles::read(path, 1 << 20);
    return text && text::isValidUtf8(*text) &&
           text->starts_with(std::string(LinuxScheduleSupport::kOwnershipMarker) + "\n");
}

void writeUnit(const char* name, const std::string& text) {
    LinuxStateFiles::createFolders(LinuxScheduleSupport::unitDirectory());
    privatefiles::writeAtomically(unitPath(name), text);
}

// Removes the file when it is ours; true when it removed it.
bool removeIfOurs(const char* name) {
    const std::string path = unitPath(name);
    if (!isOurs(path)) {
        return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw std::system_error(errno, std::generic_category(), "cannot remove " + path);
    }
    return true;
}

// Every line ends with a line feed.
std::string unitText(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out;
}

// systemd expands "%" specifiers in every unit setting.
std::string withoutSpecifiers(const std::string& value) {
    std::string out;
    for (char c : value) {
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

// The program of an ExecStart= line: quoted when it holds a space. systemd
// takes the program's own path literally ("$" is expanded only in the
// arguments) and cannot run one with quotes, backslashes or control
// characters, which the build refuses for the install folder.
std::string execProgram(const std::string& path) {
    const std::string escaped = withoutSpecifiers(path);
    return path.find(' ') == std::string::npos ? escaped : "\"" + escaped + "\"";
}

bool saysUnitIsUnknown(const ScheduleError& error) {
    return error.message().find("does not exist") != std::string::npos;
}

// Stops and disables unit, then removes our files and reloads. The disable
// step is skipped when none of our files is there, and a unit the service
// manager does not know counts as disabled; when then nothing was removed
// either, a reload that fails changes nothing and is not an error.
void switchOff(const char* unit, const std::vector<const char*>& files) {
    bool anyFile = false;
    for (const char* file : files) {
        anyFile = anyFile || exists(unitPath(file));
    }
    bool managerReached = false;
    if (anyFile) {
        try {
            LinuxScheduleSupport::systemctl({"disable", "--now", unit});
            managerReached = true;
        } catch (const ScheduleError& error) {
            if (!saysUnitIsUnknown(error)) {
                throw;
            }
        }
    }
    bool removed = false;
    for (const char* file : files) {
        removed = removeIfOurs(file) || removed;
    }
    try {
        LinuxScheduleSupport::systemctl({"daemon-reload"});
    } catch (const ScheduleError&) {
        if (removed || managerReached) {
            throw;
        }
    }
}

// Runs the steps of an enable; when one fails, takes back what they wrote
// before the failure goes on: a unit file that was not there is removed (the
// unit disabled first, when it was new), an earlier one of ours gets its
// text back, and the service manager reloads. Each undo step is best effort.
template <class Steps>
void enableOrUndo(const char* unit, const std::vector<const char*>& files, Steps steps) {
    std::vector<std::optional<std::string>> before;
    bool unitWasThere = false;
    for (const char* file : files) {
        const std::string path = unitPath(file);
        before.push_back(isOurs(path) ? privatefiles::read(path, 1 << 20) : std::nullopt);
        if (std::string_view(file) == unit) {
            unitWasThere = before.back().has_value();
        }
    }
    try {
        steps();
    } catch (...) {
        if (!unitWasThere) {
            try {
                LinuxScheduleSupport::systemctl({"disable", "--now", unit});
            } catch (const std::exception&) {
            }
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            try {
                if (before[i]) {
                    writeUnit(files[i], *before[i]);
                } else {
                    removeIfOurs(files[i]);
                }
            } catch (const std::exception&) {
            }
        }
        try {
            LinuxScheduleSupport::systemctl({"daemon-reload"});
        } catch (const std::exception&) {
        }
        throw;
    }
}

}  // namespace

std::string LinuxScheduleSupport::unitDirectory() {
    return paths::join(xdg::configHome(paths::homeFolder()), "systemd/user");
}

std::string LinuxScheduleSupport::scanServiceText(std::int64_t thresholdGB) {
    const std::string script = LinuxDesktopTools::current().scanScript;
    return unitText({
        kOwnershipMarker,
        "[Unit]",
        "Description=Quorvel Linux background scan and optional Safe Auto Clean",
        "ConditionPathExists=" + withoutSpecifiers(script),
        "",
        "[Service]",
        "Type=oneshot",
        "ExecStart=" + execProgram(script) + " --background-cycle " + std::to_string(thresholdGB),
        "TimeoutStartSec=5min",
        "Nice=10",
    });
}

std::string LinuxScheduleSupport::scanTimerText(std::int64_t intervalMinutes) {
    return unitText({
        kOwnershipMarker,
        "[Unit]",
        "Description=Schedule Quorvel Linux background scans",
        "",
        "[Timer]",
        "OnStartupSec=5min",
        "OnUnitInactiveSec=" + std::to_string(intervalMinutes) + "min",
        "AccuracySec=1min",
        std::string("Unit=") + kScanService,
        "",
        "[Install]",
        "WantedBy=timers.target",
    });
}

std::string LinuxScheduleSupport::smartTriggersServiceText() {
    const std::string script = LinuxDesktopTools::current().scanScript;
    return unitText({
        kOwnershipMarker,
        "[Unit]",
        "Description=Quorvel Linux Safe cache cleaning after developer apps quit",
        "ConditionPathExists=" + withoutSpecifiers(script),
        "",
        "[Service]",
        "Type=simple",
        "ExecStart=" + execProgram(script) + " --watch-app-quits",
        "Restart=on-failure",
        "RestartSec=5s",
        "Nice=10",
        "",
        "[Install]",
        "WantedBy=default.target",
    });
}

std::string LinuxScheduleSupport::systemctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"--user"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const std::string executable = LinuxDesktopTools::current().systemctl;
    LinuxDesktopProcess::Captured result =
        LinuxDesktopProcess::capture(executable, all, kSystemctlTimeoutSeconds);
    if (result.timedOut) {
        throw ScheduleError(
            fmt::format("{} timed out after {} seconds.", executable, kSystemctlTimeoutSeconds));
    }
    if (result.status != 0) {
        std::string message = text::trim(result.err);
        throw ScheduleError(message.empty() ? kSystemctlFailed : message);
    }
    return result.out;
}

void LinuxScheduleSupport::setEnabled(bool enabled, std::int64_t intervalMinutes,
                                      std::int64_t thresholdGB) {
    // Switching off does not use the interval, so a stored value no button
    // offers cannot keep the timer on.
    bool validInterval = intervalMinutes == 5 || intervalMinutes == 15 || intervalMinutes == 60;
    if ((enabled && !validInterval) || thresholdGB < 0 || thresholdGB > 1000) {
        throw ScheduleError(kRangeError);
    }
    const LinuxDesktopTools tools = LinuxDesktopTools::current();
    if (!paths::isExecutableFile(tools.systemctl)) {
        throw ScheduleError(kNoTimers);
    }
    for (const char* name : {kScanService, kScanTimer}) {
        std::string path = unitPath(name);
        if (exists(path) && !isOurs(path)) {
            throw ScheduleError(kForeignScanUnit);
        }
    }
    if (!enabled) {
        switchOff(kScanTimer, {kScanService, kScanTimer});
        return;
    }
    if (!paths::isExecutableFile(tools.scanScript)) {
        throw ScheduleError(kScanNotInstalled);
    }
    enableOrUndo(kScanTimer, {kScanService, kScanTimer}, [&] {
        writeUnit(kScanService, scanServiceText(thresholdGB));
        writeUnit(kScanTimer, scanTimerText(intervalMinutes));
        systemctl({"daemon-reload"});
        systemctl({"enable", "--now", kScanTimer});
        // A changed interval takes effect at once.
        systemctl({"restart", kScanTimer});
    });
}

void LinuxScheduleSupport::setSmartEnabled(bool enabled) {
    const LinuxDesktopTools tools = LinuxDesktopTools::current();
    if (!paths::isExecutableFile(tools.systemctl)) {
        throw ScheduleError(kNoServices);
    }
    std::string path = unitPath(kSmartTriggersService);
    if (exists(path) && !isOurs(path)) {
        throw ScheduleError(kForeignSmartUnit);
    }
    if (!enabled) {
        switchOff(kSmartTriggersService, {kSmartTriggersService});
        return;
    }
    if (!paths::isExecutableFile(tools.scanScript)) {
        throw ScheduleError(kSmartNotInstalled);
    }
    enableOrUndo(kSmartTriggersService, {kSmartTriggersService}, [] {
        writeUnit(kSmartTriggersService, smartTriggersServiceText());
        systemctl({"daemon-reload"});
        systemctl({"enable", "--now", kSmartTriggersService});
        systemctl({"restart", kSmartTriggersService});
        if (text::trim(systemctl({"is-active", kSmartTriggersService})) != "active") {
            throw ScheduleError(kNotActive);
        }
    });
}

bool LinuxScheduleSupport::isEnabled() {
    try {
        if (!isOurs(unitPath(kScanTimer))) {
            return false;
        }
        return text::trim(systemctl({"is-enabled", kScanTimer})) == "enabled";
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace quorvel
