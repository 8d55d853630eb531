/*
 * Turns the state of four package tools into scan rows without removing anything. A scan gives no
 * rows when its tool is missing. Homebrew, Snap and Flatpak run a listing command with a time
 * limit and pass its text to a parser that skips or ignores lines it does not recognize; if the
 * command fails, a single status row carries the error. APT only measures its archive folder. APT
 * and Snap rows are actionable only while privilegedHelperAvailable holds, since their removal
 * goes through pkexec. The row ids and sizes made here are what the clean-up checks again later.
 */
#include "linux/commands/LinuxCommandCatalogPackages.hpp"

// The system package scanners of LinuxCommandCatalog: APT, Homebrew, Snap and
// Flatpak, their output parsers, and the lookups of the Flatpak lister and of
// the privileged clean-up script.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "linux/base/LinuxProcess.hpp"
#include "linux/commands/CommandRows.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quorvel {

using namespace command_rows;

namespace {

// True for empty text as well, so a caller that needs at least one byte must check that itself.
bool onlyBytes(std::string_view text, bool (*allowed)(char)) {
    return std::all_of(text.begin(), text.end(), allowed);
}

// Compares ASCII ranges directly, so the result does not depend on the locale and bytes outside
// ASCII are simply rejected.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLowerAlnum(char c) {
    return (c >= 'a' && c <= 'z') || isDigit(c);
}
// Has no dot on purpose of the row id: in snap.disabled.core20.1974 the last dot must separate
// name and revision.
bool isSnapNameByte(char c) {
    return isLowerAlnum(c) || c == '_' || c == '-';
}
bool isAlnum(char c) {
    return isLowerAlnum(c) || (c >= 'A' && c <= 'Z');
}
// A dot is not allowed, so in a Flatpak row id the first dot after "flatpak.unused." ends the
// installation, although the ref behind it contains dots.
bool isInstallationByte(char c) {
    return isAlnum(c) || c == '_' || c == '-';
}
bool isRefByte(char c) {
    return isInstallationByte(c) || c == '.' || c == '/';
}

// Parts of text split at sep with empty parts dropped.
std::vector<std::string_view> nonEmptyParts(std::string_view text, char sep) {
    // The parts are views into text and are valid only as long as its bytes are.
    std::vector<std::string_view> parts;
    for (std::string_view part : fields(text, sep)) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

// The two texts of each pair go with the row's state: the first when the privileged script can be
// used, the second when it cannot.
const char* const kAptSummaryAvailable =
    "Downloaded .deb archives; APT removes them with apt-get clean after administrator "
    "authorization.";
const char* const kAptSummaryUnavailable =
    "Downloaded .deb archives. Install Quorvel with cmake --install as root, with PolicyKit, to "
    "enable authorized cleanup.";
const char* const kSnapSummaryAvailable =
    "Disabled Snap revision; removing it loses this rollback option. Snap handles deletion after "
    "administrator authorization.";
const char* const kSnapSummaryUnavailable =
    "Disabled Snap revision. Install Quorvel with cmake --install as root, with PolicyKit, to "
    "enable authorized removal.";

// An override of the lister is trusted only as far as the program itself:
// a regular executable that nobody but its owner (the user or root) can change.
bool trustedOverride(const std::string& path) {
    // Only an absolute path is accepted, so the result does not depend on the current folder.
    if (path.empty() || path.front() != '/') {
        return false;
    }
    // stat follows links, so the file that would really run is judged.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::access(path.c_str(), X_OK) != 0) {
        return false;
    }
    // 022 covers the write bits of group and others: mode 0755 passes, 0775 does not.
    return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & 022) == 0;
}

}  // namespace

// --- APT ---------------------------------------------------------------------

