#include "linux/cleanup/LinuxCleanupExecution.hpp"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>

#include "core/ByteCount.hpp"
#include "core/CleanCancellation.hpp"
#include "core/CredentialProtection.hpp"
#include "core/PathResolver.hpp"
#include "linux/cleanup/LinuxAutoClean.hpp"
#include "linux/cleanup/LinuxCleanupMetadata.hpp"
#include "linux/cleanup/LinuxCleanupTrash.hpp"
#include "linux/cleanup/LinuxFileWriteError.hpp"
#include "linux/cleanup/LinuxPermanentRemoval.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"
#include "linux/cleanup/LinuxStagedRemoval.hpp"
#include "linux/cleanup/LinuxTrustedHome.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"
#include "linux/projects/LinuxDevelopmentProcesses.hpp"
#include "linux/projects/LinuxProjectArtifactSafety.hpp"
#include "linux/projects/LinuxProjectPaths.hpp"
#include "linux/scan/LinuxIDEScanCatalog.hpp"
#include "linux/scan/LinuxRunningApps.hpp"
#include "linux/scan/LinuxVersionManagerCatalog.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;

// A passing project check is trusted this long for later entries of the same root.
constexpr std::chrono::milliseconds kProjectRecheckInterval{3000};

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool isIDECategory(const std::string& id) {
    return startsWith(id, "editors.jetbrains-old.") || startsWith(id, "android.sysimages.") ||
           startsWith(id, "android.components.");
}

// Some rule with exactly this id still offers root among its locations.
bool stillOffered(const std::vector<FileScanRule>& rules, const LinuxCleanupEntry& entry,
                  const LinuxTrustedHome& trusted) {
    std::string root = trusted.rebase(entry.root);
    for (const auto& rule : rules) {
        if (rule.id != entry.categoryID) {
            continue;
        }
        for (const auto& pattern : rule.patterns) {
            for (const auto& location : PathResolver::expand(pattern)) {
                if (trusted.rebase(location) == root) {
                    return true;
                }
            }
        }
    }
    return false;
}

struct Run {
    std::string home;
    LinuxTrustedHome trusted;
    std::string canonicalHome;
    std::vector<std::string> projectRoots;
    std::map<std::string, Clock::time_point> projectChecks;
    const std::optional<Date>& cutoff;
    const LinuxCleanup::BlockingProcess& blockingProcess;
    LinuxDevelopmentProcesses& developmentProcesses;
    const std::function<Clock::time_point()>& now;
    // The home's credential folders, resolved once for every entry.
    const CredentialProtection::Folders& credentials;

    bool isCredential(const std::string& path) const {
        return CredentialProtection::shieldsHuggingFaceToken(path) ||
               CredentialProtection::isCredentialLocation(path, canonicalHome, credentials);
    }

    // A folder's resolution, kept for the entries after it that name the
    // same folder: the children of one listed folder share it, their root
    // and their Trash folder, and are checked within moments of each other.
    // What is acted on is still reached from "/" without a link and by its
    // identity (plannedParent), and each child is lstat'ed afresh.
    struct Resolved {
        std::string path;
        std::optional<std::string> canonical;

        const std::string& of(const std::string& folder) {
            if (!canonical || path != folder) {
                canonical = paths::resolveExistingPrefix(folder);
                path = folder;
            }
            return *canonical;
        }
    };
    Resolved listedFolder{};
    Resolved rootFolder{};
    Resolved trashFolder{};

