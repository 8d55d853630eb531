/*
 * Opens a folder, following a link at its path, and turns its listing into names with two type
 * flags.
 */
#include "platform/DirectoryEntries.hpp"

#include <fcntl.h>

#include "platform/Descriptor.hpp"
#include "platform/DirectoryListing.hpp"

namespace quorvel::paths {

std::optional<std::vector<DirectoryEntry>> listEntries(const std::string& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        return std::nullopt;
    }
    std::vector<DirectoryEntry> entries;
    // The listing's error is not passed on: once the folder is open, the entries gathered are
    // returned.
    int error = 0;
    listDirectory(
        fd.get(), ListingFailure::partial,
        [&entries](const ListedEntry& entry) {
            // Both flags stay false for a regular file or any other type.
            entries.push_back({std::string(entry.name, entry.length), entry.type == DT_DIR,
                               entry.type == DT_LNK});
            return true;
        },
        error);
    return entries;
}

}  // namespace quorvel::paths
