#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Which freedesktop.org Trash folder an item goes to, and how that folder is
// checked. Layout: <Trash>/files/<name> holds the item, <Trash>/info/<name>
// .trashinfo describes it; each of the three folders is a real folder of the
// current user with no group or other permission bits.
struct LinuxProjectTrash {
    // The home Trash (<data home>/Trash; XDG_DATA_HOME counts only when it
    // begins with "/") when the item's parent folder lies on the same file
    // system as the home Trash (or its nearest existing parent) or cannot be
    // inspected; otherwise <top of the item's file system>/.Trash-<real uid>.
    // The shared <top>/.Trash is never used. Reads the environment and lstat;
    // changes nothing.
    static std::string directory(const std::string& item, const std::string& home);

    // The unencoded "Path=" value of item in trash: relative to the volume top
    // for a ".Trash-<uid>" folder holding the item's standardized path below
    // it, else the item's path unchanged.
    static std::string metadataPath(const std::string& item, const std::string& trash);

    // Creates the Trash folder and its "files" and "info" (0700, with missing
    // parents) where they are missing and checks all three. Throws
    // LinuxProcess::CommandFailure "Trash path contains a symbolic link." (before
    // creating anything) or "Trash must be a private folder owned by this user.";
    // creation errors as std::system_error. An existing folder is never changed.
    static void prepare(const std::string& trash);

    // "%XX" (upper-case) for every byte outside letters, digits and "/-._~".
    static std::string encodePath(std::string_view path);
    // The reverse; nothing for a "%" not followed by two hexadecimal digits.
    static std::optional<std::string> decodePath(std::string_view encoded);

    // "yyyy-MM-ddTHH:mm:ss" in the local time zone, as DeletionDate= holds it.
    static std::string deletionDate(std::int64_t unixSeconds);

    // "Quorvel-": the prefix of every entry this system writes.
    static constexpr std::string_view kEntryPrefix = "Quorvel-";

private:
    static std::string existingAncestor(const std::string& path);
    static std::optional<std::uint64_t> device(const std::string& path);
};

}  // namespace quorvel