    // Every path test of an entry just before it is touched.
    bool pathsStillMatch(const LinuxCleanupEntry& entry, const std::string& trash) {
        auto metadata = LinuxCleanup::fileMetadata(entry.url);
        if (!metadata || metadata->isSymbolicLink != entry.isSymbolicLink) {
            return false;
        }
        const std::string parentPath = paths::parent(entry.url);
        const std::string& parentCanonical = listedFolder.of(parentPath);
        const std::string& rootPath =
            entry.root == parentPath ? parentCanonical : rootFolder.of(entry.root);
        // What is no link resolves as its folder does, then its own name.
        const std::string name = paths::lastComponent(entry.url);
        std::string target =
            entry.isSymbolicLink ? paths::standardize(entry.url)
            : name != "." && name != ".." && paths::join(parentPath, name) == entry.url
                ? paths::join(parentCanonical, name)
                : paths::resolveExistingPrefix(entry.url);
        const std::string& trashPath = trashFolder.of(trash);
        std::string plain = trusted.rebase(entry.url);
        bool projectRoot = !entry.allowProtectedContent &&
                           startsWith(entry.categoryID, "project.") &&
                           LinuxProjectPaths::contains(rootPath, projectRoots);
        if (rootPath != entry.canonicalRootPath ||
            !(paths::isInside(rootPath, canonicalHome) || projectRoot) ||
            target != entry.canonicalPath || !paths::isInsideOrEqual(target, rootPath) ||
            parentCanonical != entry.canonicalParentPath ||
            paths::isInsideOrEqual(target, trashPath) ||
            paths::isInsideOrEqual(trashPath, target) ||
            LinuxProjectTrash::isVolumeTrashName(paths::lastComponent(target)) ||
            LinuxProjectTrash::isVolumeTrashName(paths::lastComponent(plain))) {
            return false;
        }
        auto identity = LinuxCleanup::itemIdentity(entry.url);
        if (!identity || *identity != entry.fileIdentity) {
            return false;
        }
        auto rootMetadata = LinuxCleanup::fileMetadata(entry.root);
        if (rootMetadata && rootMetadata->isSymbolicLink) {
            return false;
        }
        if (cutoff && !LinuxAutoClean::isOlderThan(entry.url, *cutoff)) {
            return false;
        }
        if (isCredential(target) ||
            (!entry.allowProtectedContent &&
             LinuxCleanup::isProtectedName(paths::lastComponent(target))) ||
            isCredential(plain) ||
            (!entry.allowProtectedContent &&
             LinuxCleanup::isProtectedName(paths::lastComponent(plain)))) {
            return false;
        }
        return entry.allowProtectedContent || entry.isSymbolicLink ||
               !LinuxCleanup::containsUnsafeContent(entry.url);
    }

    // The line that refuses the entry, or nothing when it may be touched.
    std::optional<std::string> recheck(const LinuxCleanupEntry& entry, const std::string& trash) {
        if (startsWith(entry.categoryID, "project.")) {
            auto checked = projectChecks.find(entry.root);
            bool recent = checked != projectChecks.end() &&
                          now() - checked->second <= kProjectRecheckInterval;
            if (!recent) {
                std::string refused =
                    "Project changed, contains tracked files, or has a running build: " +
                    entry.root;
                auto artifact = LinuxProjectArtifactSafety::artifact(entry.root);
                if (!artifact) {
                    return refused;
                }
                // The processes as they are now: one started, one that ran a
                // build or one that moved here since the last root's check
                // protects this one.
                const Clock::time_point checkedAt = now();
                auto activity = LinuxDevelopmentActivity::current(
                    *artifact, [this](const std::vector<std::string>& scopes) {
                        return developmentProcesses.current(scopes);
                    });
                if (LinuxProjectArtifactSafety::reasonToSkip(*artifact, activity)) {
                    return refused;
                }
                projectChecks[entry.root] = checkedAt;
            }
        }
        if (auto process = blockingProcess(entry.categoryID)) {
            return "Skipped " + entry.categoryName + ": " + *process + " is running.";
        }
        if (startsWith(entry.categoryID, "versions.stale.") &&
            !stillOffered(LinuxVersionManagerCatalog::rules(home), entry, trusted)) {
            return "Skipped toolchain that became current or retained: " + entry.root;
        }
        if (isIDECategory(entry.categoryID) &&
            !stillOffered(LinuxIDEScanCatalog::rules(home), entry, trusted)) {
            return "Skipped SDK or IDE version that became retained: " + entry.root;
        }
        if (!pathsStillMatch(entry, trash)) {
            // A root that went away takes all its entries with it: the
            // line names the root, once for all of them.
            if (!exists(entry.root)) {
                return "Skipped changed or protected path: " + entry.root;
            }
            return "Skipped changed or protected path: " + entry.url;
        }
        return std::nullopt;
    }

    static bool exists(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
    }
};

