/*
 * Turns selected model rows into a removal plan and carries it out, either file by file or through
 * a local Ollama server. Trash mode, a plan without tags and a server that does not answer all
 * lead to remove, which checks every path before touching it. Otherwise the Ollama files are
 * measured, the server is asked to delete each tag, and a second look at the disk decides what is
 * reported as its work. Only the files outside Ollama then go through remove, and both results are
 * joined into one.
 */
#include "linux/models/LinuxLocalModelCleanup.hpp"

#include <sys/stat.h>

#include <exception>
#include <system_error>

#include "core/ByteCount.hpp"
#include "core/CleanCancellation.hpp"
#include "core/CredentialProtection.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "linux/cleanup/LinuxFileWriteError.hpp"
#include "linux/cleanup/LinuxPermanentRemoval.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "linux/models/LinuxOllamaProbe.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

namespace {

// Allocated bytes of a file (links followed; its length when the file system
// reports no blocks), of a folder's whole tree; 0 when it cannot be examined.
std::int64_t sizeOf(const std::string& path) {
    struct stat st {};
    // Follows links, so a link is measured by its target. Callers that remove only the link must
    // not use this figure for it.
    if (::stat(path.c_str(), &st) != 0) {
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        return DiskUsageCalculator::size(path);
    }
    return storedBytes(static_cast<std::int64_t>(st.st_blocks),
                       static_cast<std::int64_t>(st.st_size));
}

// Where removing path acts: for a link the link itself (its folder resolved),
// for anything else the item it leads to.
std::string actedOn(const std::string& path, const std::string& canonical, bool isLink) {
    if (!isLink) {
        return canonical;
    }
    // Resolving the whole path would follow the link to its target. For a link in.pt in
    // checkpoints that leads to hub/target.pt, the result is the real checkpoints folder plus
    // in.pt, which is the entry the removal takes away.
    return paths::join(CredentialProtection::canonical(paths::parent(path)),
                       paths::lastComponent(path));
}

// Builds the record entry for a file that was not removed. Refusals pass 0 bytes because they
// happen before anything is measured; a removal that failed passes the measured size.
CleanupRecord::Item failedItem(const std::string& path, std::int64_t bytes,
                               const std::string& message) {
    CleanupRecord::Item item;
    item.categoryID = LinuxLocalModelCleanup::kCategoryID;
    item.categoryName = LinuxLocalModelCleanup::kCategoryName;
    item.originalPath = path;
    item.estimatedBytes = bytes;
    item.state = CleanupRecord::State::failed;
    item.message = message;
    return item;
}

}  // namespace

LinuxModelCleanupPlan LinuxLocalModelCleanup::plan(const LocalModelInventory& inventory,
                                                   const std::set<std::string>& selectedRuleIDs) {
    std::set<std::string> ids;
    for (const auto& ruleID : selectedRuleIDs) {
        // Ids that do not name a model give no value here and drop out, so the caller may pass its
        // whole selection.
        if (auto id = LinuxLocalModels::modelID(ruleID)) {
            ids.insert(*id);
        }
    }
    // The inventory gets all chosen models at once, because a shared blob can go only when none of
    // its users is kept. Planning model by model would leave such blobs behind.
    LocalModelDeletionPlan deletion = inventory.plan(ids);
    LinuxModelCleanupPlan plan;
    plan.files = std::move(deletion.files);
    plan.estimatedBytes = deletion.reclaimableBytes;
    plan.ollamaTags = std::move(deletion.ollamaTags);
    plan.ollamaFiles = std::move(deletion.ollamaFiles);
    plan.otherFiles = std::move(deletion.otherFiles);
    plan.storeRoots = std::move(deletion.storeRoots);
    return plan;
}

std::optional<LinuxLocalModelCleanup::LinkMetadata> LinuxLocalModelCleanup::linkMetadata(
    const std::string& path) {
    struct stat st {};
    // Looks at the entry itself, so a link whose target is missing still counts as present. Other
    // code here also uses an empty result as the sign that a path is gone.
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return LinkMetadata{S_ISLNK(st.st_mode)};
}

