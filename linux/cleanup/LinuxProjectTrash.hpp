#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DirectoryHandle.hpp"

namespace quorvel {

// Which freedesktop.org Trash folder an item goes to, and how that folder is
// checked. Layout: <Trash>/files/<name> holds the item, <Trash>/info/<name>
// .trashinfo describes it; each of the three folders is a real folder of the
// current user that nobody else may write to (a volume's ".Trash-<uid>": with
// no group or other permission bits at all).
struct LinuxProjectTrash {
    // The three folders of one Trash, open.
    struct Folders {
        DirectoryHandle trash;
        DirectoryHandle files;
        DirectoryHandle info;
    };

    // The home Trash (<data home>/Trash; XDG_DATA_HOME counts only when it
    // begins with "/") when the item's parent folder lies on the same file
    // system as the home Trash (or its nearest existing parent) or cannot be
    // inspected; otherwise <top of the item's file system>/.Trash-<real uid>.
    // The shared <top>/.Trash is never used. Reads the environment and lstat;
    // changes nothing.
    static std::string directory(const std::string& item, const std::string& home);
    // The home Trash: <data home>/Trash.
    static std::string homeDirectory(const std::string& home);

    // The unencoded "Path=" value of item in trash: relative to the volume top
    // for a ".Trash-<uid>" folder holding the item's standardized path below
    // it, else the item's path unchanged.
    static std::string metadataPath(const std::string& item, const std::string& trash);

    // Opens the Trash folder and its "files" and "info", creating the missing
    // ones (0700, with missing parents), and checks all three: folders owned
    // by the real user; for a volume Trash (".Trash-<uid>") no group or other
    // permission bit, for any other Trash no group or other write bit. Links
    // are trusted only up to a base: the home folder as resolved
    // (LinuxTrustedHome) for a Trash below it, else the folder holding the
    // Trash; every component below the base is opened without following a
    // link. Throws LinuxProcess::CommandFailure "Trash path contains a
    // symbolic link." (a link below the base, or the Trash itself; found
    // before anything is created) or "Trash must be a private folder owned by
    // this user." (files or info a link, anything not a folder, another
    // owner, a permission refused); creation errors as std::system_error. An
    // existing folder is never changed.
    static Folders open(const std::string& trash, const std::string& home);
    // open() with the process's home folder, the folders closed again.
    static void prepare(const std::string& trash);

    // LinuxFilesystem::isVolumeTrashName.
    static bool isVolumeTrashName(std::string_view name);

    // Removes this system's own descriptions whose item never arrived (a run
    // ended between writing one and moving its item): "Quorvel-"
    // ".trashinfo" files of info with nothing of their name in files, last
    // modified more than kOrphanAge ago. Best effort: a Trash that cannot be
    // opened is left alone; nothing is thrown.
    static void removeOrphanDescriptions(const std::string& trash, const std::string& home);
    // Longer than any run takes from writing a description to its move.
    static constexpr std::int64_t kOrphanAgeSeconds = 300;

    // "%XX" (upper-case) for every byte outside letters, digits and "/-._~".
    static std::string encodePath(std::string_view path);
    // The reverse; nothing for a "%" not followed by two hexadecimal digits.
    static std::optional<std::string> decodePath(std::string_view encoded);

    // "yyyy-MM-ddTHH:mm:ss" in the local time zone, as DeletionDate= holds it.
    static std::string deletionDate(std::int64_t unixSeconds);

    // A ".trashinfo" file's text for the unencoded Path= value, deleted at unixSeconds.
    static std::string infoText(std::string_view pathValue, std::int64_t unixSeconds);
    // The decoded value of the first "Path=" line of a ".trashinfo" text;
    // nothing when there is none or its encoding is broken.
    static std::optional<std::string> infoPath(std::string_view text);

    // "Quorvel-": the prefix of every entry this system writes.
    static constexpr std::string_view kEntryPrefix = "Quorvel-";
    // A name this system gave a Trash entry: starts with kEntryPrefix and
    // holds neither "/" nor "..".
    static bool isOwnTrashIdentifier(const std::string& identifier) {
        return identifier.starts_with(kEntryPrefix) && identifier.find('/') == std::string::npos &&
               identifier.find("..") == std::string::npos;
    }

private:
    static std::string existingAncestor(const std::string& path);
    static std::optional<std::uint64_t> device(const std::string& path);
};

}  // namespace quorvel
