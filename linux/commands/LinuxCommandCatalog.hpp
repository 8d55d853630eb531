#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CleanupRecord.hpp"
#include "core/FileScanSnapshot.hpp"

namespace quorvel {

// Space that only a developer tool can give back by itself (container prune,
// package caches, old Snap revisions, unused Flatpak runtimes), shown as
// command rows: snapshots without paths whose id names the clean-up.
//
// Row ids: the container rows of docker() and podman(), "apt.downloads",
// "brew.cleanup", "snap.disabled.<name>.<revision>" and
// "flatpak.unused.<installation>.<ref>". A status row ("docker.status",
// "podman.status", "brew.status", "snap.status", "flatpak.status") replaces the
// rows of a tool that is installed but could not be asked; it is never
// actionable and has size 0.
struct LinuxCommandCatalog {
    // Explicit choices by row id; absent ids fall back to each family's rule.
    using Selection = std::map<std::string, bool>;

    // One container-engine command row.
    struct Definition {
        std::string id;
        std::string name;
        std::string summary;
        std::vector<std::string> arguments;  // what the tool is run with to clean
        bool defaultSelected = false;
    };

    // The Docker rows (tool "Docker") and the Podman rows (tool "Podman"), in
    // row order; constant, built once.
    static const std::vector<Definition>& docker();
    static const std::vector<Definition>& podman();

    // True for the id of a row whose clean-up a tool can run: one of the
    // container rows above, "apt.downloads", "brew.cleanup", or an id beginning
    // with "snap.disabled." or "flatpak.unused.". False for the status rows
    // ("docker.status"…) and every other id. Exact and case-sensitive.
    static bool isCommand(std::string_view id);

    // Where the tools and the system's package folders are. live() is this
    // machine; tests point every location into a temporary tree.
    struct System {
        // Finds a program by name (docker, podman, brew); nothing when absent.
        std::function<std::optional<std::string>(std::string_view)> executable;
        std::string aptArchives;    // APT download cache folder
        std::string aptGet;         // must exist for the APT row
        std::string pkexec;         // PolicyKit front end
        std::string snap;           // lists and removes Snap revisions
        std::string snapStore;      // folder of the "<name>_<revision>.snap" files
        std::string flatpak;        // removes Flatpak runtimes
        std::string installFolder;  // holds privileged-clean.sh and bin/quorvel-flatpak-unused
        // $QUORVEL_FLATPAK_HELPER, when set.
        std::optional<std::string> flatpakHelperOverride;
        // Folder of the running program (from /proc/self/exe), when known.
        std::optional<std::string> programFolder;

        // The fixed system paths, the install folder of this build, the
        // process's PATH lookup and environment, read afresh on every call.
        static System live();
    };

    // --- Scanning ---------------------------------------------------------

    // Every command and status row, in the family order docker, podman, apt,
    // brew, snap, flatpak. The six families are asked concurrently, each on
    // its own task; the result order is fixed, whatever finishes first. Runs
    // the tools again on every call (up to 120 s for Homebrew's dry run).
    // Blocks the calling task; never throws.
    static std::vector<FileScanSnapshot> scan(const Selection& selection);
    static std::vector<FileScanSnapshot> scan(const Selection& selection, const System& system);

    // One family each: its rows, or its status row, or nothing when the tool is
    // not installed. Callers use scan(); these are the pieces it runs.
    static std::vector<FileScanSnapshot> scanDocker(const Selection& selection,
                                                    const System& system);
    static std::vector<FileScanSnapshot> scanPodman(const Selection& selection,
                                                    const System& system);
    static std::vector<FileScanSnapshot> scanApt(const Selection& selection, const System& system);
    static std::vector<FileScanSnapshot> scanBrew(const Selection& selection, const System& system);
    static std::vector<FileScanSnapshot> scanSnap(const Selection& selection, const System& system);
    static std::vector<FileScanSnapshot> scanFlatpak(const Selection& selection,
                                                     const System& system);

    // Bytes of the first size text in text ("1.2GB (50%)", "512 kB", "0B"):
    // a decimal number, optional white space, then B, kB, KB, MB, GB or TB
    // (decimal units, case as written). The fraction of the byte count is
    // dropped. Nothing when no size text is found or it exceeds the int64 range.
    static std::optional<std::int64_t> parseSize(std::string_view text);

    // The amount Homebrew reports in the first line that says "freed
    // approximately" or "free approximately" (any case; the dry run says it
    // "would free"), read by parseSize from that whole line. Later lines are
    // never looked at.
    static std::optional<std::int64_t> parseBrewReclaimable(std::string_view text);

    struct SnapRevision {
        std::string name;      // lower-case ASCII letters, digits, "-" and "_"
        std::string revision;  // ASCII digits
        friend bool operator==(const SnapRevision&, const SnapRevision&) = default;
    };
    // The disabled revisions of a `snap list --all` listing, once each, in
    // listing order.
    static std::vector<SnapRevision> parseDisabledSnapRevisions(std::string_view text);

    struct FlatpakUnusedRef {
        std::string installation;         // Flatpak installation id ("user", "default")
        std::string ref;                  // runtime/<name>/<arch>/<branch>
        std::int64_t installedBytes = 0;  // above 0
        // The ref without its kind, parts joined by " · ".
        std::string name() const;
        std::string rowID() const;  // "flatpak.unused." + installation + "." + ref
        friend bool operator==(const FlatpakUnusedRef&, const FlatpakUnusedRef&) = default;
    };
    // The well-formed lines of quorvel-flatpak-unused, once per row id, in
    // output order.
    static std::vector<FlatpakUnusedRef> parseFlatpakUnusedRefs(std::string_view text);

    // The unused-Flatpak lister: $QUORVEL_FLATPAK_HELPER when it is absolute
    // and names a regular executable owned by the user or root and writable by
    // nobody else; else the one beside the running program; else the installed
    // one. Looked up afresh on every call.
    static std::optional<std::string> flatpakHelper();
    static std::optional<std::string> flatpakHelper(const System& system);

    // The installed privileged-clean.sh when it can be trusted to run as root:
    // executable, a regular file, and it and its folder owned by root, writable
    // by nobody else and no symbolic links. Checked afresh on every call.
    static std::optional<std::string> privilegedHelper();
    static std::optional<std::string> privilegedHelper(const System& system);

    // pkexec is executable and privilegedHelper is there: APT and Snap rows
    // can be cleaned.
    static bool privilegedHelperAvailable(const System& system);

    // --- Cleaning ---------------------------------------------------------

    // Runs the clean-up of every selected row after checking it again against
    // what the scan promised; one record per selected row, in row order.
    // The APT and Snap rows go first, together, through one pkexec call of
    // privileged-clean.sh (one authorization); then each other row's command,
    // one after the other. Never throws; every failure is its row's message.
    // Blocks the calling task for as long as the commands run.
    static std::vector<CleanupRecord::Command> executeDetailed(
        const std::vector<FileScanSnapshot>& snapshots);
    static std::vector<CleanupRecord::Command> executeDetailed(
        const std::vector<FileScanSnapshot>& snapshots, const System& system);

    // The messages of the records of executeDetailed that failed with one.
    static std::vector<std::string> execute(const std::vector<FileScanSnapshot>& snapshots);
};

}  // namespace quorvel