LinuxFileID fileID(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The entry's parent folder, opened from "/" without following any link, when
// it is still the folder the plan saw and still holds the planned item under
// the entry's name. Whatever is swapped in on the way after this cannot
// redirect an action taken relative to it.
std::optional<DirectoryHandle> plannedParent(const LinuxCleanupEntry& entry) {
    int error = 0;
    auto parent = DirectoryHandle::openWithoutLinks(entry.canonicalParentPath, error);
    struct stat st {};
    if (!parent || ::fstat(parent->fd(), &st) != 0 || fileID(st) != entry.parentID ||
        !parent->statChild(paths::lastComponent(entry.url), st) || fileID(st) != entry.itemID) {
        return std::nullopt;
    }
    return parent;
}

void note(LinuxCleanupJournal* journal, const LinuxCleanupJournal::Line& line) {
    if (journal != nullptr) {
        journal->append(line);
    }
}

// An entry that failed with a line of its own, not "<path>: <error>", and
// what its removal freed before it failed.
struct EntryFailure : std::runtime_error {
    explicit EntryFailure(const std::string& line, std::int64_t freed = 0)
        : std::runtime_error(line), freedBytes(freed) {}
    std::int64_t freedBytes;
};

// Removes the folder name of parent for good. With its journal line on disk
// it is first renamed to a hidden staging name in the same parent, so that a
// removal cut short never leaves half a folder in its place: a stop may then
// end the removal, and the next history load removes the staged rest.
// Without that line nothing would find a staged rest again: the folder is
// removed in place, whole, whatever a stop says.
void removeFolder(const LinuxCleanupEntry& entry, const std::string& name,
                  const DirectoryHandle& parent, LinuxCleanupJournal::Line line,
                  LinuxCleanupJournal* journal, const LinuxStagedRemoval::Remover& remover,
                  const LinuxStagedRemoval::Staged& staged,
                  const CredentialProtection::Folders& credentials) {
    if (CredentialProtection::isCredentialLocation(entry.url, std::nullopt, credentials)) {
        throw std::system_error(EPERM, std::generic_category(), entry.url);
    }
    const std::string staging = LinuxCleanupJournal::stagingName();
    const std::string stagingPath = paths::join(entry.canonicalParentPath, staging);
    line.staging = stagingPath;
    line.stagingID = entry.itemID;
    LinuxStagedRemoval::Outcome outcome;
    const bool journalled = journal != nullptr && journal->append(line);
    if (journalled) {
        try {
            // Emptied, the folder leaves its staging name only once its mark
            // is on disk: until then the staged folder itself tells a load
            // that the entry is ours and gone.
            outcome = LinuxStagedRemoval::stageAndRemove(
                parent, name, staging, entry.itemID, entry.url,
                [] { return CleanCancellation::shouldStop(); },
                [&] { return !journal->markRemoving(line, entry.itemID); }, remover, staged);
        } catch (...) {
            journal->finished(stagingPath);  // nothing was staged
            throw;
        }
        // A staged folder of ours still there keeps its line for the next load.
        if (!outcome.stagingLeft) {
            journal->finished(stagingPath);
        }
    } else {
        outcome = LinuxStagedRemoval::removeInPlace(parent, name, entry.itemID, entry.url, remover);
    }
    switch (outcome.state) {
        case LinuxStagedRemoval::Outcome::State::gone:
        case LinuxStagedRemoval::Outcome::State::stopped:
            return;
        case LinuxStagedRemoval::Outcome::State::changed:
            // Staged, it was moved: then the name it went to held another.
            throw EntryFailure(journalled ? entry.url + ": changed during removal"
                                          : "Skipped changed or protected path: " + entry.url);
        case LinuxStagedRemoval::Outcome::State::failed:
            throw EntryFailure(
                LinuxStagedRemoval::failureText(entry.url, outcome, entry.sizeBytes),
                outcome.files == 0 ? 0 : LinuxStagedRemoval::freedBytes(outcome, entry.sizeBytes));
    }
}

// Moves or removes the entry through its parent folder, its line journalled
// first; the trash identifier when it went to the Trash.
std::optional<std::string> act(const LinuxCleanupEntry& entry, const CleanupRecord::Item& item,
                               CleanupMode mode, const std::string& trash,
                               const DirectoryHandle& parent, const std::string& home,
                               LinuxCleanupJournal* journal,
                               const LinuxStagedRemoval::Remover& remover,
                               const LinuxStagedRemoval::Staged& staged,
                               const CredentialProtection::Folders& credentials) {
    const std::string name = paths::lastComponent(entry.url);
    LinuxCleanupJournal::Line line{.item = item.id,
                                   .categoryID = item.categoryID,
                                   .categoryName = item.categoryName,
                                   .originalPath = item.originalPath,
                                   .estimatedBytes = item.estimatedBytes};
    if (mode == CleanupMode::trash) {
        std::string entryName = LinuxCleanup::trashEntryName(entry.url);
        line.trash = trash;
        line.trashIdentifier = entryName;
        note(journal, line);
        return LinuxCleanup::moveToTrash(parent, name, entry.url, trash, home, entryName);
    }
    if (entry.allowProtectedContent) {
        throw std::system_error(LinuxFileWriteError::noPermission, entry.url);
    }
    // What is no folder goes in one unlink: its line carries the mark of
    // that last step, with the identity it removes.
    line.removing = entry.itemID;
    if (entry.isSymbolicLink) {
        note(journal, line);
        if (::unlinkat(parent.fd(), name.c_str(), 0) != 0) {
            throw std::system_error(LinuxFileWriteError::unknown, entry.url);
        }
        return std::nullopt;
    }
    struct stat st {};
    if (parent.statChild(name, st) && S_ISDIR(st.st_mode)) {
        line.removing.reset();
        removeFolder(entry, name, parent, std::move(line), journal, remover, staged, credentials);
        return std::nullopt;
    }
    note(journal, line);
    LinuxPermanentRemoval::remove(parent, name, entry.url, &credentials);
    return std::nullopt;
}

}  // namespace

