#pragma once

#include <compare>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "linux/projects/LinuxGitIndex.hpp"
#include "linux/projects/LinuxGitProgram.hpp"

namespace quorvel {

// The answers of "git ls-files" kept by project and git program: which
// artifact folder names directly in the project hold tracked files, with the
// index they were read from. An answer stands while that index is the same
// file and the same program asks, whichever process or run it is; each
// program keeps its own. They live for the program's lifetime and, between
// runs, in one private file of the home's cache folder, which the scanner and
// the desktop program both read and update. Thread-safe; the lock is never
// held across the file system.
struct LinuxGitListings {
    struct Listing {
        std::string repository;  // the project's Git root then
        LinuxGitIndex index;
        // The tracked paths' first components that are artifact folder names
        // (ProjectArtifact::markerNames), sorted; only such names are asked.
        std::vector<std::string> trackedNames;

        friend bool operator==(const Listing&, const Listing&) = default;
    };
    struct Key {
        std::string project;
        LinuxGitProgram git;  // the program that listed it

        friend auto operator<=>(const Key&, const Key&) = default;
    };
    using Table = std::map<Key, Listing>;

    static std::optional<Listing> find(const std::string& projectPath, const LinuxGitProgram& git);
    static void keep(const std::string& projectPath, const LinuxGitProgram& git, Listing listing);
    // Forgets every program's answer for the project.
    static void forget(const std::string& projectPath);
    // Forgets every answer, and that any file was read.
    static void forgetAll();

    // <cache folder>/quorvel-linux/git-listings.json.
    static std::string filePath(const std::string& home);
    // Far above the answers of a hundred thousand repositories (each about
    // 100 bytes and its path); a larger file was not written here.
    static constexpr std::size_t kMaxFileBytes = 32u << 20;

    // The file's answers, or nothing when it is not a file written for this
    // home: not JSON, another version (an older form too) or home, a field
    // missing, extra or of the wrong type, a path that is not absolute, a
    // project outside its repository, a name that is no artifact folder
    // name, a project given twice for one program.
    static std::optional<Table> parse(std::string_view text, const std::string& home);
    // The file for table: whole repositories while they fit in maxBytes (the
    // rest are asked again), those holding a project of first before the
    // others, none whose texts are not UTF-8. Nothing when home is not UTF-8.
    static std::optional<std::string> serialize(const Table& table, const std::string& home,
                                                std::size_t maxBytes = kMaxFileBytes,
                                                const std::set<Key>& first = {});

    // Adds the file's answers to those kept, once per home and process; an
    // answer kept already stays. A file that cannot be trusted (a link, not
    // the user's, open to group or others, too large) or parsed adds
    // nothing. Blocking.
    static void load(const std::string& home);
    // Writes the answers kept to the file (0600 in a 0700 folder, whole to a
    // temporary file renamed into place) unless none changed since it was
    // last read or written, nor when there is none and nothing to keep.
    // Another process's answers written since are taken in first (this
    // process's stand for what it used), and those of a program that is no
    // longer there are dropped; those this process used go first. Reports
    // nothing: a failure leaves the file as it was. Blocking.
    static void save(const std::string& home);
};

}  // namespace quorvel
