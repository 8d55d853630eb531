#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CleanupMode.hpp"
#include "core/CleanupRecord.hpp"

namespace quorvel {

class LinuxCleanupReads;

// A file's st_dev and st_ino: which file a name led to.
struct LinuxFileID {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const LinuxFileID&, const LinuxFileID&) = default;
};

// One verified item of a plan, with what it was when it was verified. The
// execution re-checks each field before it touches the item.
struct LinuxCleanupEntry {
    std::string categoryID;    // the allowed rule that produced it ("project.<path>" for projects)
    std::string categoryName;  // that rule's name
    std::string root;          // the scan root it was found under, as the scan reported it
    std::string canonicalRootPath;
    std::string url;            // the item itself: the root, or root + "/" + child name
    std::string canonicalPath;  // links resolved; for a link, its standardized path (not followed)
    std::string canonicalParentPath;
    std::int64_t sizeBytes = 0;  // allocated bytes; 0 for a link
    std::string fileIdentity;    // LinuxCleanup::itemIdentity, or "unavailable"
    bool isSymbolicLink = false;
    // The item (lstat) and its parent folder as planned: the action goes
    // through descriptors of exactly these two.
    LinuxFileID itemID;
    LinuxFileID parentID;
    // Set only by the app-data plan: the whole folder goes although it holds
    // protected names, and only ever into the Trash.
    bool allowProtectedContent = false;

    // Unique within a plan.
    const std::string& id() const { return url; }

    friend bool operator==(const LinuxCleanupEntry&, const LinuxCleanupEntry&) = default;
};

// The entries a clean-up may touch, and one readable line per refused row,
// root or item. A plan holds folder fingerprints that only this process can
// compare, so it is executed by the process that built it.
struct LinuxCleanupPlan {
    std::vector<LinuxCleanupEntry> entries;
    std::vector<std::string> skippedPaths;
    // A row's part planned for figures kept across requests: what it read
    // (LinuxCleanup::PlanOptions::keepReads). Not part of the plan itself.
    std::shared_ptr<const LinuxCleanupReads> reads{};

    // Sum of the entries' sizeBytes.
    std::int64_t estimatedBytes() const;

    friend bool operator==(const LinuxCleanupPlan& a, const LinuxCleanupPlan& b) {
        return a.entries == b.entries && a.skippedPaths == b.skippedPaths;
    }
};

// The outcome of executing a plan.
struct LinuxCleanupResult {
    CleanupMode mode = CleanupMode::trash;   // as asked for
    int completedCount = 0;                  // entries trashed or deleted
    std::int64_t processedBytes = 0;         // their planned sizeBytes
    std::vector<std::string> failures;       // one line per skipped or failed entry
    std::vector<CleanupRecord::Item> items;  // one per entry reached, in plan order
    // Lines for the record's skipped list, of entries that have no item: one
    // per root found gone, which stands for all its entries, and one per
    // model file its server kept.
    std::vector<std::string> skipped{};
};

}  // namespace quorvel