std::vector<FileScanSnapshot> LinuxCommandCatalog::scanApt(const Selection& selection,
                                                           const System& system) {
    // Both the archive folder and apt-get must exist; otherwise the row is left out instead of
    // being shown as empty.
    struct stat st {};
    if (::stat(system.aptArchives.c_str(), &st) != 0 || !paths::isExecutableFile(system.aptGet)) {
        return {};
    }
    const bool available = privilegedHelperAvailable(system);
    const std::int64_t size = measure(system.aptArchives);
    // An archive of size 0 still gives a row, which may be actionable; the clean-up then refuses
    // it because of the size.
    return {row("apt.downloads", kAptTool, "APT Download Cache",
                available ? kAptSummaryAvailable : kAptSummaryUnavailable, available, size,
                chosen(selection, "apt.downloads", false))};
}

// --- Homebrew ----------------------------------------------------------------

std::vector<FileScanSnapshot> LinuxCommandCatalog::scanBrew(const Selection& selection,
                                                            const System& system) {
    const std::optional<std::string> brew = system.executable("brew");
    if (!brew) {
        return {};
    }
    std::string output;
    try {
        // The same --prune=all as in the real clean-up, so the estimate covers what that command
        // would remove; --dry-run keeps the files.
        output =
            LinuxProcess::run(*brew, {"cleanup", "--dry-run", "--prune=all"}, kBrewDryRunTimeout);
    } catch (...) {
        return {status(
            "brew.status", kBrewTool, "Cleanup Status",
            "Linuxbrew is installed but its cleanup estimate failed: ", describeCurrentError())};
    }
    // When the output names no amount, the row stays available with a size of 0.
    return {row("brew.cleanup", kBrewTool, "Old Formulae & Caches",
                "Outdated Linuxbrew formula versions and downloads; managed by brew cleanup "
                "--prune=all. Cannot be moved to Trash.",
                /*actionable=*/true, parseBrewReclaimable(output).value_or(0),
                chosen(selection, "brew.cleanup", false))};
}

std::optional<std::int64_t> LinuxCommandCatalog::parseBrewReclaimable(std::string_view text) {
    for (std::string_view line : lines(text)) {
        const std::string lower = text::asciiLowercase(line);
        // Both spellings are needed: "free approximately" does not occur inside "freed
        // approximately", because of the d.
        if (lower.find("freed approximately") != std::string::npos ||
            lower.find("free approximately") != std::string::npos) {
            // The first matching line decides, whatever parseSize makes of it; later lines are not
            // read.
            return parseSize(line);
        }
    }
    return std::nullopt;
}

// --- Snap --------------------------------------------------------------------

std::vector<FileScanSnapshot> LinuxCommandCatalog::scanSnap(const Selection& selection,
                                                            const System& system) {
    if (!paths::isExecutableFile(system.snap)) {
        return {};
    }
    std::string listing;
    try {
        // --all is needed because a plain list leaves out the disabled revisions.
        listing = LinuxProcess::run(system.snap, {"list", "--all"}, kSnapListTimeout);
    } catch (...) {
        return {status(
            "snap.status", kSnapTool, "Package Status",
            "Snap is installed but old revisions could not be listed: ", describeCurrentError())};
    }
    const std::vector<SnapRevision> revisions = parseDisabledSnapRevisions(listing);
    if (revisions.empty()) {
        return {};
    }
    const bool available = privilegedHelperAvailable(system);
    std::vector<FileScanSnapshot> rows;
    for (const SnapRevision& revision : revisions) {
        // The package file is named after name and revision, for example core20_1974.snap.
        const std::int64_t size = measure(
            paths::join(system.snapStore, revision.name + "_" + revision.revision + ".snap"));
        const std::string id = "snap.disabled." + revision.name + "." + revision.revision;
        // A revision whose file could not be measured above 0 is still shown, but not actionable:
        // the clean-up refuses a Snap row of size 0.
        rows.push_back(row(id, kSnapTool,
                           "Old Revision: " + revision.name + " (" + revision.revision + ")",
                           available ? kSnapSummaryAvailable : kSnapSummaryUnavailable,
                           available && size > 0, size, chosen(selection, id, false)));
    }
    return rows;
}

