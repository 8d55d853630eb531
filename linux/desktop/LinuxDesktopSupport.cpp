/*
 * Links the desktop program to the session around it: it sends notifications, tests for marker
 * files, appends to a rotating log, writes or removes the autostart entry and hands links to an
 * opener. Text and paths from outside pass through a pure or read-only helper first (the
 * notification texts, launchCommand, checkedLink, mailLink), and the acting method uses just what
 * that helper returns. Programs are looked up at each call and started without a shell through
 * LinuxDesktopProcess. Only the log shares state between calls, under one mutex, so its steps must
 * stay inside that lock.
 */
#include "linux/desktop/LinuxDesktopSupport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "linux/automation/LinuxStateFiles.hpp"
#include "linux/base/RunningProgram.hpp"
#include "linux/desktop/LinuxDesktopProcess.hpp"
#include "linux/desktop/LinuxDesktopTools.hpp"
#include "platform/Descriptor.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"
#include "platform/Url.hpp"
#include "platform/UserError.hpp"
#include "platform/Xdg.hpp"

namespace quorvel {

namespace {

// Created on first use, so logging works during static initialisation too. The mutex is not
// recursive: nothing log() calls while holding it may log.
std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

// Whether fd is an open regular file; one of another mode is made 0600.
bool keepPrivate(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    if ((st.st_mode & 07777) != 0600) {
        ::fchmod(fd, 0600);
    }
    return true;
}

// The text as well-formed UTF-8 without control characters; a line feed stays
// when keepLineFeeds.
std::string withoutControls(const std::string& text, bool keepLineFeeds) {
    std::string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        int32_t start = i;
        // Moves i past one character, or past an ill-formed sequence with c negative; each such
        // sequence becomes one U+FFFD.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        // Must come before the category test, because a line feed is a control character itself.
        // With keepLineFeeds, "a", tab, "b", line feed comes out as "ab" and the line feed.
        if (c == '\n' && keepLineFeeds) {
            out += '\n';
            continue;
        }
        if (u_charType(c) == U_CONTROL_CHAR) {
            continue;
        }
        out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return out;
}

std::string nowISO8601() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    // The text takes 20 characters and a terminating null for a four-digit year.
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

// Folds a lower-case ASCII scheme.
std::string schemeOf(const std::string& url) {
    std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return {};
    }
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return {};
        }
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

bool panelMarkerExists(const char* name) {
    struct stat st {};
    std::string marker =
        paths::join(xdg::configHome(paths::homeFolder()), std::string("quorvel-linux/") + name);
    // Existence alone counts; the marker's content is never read.
    return ::stat(marker.c_str(), &st) == 0;
}

std::string fileLink(const std::string& path) {
    return "file://" + Url::percentEncoded(path, "/");
}

}  // namespace

std::string LinuxDesktopSupport::notificationTitle(const std::string& title) {
    // A line break of the title stays a word break.
    std::string clean = text::oneLine(title);
    std::size_t count = text::graphemeCount(clean);
    if (count <= kMaximumTitleCharacters) {
        return clean;
    }
    // The cut is made in bytes at a grapheme boundary: 120 ASCII letters and a 4-byte emoji are
    // 121 graphemes and 124 bytes, the tail is 4 bytes, and the first 120 bytes stay.
    std::string tail = text::dropGraphemes(clean, kMaximumTitleCharacters);
    return clean.substr(0, clean.size() - tail.size());
}

