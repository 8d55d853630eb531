#include "linux/cleanup/LinuxCleanHistory.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string_view>
#include <system_error>

#include "linux/base/LinuxFilesystem.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"
#include "linux/cleanup/LinuxTrustedHome.hpp"
#include "linux/projects/LinuxProjectPaths.hpp"
#include "platform/DirectoryHandle.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Xdg.hpp"
#include "platform/rt/LinuxBackgroundWork.hpp"

namespace quorvel {

namespace {

using HistoryError = LinuxCleanHistory::HistoryError;

// Records are small; this only bounds what a stray file can make us read.
constexpr std::size_t kMaxRecordBytes = 64u << 20;

std::string messageFor(HistoryError::Kind kind, const std::string& detail) {
    switch (kind) {
        case HistoryError::Kind::unsafeLocation:
            return "History or restore path is unsafe: " + detail;
        case HistoryError::Kind::missingTrashItem:
            return "The item is no longer in Trash. It may have been emptied.";
        case HistoryError::Kind::changedTrashInfo:
            return "Trash metadata no longer matches the cleaned item.";
        case HistoryError::Kind::destinationExists:
            return "The original path is already occupied; nothing was overwritten.";
        case HistoryError::Kind::missingParent:
            return "The original parent folder no longer exists.";
        case HistoryError::Kind::restoredButHistoryNotSaved:
            return "The item was restored, but its history could not be updated. Check the "
                   "original path before trying again.";
    }
    return detail;
}

HistoryError unsafe(const char* detail) {
    return HistoryError(HistoryError::Kind::unsafeLocation, detail);
}

bool isSymlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool existsNoFollow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string folderOf(const std::string& home, const std::optional<std::string>& override) {
    return override ? *override : LinuxCleanHistory::directory(home);
}

// What a save leaves when it ends between creating its temporary file and
// the rename: ".<record id>.json.tmp-XXXXXX".
bool isSaveLeftover(std::string_view name) {
    constexpr std::string_view kMark = ".json.tmp-";
    constexpr std::size_t kRandom = 6;
    return name.size() > 1 + kMark.size() + kRandom && name.front() == '.' &&
           name.substr(name.size() - kRandom - kMark.size(), kMark.size()) == kMark;
}

// Longer than any save takes from creating its temporary file to the rename,
// so a save of another process is never cut short.
constexpr std::int64_t kLeftoverAgeSeconds = 300;

void removeSaveLeftovers(const DirectoryHandle& dir, const std::vector<std::string>& names) {
    const auto now = static_cast<std::int64_t>(::time(nullptr));
    for (const auto& name : names) {
        struct stat st {};
        if (dir.statChild(name, st) && S_ISREG(st.st_mode) &&
            now - static_cast<std::int64_t>(st.st_mtim.tv_sec) > kLeftoverAgeSeconds) {
            ::unlinkat(dir.fd(), name.c_str(), 0);
        }
    }
}

// The extension after the last "." of a name that does not start with it.
bool hasJsonExtension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 &&
           name.compare(dot, std::string::npos, ".json") == 0;
}

std::string trashFolderFor(const CleanupRecord::Item& item, const std::string& home,
                           const std::optional<std::string>& override) {
    return override ? *override : LinuxProjectTrash::directory(item.originalPath, home);
}

}  // namespace