std::vector<LinuxCommandCatalog::SnapRevision> LinuxCommandCatalog::parseDisabledSnapRevisions(
    std::string_view text) {
    std::vector<SnapRevision> revisions;
    for (std::string_view line : lines(text)) {
        const std::vector<std::string_view> columns = text::whiteSpaceFields(line);
        // A full line has six columns, as in "core20 1 1974 latest/stable canonical
        // base,disabled": the name is column 0, the revision column 2 and the notes come last.
        if (columns.size() < 6) {
            continue;
        }
        const std::string_view name = columns[0];
        const std::string_view revision = columns[2];
        // Also drops the heading, since "Name" has a capital letter and "Rev" is no number.
        if (!onlyBytes(name, isSnapNameByte) || !onlyBytes(revision, isDigit)) {
            continue;
        }
        // The notes are compared entry by entry, so "base,disabled" matches while a longer word
        // that merely contains "disabled" does not.
        const std::vector<std::string_view> notes = nonEmptyParts(columns.back(), ',');
        if (std::find(notes.begin(), notes.end(), "disabled") == notes.end()) {
            continue;
        }
        SnapRevision found{std::string(name), std::string(revision)};
        // A repeated revision is kept once, at its first place, so that no two rows share an id.
        if (std::find(revisions.begin(), revisions.end(), found) == revisions.end()) {
            revisions.push_back(std::move(found));
        }
    }
    return revisions;
}

// --- Flatpak -----------------------------------------------------------------

std::string LinuxCommandCatalog::FlatpakUnusedRef::name() const {
    std::vector<std::string_view> parts = nonEmptyParts(ref, '/');
    std::string result;
    // Starts at 1 to leave out the leading "runtime": runtime/org.gnome.Platform/x86_64/45 is
    // shown as org.gnome.Platform · x86_64 · 45.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (i > 1) {
            result += " \u00B7 ";
        }
        result += parts[i];
    }
    return result;
}

// Includes the installation, because the same ref can be installed in more than one and each needs
// its own row.
std::string LinuxCommandCatalog::FlatpakUnusedRef::rowID() const {
    return "flatpak.unused." + installation + "." + ref;
}

std::vector<LinuxCommandCatalog::FlatpakUnusedRef> LinuxCommandCatalog::parseFlatpakUnusedRefs(
    std::string_view text) {
    std::vector<FlatpakUnusedRef> refs;
    std::set<std::string> seen;
    for (std::string_view line : lines(text)) {
        const std::vector<std::string_view> columns = fields(line, '\t');
        if (columns.size() != 3) {
            continue;
        }
        std::string_view size = columns[2];
        // from_chars does not accept a leading plus, so one is removed here: "+1000" is read as
        // 1000.
        if (!size.empty() && (size.front() == '+' || size.front() == '-')) {
            if (size.front() == '-') {
                continue;  // never above 0
            }
            size.remove_prefix(1);
        }
        std::int64_t bytes = 0;
        auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), bytes);
        // The whole field must be a number above 0 that fits 64 bits. The digit check also catches
        // "+-5", which from_chars would read as -5 once the plus is gone.
        if (size.empty() || error != std::errc() || end != size.data() + size.size() ||
            !onlyBytes(size, isDigit) || bytes <= 0) {
            continue;
        }
        const std::string_view installation = columns[0];
        const std::string_view ref = columns[1];
        // A ref needs four parts, the word runtime and three more; application refs and incomplete
        // ones are skipped.
        if (installation.empty() || !onlyBytes(installation, isInstallationByte) ||
            !ref.starts_with("runtime/") || nonEmptyParts(ref, '/').size() != 4 ||
            !onlyBytes(ref, isRefByte)) {
            continue;
        }
        FlatpakUnusedRef found{std::string(installation), std::string(ref), bytes};
        // The first line for an id wins, even if a later one gives another size.
        if (seen.insert(found.rowID()).second) {
            refs.push_back(std::move(found));
        }
    }
    return refs;
}