std::string LinuxDesktopSupport::notificationBody(const std::string& body) {
    // Notification servers read the body as a small markup language.
    std::string out;
    // One pass over the cleaned text, so the ampersands it inserts are not escaped again; a body
    // that already reads "&lt;" becomes "&amp;lt;" and is displayed as written.
    for (char c : withoutControls(body, true)) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool LinuxDesktopSupport::notify(const std::string& title, const std::string& body) {
    std::string notifier =
        LinuxDesktopTools::firstExecutable(LinuxDesktopTools::current().notifiers);
    if (notifier.empty()) {
        return false;
    }
    // Everything after "--" is taken as plain text, so a title that starts with a dash is no
    // option. The call blocks until the notifier exits.
    std::optional<int> status = LinuxDesktopProcess::run(
        notifier, {"--app-name=Quorvel Linux", "--icon=app.quorvel.Linux", "--",
                   notificationTitle(title), notificationBody(body)});
    return status && *status == 0;
}

bool LinuxDesktopSupport::panelNeedsNewSession() {
    return panelMarkerExists("gnome-panel-session-restart-needed");
}

bool LinuxDesktopSupport::panelUpdateNeedsNewSession() {
    return panelMarkerExists("gnome-panel-update-pending");
}

std::string LinuxDesktopSupport::logDirectory() {
    return paths::join(xdg::stateHome(paths::homeFolder()), "quorvel-linux/logs");
}

std::string LinuxDesktopSupport::currentLogFile() {
    return paths::join(logDirectory(), "quorvel.log");
}

void LinuxDesktopSupport::log(const std::string& message) {
    std::lock_guard lock(logMutex());
    const std::string folder = logDirectory();
    const std::string file = currentLogFile();
    const std::string rotated = paths::join(folder, "quorvel.log.1");
    // The log names paths, programs and process ids: 0600 in a 0700 folder,
    // however an older version left them.
    struct stat st {};
    // Any permission bit for group or others counts as not private. If the folder cannot be put
    // right, the message is dropped.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0) {
        try {
            privatefiles::ensurePrivateFolder(folder);
        } catch (const std::exception&) {
            return;
        }
    }
    // Guarded by the log's mutex. Only the last folder is remembered, so the check runs on the
    // first call and again when the state home changes.
    static std::string checkedFolder;  // whose rotated log has been made private
    if (checkedFolder != folder) {
        Descriptor old(::open(rotated.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        keepPrivate(old.get());
        checkedFolder = folder;
    }
    // The size is tested before the new line is added, so the log can end up above the limit by
    // one message; exactly 2,000,000 bytes does not rotate yet. When the rename fails, the message
    // is dropped and the log does not grow further.
    if (::stat(file.c_str(), &st) == 0 && st.st_size > kLogRotationBytes) {
        ::unlink(rotated.c_str());
        if (::rename(file.c_str(), rotated.c_str()) != 0) {
            return;
        }
    }
    // Appended, not summed: g++ 12 at -O2 warns (-Wrestrict) on "[" + temporary.
    std::string line(1, '[');
    line += nowISO8601();
    line += "] ";
    line += message;
    line += '\n';
    // Non-blocking and regular files only: a FIFO in the log's place must not
    // stall whichever thread logs.
    Descriptor fd(::open(
        file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (keepPrivate(fd.get())) {
        Descriptor::writeAll(fd.get(), line);
    }
}

std::string LinuxDesktopSupport::autostartFile() {
    return paths::join(paths::homeFolder(), ".config/autostart/quorvel-linux.desktop");
}

bool LinuxDesktopSupport::launchesAtLogin() {
    struct stat st {};
    return ::stat(autostartFile().c_str(), &st) == 0;
}

std::optional<std::string> LinuxDesktopSupport::launchCommand(const std::string& executablePath) {
    if (executablePath.empty()) {
        return std::nullopt;
    }
    // Two levels up from the resolved program: /opt/q/bin/app gives /opt/q/run.sh. The script must
    // exist and be executable, which a build tree's program normally lacks.
    std::string program = paths::resolveExistingPrefix(executablePath);
    std::string script = paths::join(paths::parent(paths::parent(program)), "run.sh");
    if (!paths::isExecutableFile(script)) {
        return std::nullopt;
    }
    // Quoted as an Exec argument ('"', '`', '$' and the backslash take a backslash, '%'
    // is doubled), then written as a string value, whose own escaping doubles
    // every backslash again.
    std::string command = "\"";
    // Traced for a folder named a$b: this loop puts one backslash before the dollar sign, and the
    // loop after it doubles that backslash, so the entry holds two. A percent sign is only doubled
    // here, as the second loop touches nothing but backslashes.
    for (char c : script) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return std::nullopt;  // a line break cannot live in a desktop entry value
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            command += '\\';
        }
        command += c;
        if (c == '%') {
            command += '%';
        }
    }
    command += '"';
    std::string value;
    for (char c : command) {
        value += c;
        if (c == '\\') {
            value += '\\';
        }
    }
    return value;
}

std::optional<std::string> LinuxDesktopSupport::autostartEntry(const std::string& executablePath) {
    std::optional<std::string> command = launchCommand(executablePath);
    if (!command) {
        return std::nullopt;
    }
    // The command goes in as it is: launchCommand has already quoted and escaped it, and a second
    // escaping would change the path.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quorvel\n"
           "Comment=Find and clean developer caches\n"
           "Exec=" +
           *command +
           "\n"
           "Icon=app.quorvel.Linux\n"
           "Terminal=false\n"
           "StartupWMClass=app.quorvel.Linux\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void LinuxDesktopSupport::setLaunchAtLogin(bool enabled) {
    setLaunchAtLogin(enabled, RunningProgram::executablePath());
}

void LinuxDesktopSupport::setLaunchAtLogin(bool enabled, const std::string& executablePath) {
    const std::string file = autostartFile();
    if (!enabled) {
        // An entry that is already gone counts as success, so switching off twice is harmless.
        // This branch needs no launcher and works for a program that could not be enabled.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            throw std::system_error(errno, std::generic_category(), "cannot remove " + file);
        }
        return;
    }
    // A program started from the build tree has no launcher an entry could
    // start at the next login.
    std::optional<std::string> entry = autostartEntry(executablePath);
    // Decided before anything is written, so a refused request leaves no folder or entry behind.
    if (!entry) {
        throw UserError(kNotInstalled);
    }
    LinuxStateFiles::createFolders(paths::parent(file));
    privatefiles::writeAtomically(file, *entry);
}

std::string LinuxDesktopSupport::checkedLink(const std::string& url) {
    // Refuses spaces and ASCII control characters anywhere in the link; bytes above 0x7F pass.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) {
            return {};
        }
    }
    std::string scheme = schemeOf(url);
    if (scheme.empty()) {
        return {};
    }
    std::string rest = url.substr(scheme.size() + 1);
    if (scheme == "http" || scheme == "https") {
        // An authority must follow: "https://host...".
        return rest.size() > 2 && rest.starts_with("//") && rest[2] != '/' ? url : std::string();
    }
    if (scheme != "file" || !rest.starts_with("//")) {
        return {};
    }
    std::string_view location = std::string_view(rest).substr(2);
    if (location.starts_with("localhost/")) {
        location.remove_prefix(9);
    }
    // Decoded before the checks, so that they see the real path: "%2e%2e" is judged as "..", and
    // "%00" is refused because a null byte would end the path early in a C call.
    std::optional<std::string> path = Url::percentDecoded(location);
    if (!path || !path->starts_with("/") || path->find('\0') != std::string::npos) {
        return {};
    }
    // Both sides are resolved before the comparison, so a log folder reached through a symbolic
    // link still matches. The log folder itself is accepted as well.
    std::string canonical = paths::resolveExistingPrefix(*path);
    std::string logs = paths::resolveExistingPrefix(logDirectory());
    if (!paths::isInsideOrEqual(canonical, logs)) {
        return {};
    }
    // Rebuilt from the path that was compared, not from url, so the opener gets the very location
    // that passed.
    return fileLink(canonical);
}

