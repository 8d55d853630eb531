#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel::paths {

// One entry of a folder listing with its type as lstat sees it: a symbolic
// link is a link, never what it points at.
struct DirectoryEntry {
    std::string name;
    bool isDirectory = false;
    bool isSymbolicLink = false;
};

// The entries of a folder ("." and ".." left out, hidden ones kept) in listing
// order, typed from the listing itself where the file system says, else by
// lstat. An entry whose type cannot be read is left out. Nothing when the
// folder cannot be listed.
std::optional<std::vector<DirectoryEntry>> listEntries(const std::string& folder);

}  // namespace quorvel::paths
