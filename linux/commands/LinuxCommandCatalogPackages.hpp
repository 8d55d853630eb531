#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileScanSnapshot.hpp"
#include "linux/commands/CommandSystem.hpp"

// The package families of the command catalog (APT, Homebrew, Snap, Flatpak),
// the readers of their tools' output and the helpers that clean them.
namespace quorvel::LinuxCommandCatalog {

std::vector<FileScanSnapshot> scanApt(const Selection& selection, const System& system);
std::vector<FileScanSnapshot> scanBrew(const Selection& selection, const System& system);
std::vector<FileScanSnapshot> scanSnap(const Selection& selection, const System& system);
std::vector<FileScanSnapshot> scanFlatpak(const Selection& selection, const System& system);

// The amount Homebrew reports in the first line that says "freed
// approximately" or "free approximately" (any case; the dry run says it
// "would free"), read by parseSize from that whole line. Later lines are
// never looked at.
std::optional<std::int64_t> parseBrewReclaimable(std::string_view text);

struct SnapRevision {
    std::string name;      // lower-case ASCII letters, digits, "-" and "_"
    std::string revision;  // ASCII digits
    friend bool operator==(const SnapRevision&, const SnapRevision&) = default;
};
// The disabled revisions of a `snap list --all` listing, once each, in
// listing order.
std::vector<SnapRevision> parseDisabledSnapRevisions(std::string_view text);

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
std::vector<FlatpakUnusedRef> parseFlatpakUnusedRefs(std::string_view text);

// The unused-Flatpak lister: $QUORVEL_FLATPAK_HELPER when it is absolute
// and names a regular executable owned by the user or root and writable by
// nobody else; else the one beside the running program; else the installed
// one. Looked up afresh on every call.
std::optional<std::string> flatpakHelper();
std::optional<std::string> flatpakHelper(const System& system);

// The installed privileged-clean.sh when it can be trusted to run as root:
// executable, a regular file, and it and its folder owned by root, writable
// by nobody else and no symbolic links. Checked afresh on every call.
std::optional<std::string> privilegedHelper();
std::optional<std::string> privilegedHelper(const System& system);

// pkexec is executable and privilegedHelper is there: APT and Snap rows
// can be cleaned.
bool privilegedHelperAvailable(const System& system);

}  // namespace quorvel::LinuxCommandCatalog