void LinuxDesktopSupport::open(const std::string& url) {
    std::string link = checkedLink(url);
    if (link.empty()) {
        return;
    }
    std::string opener =
        LinuxDesktopTools::firstExecutable(LinuxDesktopTools::current().linkOpeners);
    if (!opener.empty()) {
        LinuxDesktopProcess::start(opener, {link});
    }
}

std::string LinuxDesktopSupport::mailLink(const std::string& address) {
    std::size_t at = address.find('@');
    // Refuses an empty local part ("@b"), an empty domain ("a@") and a second at sign ("a@b@c").
    if (at == 0 || at == std::string::npos || at + 1 == address.size() ||
        address.find('@', at + 1) != std::string::npos) {
        return {};
    }
    for (char c : address) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '+' || c == '-' || c == '@';
        // The short list keeps out characters with a meaning in a mailto link, such as the
        // question mark that starts header fields and the percent sign that starts an escape.
        if (!plain) {
            return {};
        }
    }
    return "mailto:" + address;
}

void LinuxDesktopSupport::openMail(const std::string& address) {
    std::string link = mailLink(address);
    std::string opener =
        LinuxDesktopTools::firstExecutable(LinuxDesktopTools::current().linkOpeners);
    if (!link.empty() && !opener.empty()) {
        LinuxDesktopProcess::start(opener, {link});
    }
}

}  // namespace quorvel
