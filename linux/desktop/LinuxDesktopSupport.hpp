#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quorvel {

// What connects the desktop program to the desktop: notifications, the top-bar
// panel's marker files, the application log, the autostart entry and opening
// links. Only the log keeps state (its lock).
struct LinuxDesktopSupport {
    static constexpr std::size_t kMaximumTitleCharacters = 120;
    static constexpr long long kLogRotationBytes = 2'000'000;

    // Runs the first executable notifier with the program's name and icon,
    // "--", the title and the body, and waits: true exactly when it exited
    // with status 0. Each control character of the title becomes a space and
    // the body's are dropped (it keeps its line feeds), markup characters of
    // the body are escaped, and the title is cut to kMaximumTitleCharacters
    // user-perceived characters, so text from a server is shown as it is and
    // never read as an option.
    static bool notify(const std::string& title, const std::string& body);

    // The marker files of the panel integration exist (in the configuration
    // folder quorvel-linux).
    static bool panelNeedsNewSession();
    static bool panelUpdateNeedsNewSession();

    // <state home>/quorvel-linux/logs and quorvel.log in it.
    static std::string logDirectory();
    static std::string currentLogFile();
    // Appends "[<UTC time, ISO 8601>] message" and a line feed; a log above
    // kLogRotationBytes first becomes quorvel.log.1 (replacing the older one).
    // The folder is kept 0700 and both files 0600, an existing one included.
    // One caller at a time in the process; never fails.
    static void log(const std::string& message);

    // ~/.config/autostart/quorvel-linux.desktop starting the install folder's
    // run.sh (found from the running program's file). A program without that
    // executable script (not installed with cmake --install) cannot be
    // enabled: UserError kNotInstalled. Off removes the entry when there is
    // one. Otherwise throws std::system_error.
    static constexpr const char* kNotInstalled =
        "Install Quorvel with cmake --install before enabling launch at login.";
    static void setLaunchAtLogin(bool enabled);
    static void setLaunchAtLogin(bool enabled, const std::string& executablePath);
    static bool launchesAtLogin();
    static std::string autostartFile();
    // The entry's Exec value for a program file: "<folder two levels up>/run.sh"
    // quoted and escaped for a desktop entry; nothing without that script or
    // when its path cannot be written in an entry.
    static std::optional<std::string> launchCommand(const std::string& executablePath);
    static std::optional<std::string> autostartEntry(const std::string& executablePath);

    // Hands url to the first executable link opener without waiting. Only
    // http and https links are opened, and file links inside the log folder;
    // anything else, and every failure, is ignored.
    static void open(const std::string& url);
    // The text open() would pass on, or "" when it refuses url.
    static std::string checkedLink(const std::string& url);
    // Hands "mailto:<address>" to the link opener for one of our own plain
    // addresses (ASCII letters, digits and . _ + - around one "@"); anything
    // else is ignored.
    static void openMail(const std::string& address);
    static std::string mailLink(const std::string& address);

    // The texts notify() passes on.
    static std::string notificationTitle(const std::string& title);
    static std::string notificationBody(const std::string& body);
};

}  // namespace quorvel