// Handles the files in the order given and keeps going after a failure. Each one ends as a
// completed item, as a failed item with its message, or with no trace when it no longer exists.
// The checks run from home to credentials to store, and the first that refuses decides the
// message.
LinuxCleanupResult LinuxLocalModelCleanup::remove(const std::vector<std::string>& files,
                                                  const LinuxModelCleanupPlan& plan,
                                                  CleanupMode mode, const std::string& home,
                                                  const std::string& homePath,
                                                  LinuxCleanupJournal* journal) {
    LinuxCleanupResult result;
    result.mode = mode;
    // Keeps the two lists in step: every message in failures from here also stands on an item of
    // its own.
    auto fail = [&](const std::string& path, std::int64_t bytes, const std::string& message) {
        result.failures.push_back(message);
        result.items.push_back(failedItem(path, bytes, message));
    };
    for (const auto& url : files) {
        // Leaves the loop with what was done so far; files not reached get neither an item nor a
        // message.
        if (CleanCancellation::shouldStop()) {
            break;
        }
        std::string path = paths::standardize(url);
        std::string canonical = CredentialProtection::canonical(path);
        // Both the spelled path and the place it resolves to must be inside home. A link in the
        // store that leads out of home is therefore refused, even though only the link would be
        // removed.
        if (!paths::isInside(canonical, homePath) || !paths::isInside(path, homePath)) {
            fail(path, 0, "Skipped model file outside the home folder: " + path);
            continue;
        }
        // Tests the resolved path, so a link with a harmless name that leads to a credential is
        // refused as well.
        if (CredentialProtection::shieldsHuggingFaceToken(canonical) ||
            CredentialProtection::isCredentialLocation(canonical, homePath)) {
            fail(path, 0, "Protected file \u2014 skipped: " + path);
            continue;
        }
        auto metadata = linkMetadata(path);
        if (!metadata) {
            continue;  // already gone
        }
        // A planned file is only ever removed from the store it was found in,
        // so a manifest or a swapped link cannot lead the removal elsewhere.
        auto root = plan.storeRoots.find(url);
        // The plan's keys are the paths as it spelled them; the standardized spelling is tried
        // only when that one is not found.
        if (root == plan.storeRoots.end()) {
            root = plan.storeRoots.find(path);
        }
        if (root == plan.storeRoots.end()) {
            fail(path, 0, "Skipped model file outside its model store: " + path);
            continue;
        }
        std::string storeCanonical = CredentialProtection::canonical(root->second);
        // A store may itself be reached through a link. With ~/hf leading to ~/data/hub, a plan
        // can list a blob under data/hub and a snapshot under hf, so either spelling of the root
        // is accepted. What the removal acts on must still lie in the resolved store.
        if ((!paths::isInsideOrEqual(path, root->second) &&
             !paths::isInsideOrEqual(path, storeCanonical)) ||
            !paths::isInsideOrEqual(actedOn(path, canonical, metadata->isSymbolicLink),
                                    storeCanonical)) {
            fail(path, 0, "Skipped model file outside its model store: " + path);
            continue;
        }
        // Removing a link leaves its target in place, so it frees nothing worth counting.
        std::int64_t bytes = metadata->isSymbolicLink ? 0 : sizeOf(canonical);
        CleanupRecord::Item item;
        item.categoryID = kCategoryID;
        item.categoryName = kCategoryName;
        item.originalPath = path;
        item.estimatedBytes = bytes;
        // Carries the item's id, so that a journal line and the item in the result can be matched.
        LinuxCleanupJournal::Line line{.item = item.id,
                                       .categoryID = item.categoryID,
                                       .categoryName = item.categoryName,
                                       .originalPath = path,
                                       .estimatedBytes = bytes};
        try {
            if (mode == CleanupMode::permanent) {
                item.state = CleanupRecord::State::deleted;
                if (journal != nullptr) {
                    // Its mark: what the removal takes from the path.
                    struct stat st {};
                    // Taken without following links, so for a link the device and inode are its
                    // own and not its target's.
                    if (::lstat(path.c_str(), &st) == 0) {
                        line.removing = LinuxFileID{static_cast<std::uint64_t>(st.st_dev),
                                                    static_cast<std::uint64_t>(st.st_ino)};
                    }
                    // Written before the removal and inside the try: if the append throws, the
                    // file stays where it is and is reported as failed.
                    journal->append(line);
                }
                try {
                    LinuxPermanentRemoval::remove(path);
                } catch (const std::system_error&) {
                    // For a link the original error is replaced by a general one that names the
                    // path; other files keep the error they got.
                    if (metadata->isSymbolicLink) {
                        throw std::system_error(make_error_code(LinuxFileWriteError::unknown),
                                                path);
                    }
                    throw;
                }
            } else {
                item.state = CleanupRecord::State::trashed;
                // Folder and entry name are settled before the move, so the journal line can
                // already say where the file is going.
                line.trash = LinuxProjectTrash::directory(path, home);
                line.trashIdentifier = LinuxCleanup::trashEntryName(path);
                if (journal != nullptr) {
                    journal->append(line);
                }
                item.trashIdentifier =
                    LinuxCleanup::moveToTrash(path, *line.trash, *line.trashIdentifier);
            }
        } catch (const std::exception& error) {
            fail(path, bytes, path + ": " + describeFailure(error));
            result.items.back().id = item.id;  // the id its journal line names
            continue;
        }
        result.completedCount += 1;
        result.processedBytes = addBytes(result.processedBytes, bytes);
        result.items.push_back(std::move(item));
    }
    return result;
}