LinuxCleanHistory::HistoryError::HistoryError(Kind kind, std::string detail)
    : UserError(messageFor(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

bool LinuxCleanHistory::isOwnTrashIdentifier(const std::string& identifier) {
    return identifier.rfind(LinuxProjectTrash::kEntryPrefix, 0) == 0 &&
           identifier.find('/') == std::string::npos && identifier.find("..") == std::string::npos;
}

std::string LinuxCleanHistory::directory(const std::string& home) {
    return paths::join(xdg::stateHome(home), "quorvel-linux/history");
}

std::vector<CleanupRecord> LinuxCleanHistory::load(
    const std::string& home, const std::optional<std::string>& historyDirectory) {
    std::string folder = folderOf(home, historyDirectory);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        return {};
    }
    if (S_ISLNK(st.st_mode)) {
        throw unsafe("history folder is a symlink");
    }
    int error = 0;
    auto dir = DirectoryHandle::open(folder, error);
    if (!dir) {
        throw std::system_error(error, std::generic_category(), folder);
    }
    std::vector<std::string> names, leftovers;
    bool listed = dir->list(
        ListingFailure::stop,
        [&names, &leftovers](const ListedEntry& entry) {
            std::string name(entry.name, entry.length);
            if (hasJsonExtension(name)) {
                names.push_back(std::move(name));
            } else if (isSaveLeftover(name)) {
                leftovers.push_back(std::move(name));
            }
            return true;
        },
        error);
    if (!listed) {
        throw std::system_error(error, std::generic_category(), folder);
    }
    removeSaveLeftovers(*dir, leftovers);
    std::vector<CleanupRecord> records;
    for (const auto& name : names) {
        std::string path = paths::join(folder, name);
        if (isSymlink(path)) {
            continue;
        }
        std::error_code ec;
        auto text = privatefiles::read(path, kMaxRecordBytes, ec);
        if (!text) {
            throw std::system_error(ec ? ec : std::make_error_code(std::errc::io_error), path);
        }
        records.push_back(CleanupRecord::decode(*text));
    }
    std::stable_sort(
        records.begin(), records.end(),
        [](const CleanupRecord& a, const CleanupRecord& b) { return a.date > b.date; });
    return records;
}

void LinuxCleanHistory::save(const CleanupRecord& record, const std::string& home,
                             const std::optional<std::string>& historyDirectory) {
    std::string folder = folderOf(home, historyDirectory);
    if (isSymlink(folder)) {
        throw unsafe("history folder is a symlink");
    }
    privatefiles::ensurePrivateFolder(folder);
    std::string file = paths::join(folder, record.id.string() + ".json");
    if (isSymlink(file)) {
        throw unsafe("record is a symlink");
    }
    const std::string text = record.encode();
    // Load refuses larger files, and one of them would make the whole history
    // unreadable: such a record is reported as not saved instead.
    if (text.size() > kMaxRecordBytes) {
        throw std::system_error(EFBIG, std::generic_category(), file);
    }
    privatefiles::writeAtomically(file, text);
    if (::chmod(file.c_str(), 0600) != 0) {
        throw std::system_error(errno, std::generic_category(), file);
    }
}

LinuxCleanHistory::Snapshot LinuxCleanHistory::loadSnapshot(
    const std::string& home, const std::optional<std::string>& historyDirectory) {
    return LinuxBackgroundWork::offCaller([&]() -> Snapshot {
        Snapshot snapshot;
        try {
            snapshot.records = load(home, historyDirectory);
        } catch (const std::exception& e) {
            snapshot.error = e.what();
            return snapshot;
        }
        for (const auto& record : snapshot.records) {
            for (const auto& item : record.items) {
                if (item.state != CleanupRecord::State::trashed || !item.trashIdentifier ||
                    !isOwnTrashIdentifier(*item.trashIdentifier)) {
                    continue;
                }
                std::string entry = paths::join(trashFolderFor(item, home, std::nullopt),
                                                "files/" + *item.trashIdentifier);
                if (existsNoFollow(entry)) {
                    snapshot.restorable.push_back(item.id);
                }
            }
        }
        return snapshot;
    });
}

CleanupRecord LinuxCleanHistory::restore(const Uuid& recordID, const Uuid& itemID,
                                         const std::string& home,
                                         const std::optional<std::string>& historyDirectory,
                                         const std::optional<std::string>& trashDirectory,
                                         const std::vector<std::string>& additionalProjectRoots) {
    auto records = load(home, historyDirectory);
    auto record = std::find_if(records.begin(), records.end(),
                               [&](const CleanupRecord& r) { return r.id == recordID; });
    if (record == records.end()) {
        throw unsafe("no restorable item");
    }
    auto item = std::find_if(record->items.begin(), record->items.end(),
                             [&](const CleanupRecord::Item& i) { return i.id == itemID; });
    if (item == record->items.end() || item->state != CleanupRecord::State::trashed ||
        !item->trashIdentifier || !isOwnTrashIdentifier(*item->trashIdentifier)) {
        throw unsafe("no restorable item");
    }

    const std::string& identifier = *item->trashIdentifier;
    std::string trash = trashFolderFor(*item, home, trashDirectory);
    std::string trashed = paths::join(trash, "files/" + identifier);
    std::string infoFile = paths::join(trash, "info/" + identifier + ".trashinfo");
    std::string target = item->originalPath;
    std::string parent = paths::parent(target);
    // Links are trusted only on the way to the home folder.
    LinuxTrustedHome trusted(home);
    const std::string& homePath = trusted.path();
    std::string parentPath = paths::resolveExistingPrefix(parent);

    bool inHome = paths::isInsideOrEqual(parentPath, homePath);
    bool inProjectRoot =
        item->categoryID.rfind("project.", 0) == 0 &&
        LinuxProjectPaths::contains(parentPath + "/",
                                    LinuxProjectPaths::roots(home, additionalProjectRoots));
    if (!inHome && !inProjectRoot) {
        throw unsafe("original parent resolves outside home");
    }
    if (trusted.rebase(trash) != paths::resolveExistingPrefix(trash) ||
        trusted.rebase(parent) != parentPath || isSymlink(trash) || isSymlink(infoFile) ||
        isSymlink(target) || isSymlink(parent)) {
        throw unsafe("a restore path is a symlink");
    }
    if (!existsNoFollow(trashed)) {
        throw HistoryError(HistoryError::Kind::missingTrashItem);
    }
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0) {
        throw HistoryError(HistoryError::Kind::missingParent);
    }
    if (existsNoFollow(target)) {
        throw HistoryError(HistoryError::Kind::destinationExists);
    }

    std::error_code ec;
    auto info = privatefiles::read(infoFile, 1u << 20, ec);
    if (!info) {
        throw std::system_error(ec ? ec : std::make_error_code(std::errc::io_error), infoFile);
    }
    auto decoded = LinuxProjectTrash::infoPath(*info);
    if (!decoded || *decoded != LinuxProjectTrash::metadataPath(target, trash)) {
        throw HistoryError(HistoryError::Kind::changedTrashInfo);
    }

    LinuxFilesystem::moveWithoutReplacing(trashed, target);

    CleanupRecord updated = *record;
    for (auto& i : updated.items) {
        if (i.id == itemID) {
            i.state = CleanupRecord::State::restored;
            i.message.reset();
            break;
        }
    }
    try {
        save(updated, home, historyDirectory);
    } catch (...) {
        try {
            LinuxFilesystem::moveWithoutReplacing(target, trashed);
        } catch (...) {
            throw HistoryError(HistoryError::Kind::restoredButHistoryNotSaved);
        }
        throw;
    }
    ::unlink(infoFile.c_str());
    return updated;
}

}  // namespace quorvel