std::optional<std::string> LinuxCommandCatalog::flatpakHelper() {
    return flatpakHelper(System::live());
}

std::optional<std::string> LinuxCommandCatalog::flatpakHelper(const System& system) {
    // An override that fails the check is not an error; the search goes on with the usual places.
    if (system.flatpakHelperOverride && trustedOverride(*system.flatpakHelperOverride)) {
        return system.flatpakHelperOverride;
    }
    // The lister next to the running program comes before the installed one, so a program uses the
    // lister it was delivered with.
    std::vector<std::string> candidates;
    if (system.programFolder) {
        candidates.push_back(paths::join(*system.programFolder, "quorvel-flatpak-unused"));
    }
    candidates.push_back(paths::join(system.installFolder, "bin/quorvel-flatpak-unused"));
    for (const std::string& candidate : candidates) {
        if (paths::isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::vector<FileScanSnapshot> LinuxCommandCatalog::scanFlatpak(const Selection& selection,
                                                               const System& system) {
    const std::optional<std::string> lister = flatpakHelper(system);
    // The lister alone would be enough to show rows, but without flatpak none of them could be
    // removed.
    if (!lister || !paths::isExecutableFile(system.flatpak)) {
        return {};
    }
    std::string output;
    try {
        output = LinuxProcess::run(*lister, {}, kFlatpakListTimeout);
    } catch (...) {
        return {status("flatpak.status", kFlatpakTool, "Runtime Status",
                       "Unused Flatpak runtimes could not be listed: ", describeCurrentError())};
    }
    std::vector<FileScanSnapshot> rows;
    for (const FlatpakUnusedRef& ref : parseFlatpakUnusedRefs(output)) {
        const std::string id = ref.rowID();
        // The size must still be exactly the same at clean-up time, so the lister's number is
        // passed on unrounded. The parser lets only sizes above 0 through.
        rows.push_back(row(id, kFlatpakTool, ref.name(),
                           "Unused runtime in the " + ref.installation +
                               " installation. Installed size is an estimate; shared repository "
                               "objects may reduce actual space freed. Flatpak handles removal, "
                               "not Trash.",
                           /*actionable=*/true, ref.installedBytes, chosen(selection, id, false)));
    }
    return rows;
}

// --- The privileged script ---------------------------------------------------

std::optional<std::string> LinuxCommandCatalog::privilegedHelper() {
    return privilegedHelper(System::live());
}

std::optional<std::string> LinuxCommandCatalog::privilegedHelper(const System& system) {
    const std::string& folder = system.installFolder;
    const std::string script = paths::join(folder, "privileged-clean.sh");
    // A quick first test that also covers the usual case of a script that is not installed.
    if (::access(script.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    // lstat both: a link anywhere at the last step could swap what runs as root.
    struct stat scriptStat {};
    struct stat folderStat {};
    if (::lstat(script.c_str(), &scriptStat) != 0 || ::lstat(folder.c_str(), &folderStat) != 0) {
        return std::nullopt;
    }
    // The folder counts as much as the script: whoever owns it could put another file under the
    // same name, whatever the script's own mode.
    if (scriptStat.st_uid != 0 || folderStat.st_uid != 0) {
        return std::nullopt;
    }
    // Write access for group or others on either one rules the script out. A link on Linux reports
    // mode 0777 and already fails here.
    if ((scriptStat.st_mode & 022) != 0 || (folderStat.st_mode & 022) != 0) {
        return std::nullopt;
    }
    if (!S_ISDIR(folderStat.st_mode) || !S_ISREG(scriptStat.st_mode)) {
        return std::nullopt;  // links (and anything else) are refused
    }
    return script;
}

// Looks at the files again on each call and keeps no result, so a later scan notices when the
// script or pkexec was installed or removed.
bool LinuxCommandCatalog::privilegedHelperAvailable(const System& system) {
    return paths::isExecutableFile(system.pkexec) && privilegedHelper(system).has_value();
}

}  // namespace quorvel