LinuxCleanupResult LinuxCleanup::execute(const LinuxCleanupPlan& plan,
                                         const ExecuteOptions& options) {
    const std::string& home = options.home;
    const CleanupMode mode = options.mode;
    const std::optional<std::string>& trashDirectory = options.trashDirectory;
    const std::function<Clock::time_point()> now =
        options.clock ? options.clock : [] { return Clock::now(); };
    const BlockingProcess blockingProcess =
        options.blockingProcess
            ? options.blockingProcess
            : LinuxRunningApps::blockingWithin(LinuxRunningApps::kCheckFreshness,
                                               options.runningProcesses, now);
    LinuxDevelopmentProcesses developmentProcesses(kProjectRecheckInterval, now,
                                                   options.projectProcesses);
    LinuxTrustedHome trusted(home);
    const CredentialProtection::Folders credentials =
        options.credentialFolders ? options.credentialFolders(trusted.path())
                                  : CredentialProtection::resolveFolders(trusted.path());
    // The removal's own credential test asks the same folders.
    const LinuxStagedRemoval::Remover remover =
        options.remover ? options.remover
                        : [&credentials](const DirectoryHandle& parent, const std::string& name,
                                         const DirectoryHandle& folder, const std::string& path,
                                         const LinuxPermanentRemoval::Stop& stop,
                                         const LinuxPermanentRemoval::Stop& last) {
                              return LinuxPermanentRemoval::removeOpened(parent, name, folder, path,
                                                                         stop, &credentials, last);
                          };
    std::vector<std::string> projectRoots;
    for (const auto& root : LinuxProjectPaths::roots(home, options.additionalProjectRoots)) {
        projectRoots.push_back(trusted.rebase(root));
    }
    Run run{home,
            trusted,
            trusted.path(),
            std::move(projectRoots),
            {},
            options.notNewerThan,
            blockingProcess,
            developmentProcesses,
            now,
            credentials};
    std::set<std::string> swept;     // Trash folders cleared of orphaned descriptions
    std::set<std::string> reported;  // roots found gone
    LinuxCleanupResult result;
    result.mode = mode;
    for (const auto& entry : plan.entries) {
        if (CleanCancellation::shouldStop()) {
            break;
        }
        CleanupRecord::Item item;
        item.categoryID = entry.categoryID;
        item.categoryName = entry.categoryName;
        item.originalPath = entry.url;
        item.estimatedBytes = std::max<std::int64_t>(entry.sizeBytes, 0);

        std::string trash =
            trashDirectory ? *trashDirectory : LinuxProjectTrash::directory(entry.url, home);
        std::optional<std::string> failure;
        std::int64_t partlyFreed = 0;
        try {
            failure = run.recheck(entry, trash);
            std::optional<DirectoryHandle> parent;
            if (!failure && !(parent = plannedParent(entry))) {
                failure = "Skipped changed or protected path: " + entry.url;
            }
            if (!failure) {
                if (mode == CleanupMode::trash && swept.insert(trash).second) {
                    LinuxProjectTrash::removeOrphanDescriptions(trash, home);
                }
                item.trashIdentifier = act(entry, item, mode, trash, *parent, home, options.journal,
                                           remover, options.staged, credentials);
            }
        } catch (const EntryFailure& e) {
            failure = e.what();
            partlyFreed = e.freedBytes;
        } catch (const std::exception& e) {
            failure = entry.url + ": " + describeFailure(e);
        }
        const bool goneRoot = failure && entry.url != entry.root &&
                              *failure == "Skipped changed or protected path: " + entry.root;
        if (goneRoot) {
            // One line for all entries of a root that is gone, and no item.
            if (reported.insert(entry.root).second) {
                result.failures.push_back(*failure);
                result.skipped.push_back(*failure);
            }
            if (options.progress) {
                options.progress(result);
            }
            continue;
        }
        if (failure) {
            item.state = CleanupRecord::State::failed;
            item.message = *failure;
            item.trashIdentifier.reset();
            if (partlyFreed > 0) {
                item.freedBytes = partlyFreed;
            }
            result.failures.push_back(*failure);
        } else {
            item.state = mode == CleanupMode::trash ? CleanupRecord::State::trashed
                                                    : CleanupRecord::State::deleted;
            ++result.completedCount;
            result.processedBytes = addBytes(result.processedBytes, entry.sizeBytes);
        }
        result.items.push_back(std::move(item));
        if (options.progress) {
            options.progress(result);
        }
    }
    return result;
}

}  // namespace quorvel