LinuxCleanupResult LinuxLocalModelCleanup::execute(const LinuxModelCleanupPlan& plan,
                                                   CleanupMode mode, const std::string& home,
                                                   LinuxCleanupJournal* journal) {
    const std::string homePath = CredentialProtection::canonical(home);
    // Trash mode has to keep the files, so the server is never asked. plan.files also holds the
    // manifests and blobs, which are then moved like the rest.
    if (mode == CleanupMode::trash || plan.ollamaTags.empty()) {
        return remove(plan.files, plan, mode, home, homePath, journal);
    }

    struct Measured {
        std::string path;
        std::int64_t bytes;
    };
    std::vector<Measured> measured;
    for (const auto& file : plan.ollamaFiles) {
        // Sizes must be taken now, since a file the server deletes can no longer be measured.
        // Files already missing are left out, or they would later be reported as deleted by the
        // server.
        if (linkMetadata(file)) {
            measured.push_back({file, sizeOf(file)});
        }
    }
    if (!LinuxOllamaProbe::request("/api/ps", "GET", std::nullopt, 1.0)) {
        // No server: every planned file, manifests and blobs included, goes here.
        return remove(plan.files, plan, mode, home, homePath, journal);
    }

    bool refused = false;
    bool stopped = false;
    for (const auto& tag : plan.ollamaTags) {
        if (CleanCancellation::shouldStop()) {
            stopped = true;
            break;
        }
        if (!LinuxOllamaProbe::request("/api/delete", "DELETE", LinuxOllamaProbe::deleteBody(tag),
                                       30.0)) {
            // The first refusal ends the requests. Tags accepted before it stay deleted, and their
            // files are still reported below.
            refused = true;
            break;
        }
    }

    // What the server removed is reported as its work. What it kept is its
    // own: a blob another model uses (one pulled since the plan, too) stays,
    // and is said to have stayed, unless a tag was refused or the run
    // stopped (its files stay as they are, as that line says).
    LinuxCleanupResult served;
    served.mode = mode;
    for (const auto& file : measured) {
        const std::string path = paths::standardize(file.path);
        // The disk decides, not the server's answer: of six planned files with one kept, five
        // become items and one becomes a skip line.
        if (!linkMetadata(file.path)) {
            CleanupRecord::Item item;
            item.categoryID = kServerCategoryID;
            item.categoryName = kServerCategoryName;
            item.originalPath = path;
            item.estimatedBytes = file.bytes;
            item.state = CleanupRecord::State::deleted;
            served.items.push_back(std::move(item));
            served.completedCount += 1;
            served.processedBytes = addBytes(served.processedBytes, file.bytes);
        } else if (!refused && !stopped) {
            served.skipped.push_back("Kept by Ollama: " + path);
        }
    }
    // Runs after a refusal too, but only with the files outside Ollama. What the server left
    // behind is not removed directly.
    LinuxCleanupResult rest = remove(plan.otherFiles, plan, mode, home, homePath, journal);

    LinuxCleanupResult result;
    result.mode = mode;
    result.completedCount = served.completedCount + rest.completedCount;
    result.processedBytes = addBytes(served.processedBytes, rest.processedBytes);
    if (refused) {
        result.failures.push_back(
            "Ollama refused the delete. Those model files were left unchanged.");
    }
    // Copies the skip lines into failures before the next statements move them into skipped; the
    // other way round they would be lost here.
    result.failures.insert(result.failures.end(), served.skipped.begin(), served.skipped.end());
    result.failures.insert(result.failures.end(), rest.failures.begin(), rest.failures.end());
    result.skipped = std::move(served.skipped);
    result.items = std::move(served.items);
    result.items.insert(result.items.end(), rest.items.begin(), rest.items.end());
    return result;
}

}  // namespace quorvel
