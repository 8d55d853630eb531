#include "linux/cleanup/LinuxCleanHistory.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <set>
#include <streambuf>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/CleanCancellation.hpp"
#include "core/CleanupRecordReader.hpp"
#include "core/CredentialProtection.hpp"
#include "linux/base/LinuxFilesystem.hpp"
#include "linux/cleanup/LinuxCleanupJournal.hpp"
#include "linux/cleanup/LinuxPermanentRemoval.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"
#include "linux/cleanup/LinuxStagedRemoval.hpp"
#include "linux/cleanup/LinuxTrustedHome.hpp"
#include "linux/projects/LinuxProjectPaths.hpp"
#include "platform/Descriptor.hpp"
#include "platform/DirectoryHandle.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Xdg.hpp"
#include "platform/rt/LinuxBackgroundWork.hpp"
#include "platform/rt/ProcessJobs.hpp"

namespace quorvel {

namespace {

using HistoryError = LinuxCleanHistory::HistoryError;

// As large as a journal may grow: a record takes in its run's journal
// whole. A quarter of a million items with paths of a hundred and fifty
// characters come to about 70 MB. This only bounds what a stray file can
// make us read.
constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 30;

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

// Something is at path, or a look cannot rule it out.
bool heldOrUnknown(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::string folderOf(const std::string& home, const std::optional<std::string>& override) {
    return override ? *override : LinuxCleanHistory::directory(home);
}

// What a write leaves when it ends between creating its temporary file and
// the rename: ".<name>.tmp-XXXXXX" (a record, a summary, a journal).
bool isSaveLeftover(std::string_view name) {
    constexpr std::string_view kMark = ".tmp-";
    constexpr std::size_t kRandom = 6;
    return name.size() > 1 + kMark.size() + kRandom && name.front() == '.' &&
           name.substr(name.size() - kRandom - kMark.size(), kMark.size()) == kMark;
}

// Longer than any write takes from creating its temporary file to the rename,
// so a write of another process is never cut short.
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

constexpr std::string_view kSummarySuffix = ".summary";

// "<name without .json>.summary".
std::string summaryName(const std::string& recordName) {
    return recordName.substr(0, recordName.size() - 5) + std::string(kSummarySuffix);
}

// Larger than any summary; bounds what a stray file makes us read.
constexpr std::size_t kMaxSummaryBytes = 1u << 20;

// What a record file is: any write changes its change time, which no one
// can set back (a rewrite in place given its old modification time, as
// "touch -r" does, too).
nlohmann::json stampOf(const struct stat& st) {
    return {{"device", static_cast<std::uint64_t>(st.st_dev)},
            {"inode", static_cast<std::uint64_t>(st.st_ino)},
            {"size", static_cast<std::int64_t>(st.st_size)},
            {"seconds", static_cast<std::int64_t>(st.st_mtim.tv_sec)},
            {"nanoseconds", static_cast<std::int64_t>(st.st_mtim.tv_nsec)},
            {"changeSeconds", static_cast<std::int64_t>(st.st_ctim.tv_sec)},
            {"changeNanoseconds", static_cast<std::int64_t>(st.st_ctim.tv_nsec)}};
}

void writeSummary(const std::string& folder, const std::string& recordName,
                  const CleanupRecordSummary& summary, const struct stat& record) {
    nlohmann::json document = {{"record", stampOf(record)}, {"summary", summary.toJson()}};
    // Made again from its record whenever it is missing or stale.
    privatefiles::writeAtomically(
        paths::join(folder, summaryName(recordName)),
        document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), nullptr, false);
}

// The summary beside a record when it was made of the record file as it is.
std::optional<CleanupRecordSummary> storedSummary(const DirectoryHandle& dir,
                                                  const std::string& recordName,
                                                  const struct stat& record) {
    Descriptor fd(::openat(dir.fd(), summaryName(recordName).c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    std::string text;
    if (!fd.valid() || !Descriptor::readAll(fd.get(), text, kMaxSummaryBytes)) {
        return std::nullopt;
    }
    auto document = json::tryParse(text);
    if (!document || !document->is_object() || !document->contains("record") ||
        (*document)["record"] != stampOf(record)) {
        return std::nullopt;
    }
    try {
        return CleanupRecordSummary::fromJson(json::Value(*document).at("summary"));
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

// A read-only stream over a descriptor, for reading a record in one pass.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd), buffer_(1u << 16) {}
    int error() const { return error_; }

protected:
    int_type underflow() override {
        ssize_t n = 0;
        do {
            n = ::read(fd_, buffer_.data(), buffer_.size());
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            error_ = n < 0 ? errno : 0;
            return traits_type::eof();
        }
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    int fd_;
    std::vector<char> buffer_;
    int error_ = 0;
};

// The record file opened for reading, with what it is.
struct OpenRecord {
    Descriptor fd;
    struct stat st {};
};

OpenRecord openRecord(const DirectoryHandle& dir, const std::string& folder,
                      const std::string& name) {
    OpenRecord open;
    open.fd.reset(::openat(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const std::string path = paths::join(folder, name);
    if (!open.fd.valid() || ::fstat(open.fd.get(), &open.st) != 0) {
        throw std::system_error(errno, std::generic_category(), path);
    }
    if (!S_ISREG(open.st.st_mode)) {
        throw std::system_error(EINVAL, std::generic_category(), path);
    }
    if (static_cast<std::uint64_t>(open.st.st_size) > kMaxRecordBytes) {
        throw std::system_error(EFBIG, std::generic_category(), path);
    }
    return open;
}

CleanupRecord readRecord(const DirectoryHandle& dir, const std::string& folder,
                         const std::string& name) {
    OpenRecord open = openRecord(dir, folder, name);
    try {
        return CleanupRecordReader::read(open.fd.get(), kMaxRecordBytes);
    } catch (const std::system_error& failure) {
        throw std::system_error(failure.code(), paths::join(folder, name));
    }
}

// The record's summary read in one pass, each item also shown to each.
CleanupRecordSummary streamSummary(OpenRecord& open, const std::string& path,
                                   const std::function<void(const CleanupRecord::Item&)>& each) {
    DescriptorBuffer buffer(open.fd.get());
    std::istream in(&buffer);
    try {
        return CleanupRecordSummary::read(in, each);
    } catch (const json::DecodeError&) {
        if (buffer.error() != 0) {
            throw std::system_error(buffer.error(), std::generic_category(), path);
        }
        throw;
    }
}

// What the history folder holds, by kind.
struct Listing {
    std::string folder;
    DirectoryHandle dir;
    std::vector<std::string> records;   // "*.json", links left out
    std::vector<std::string> journals;  // "<id>.journal"
    std::vector<std::string> leftovers;
};

// Nothing for a missing folder; a linked one is refused.
std::optional<Listing> list(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
        throw unsafe("history folder is a symlink");
    }
    int error = 0;
    auto dir = DirectoryHandle::open(folder, error);
    if (!dir) {
        throw std::system_error(error, std::generic_category(), folder);
    }
    Listing listing{folder, std::move(*dir), {}, {}, {}};
    bool listed = listing.dir.list(
        ListingFailure::stop,
        [&listing](const ListedEntry& entry) {
            std::string name(entry.name, entry.length);
            if (hasJsonExtension(name)) {
                listing.records.push_back(std::move(name));
            } else if (LinuxCleanupJournal::recordOf(name)) {
                listing.journals.push_back(std::move(name));
            } else if (isSaveLeftover(name)) {
                listing.leftovers.push_back(std::move(name));
            }
            return true;
        },
        error);
    if (!listed) {
        throw std::system_error(error, std::generic_category(), folder);
    }
    std::vector<std::string> kept;
    for (auto& name : listing.records) {
        struct stat entry {};
        if (!listing.dir.statChild(name, entry) || !S_ISLNK(entry.st_mode)) {
            kept.push_back(std::move(name));
        }
    }
    listing.records = std::move(kept);
    return listing;
}

bool holdsAnything(const CleanupRecord& record) {
    return !record.items.empty() || !record.commands.empty() || !record.skipped.empty();
}

using Journal = LinuxCleanupJournal::Found;
using Bounds = LinuxCleanupJournal::Bounds;

// The item ids a record holds, to tell which journal lines it lacks: its
// own, sorted once, and those added since (few: what a run journalled after
// its last write), so the cost stays 16 bytes an item whatever the journal's
// length.
class KnownItems {
public:
    void take(const Uuid& id) { own_.push_back(id); }
    void seal() { std::sort(own_.begin(), own_.end()); }
    bool contains(const Uuid& id) const {
        return std::binary_search(own_.begin(), own_.end(), id) || added_.count(id) != 0;
    }
    void add(const Uuid& id) { added_.insert(id); }

private:
    std::vector<Uuid> own_;
    std::set<Uuid> added_;
};

// How a load's finishing step left the staged folder of a line: removed
// whole, or not (its failure line).
struct Settled {
    CleanupRecord::State state = CleanupRecord::State::deleted;
    std::optional<std::string> message;
    std::optional<std::int64_t> freedBytes;  // what went of a folder not removed whole
};

CleanupRecord::Item settledItem(const LinuxCleanupJournal::Line& line, const Settled& settled) {
    return {.id = line.item,
            .categoryID = line.categoryID,
            .categoryName = line.categoryName,
            .originalPath = line.originalPath,
            .estimatedBytes = std::max<std::int64_t>(line.estimatedBytes, 0),
            .trashIdentifier = std::nullopt,
            .state = settled.state,
            .message = settled.message,
            .freedBytes = settled.freedBytes};
}

// How a fold went beyond what it added.
struct Folded {
    bool changed = false;
    bool complete = true;      // the whole journal was read
    bool unknownRoot = false;  // a line a load knowing more project roots may take
};

// Appends the outcome of every trusted journal line whose item the record
// lacks; the items whose staged folder a load finished (settled, by item id)
// say how that went, whether the record had them or not.
Folded fold(CleanupRecord& record, const Journal& journal, Bounds& bounds,
            const std::map<Uuid, Settled>& settled = {}) {
    Folded folded;
    KnownItems known;
    for (auto& item : record.items) {
        known.take(item.id);
        auto done = settled.find(item.id);
        if (done != settled.end() &&
            (item.state != done->second.state || item.message != done->second.message ||
             item.freedBytes != done->second.freedBytes)) {
            item.state = done->second.state;
            item.message = done->second.message;
            item.freedBytes = done->second.freedBytes;
            item.trashIdentifier.reset();
            folded.changed = true;
        }
    }
    known.seal();
    folded.complete = LinuxCleanupJournal::forEachLine(
        journal,
        [&](const LinuxCleanupJournal::Line& line) {
            if (known.contains(line.item)) {
                return;
            }
            const Bounds::Verdict verdict = bounds.judge(line);
            folded.unknownRoot = folded.unknownRoot || verdict == Bounds::Verdict::unknownRoot;
            if (verdict != Bounds::Verdict::trusted) {
                return;
            }
            std::optional<CleanupRecord::Item> item;
            if (auto done = settled.find(line.item); done != settled.end()) {
                item = settledItem(line, done->second);
            } else {
                item = LinuxCleanupJournal::outcome(line, journal.made);
            }
            if (item) {
                record.items.push_back(std::move(*item));
                known.add(line.item);
                folded.changed = true;
            }
        },
        [&known](const Uuid& id) { return known.contains(id); });
    return folded;
}

// The record of a run that has written none yet, as its journal's first line tells it.
CleanupRecord journalRecord(const Uuid& id, const LinuxCleanupJournal::Head& head) {
    CleanupRecord record;
    record.id = id;
    record.date = Date{head.date};
    record.mode = head.mode;
    record.items.clear();
    return record;
}

// A stop of the program, or of the task the load runs in.
bool stopping() {
    return CleanCancellation::shouldStop() || rt::ProcessJobs::stopRequested() ||
           rt::ProcessJobs::ending();
}

// What finishing a journal's staged folders left.
struct Finished {
    std::map<Uuid, Settled> settled;  // the lines whose staged folder was finished
    bool left = false;                // something staged stays for a later load
};

// Finishes removing the staged folders of the journal's trusted lines, by
// descriptor and never through a link, each only when it is the folder the
// line staged (LinuxStagedRemoval::finish; a stop leaves the rest for the
// next load). A rest that cannot be removed goes back under its own name
// when that is free, and its item is recorded failed. Also removes the Trash
// descriptions of the moves that never happened.
Finished finishLines(const Journal& journal, Bounds& bounds) {
    Finished finished;
    LinuxCleanupJournal::forEachLine(journal, [&](const LinuxCleanupJournal::Line& line) {
        const Bounds::Verdict verdict = bounds.judge(line);
        if (verdict == Bounds::Verdict::unknownRoot && line.staging) {
            // Left for a load that knows its project root.
            finished.left = finished.left || existsNoFollow(*line.staging);
        }
        if (verdict != Bounds::Verdict::trusted) {
            return;
        }
        if (line.trash && line.trashIdentifier) {
            const std::string entry = paths::join(*line.trash, "files/" + *line.trashIdentifier);
            const std::string info =
                paths::join(*line.trash, "info/" + *line.trashIdentifier + ".trashinfo");
            struct stat st {};
            if (::lstat(entry.c_str(), &st) != 0 && errno == ENOENT &&
                ::lstat(info.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                ::unlink(info.c_str());
            }
        }
        // Only the very folder the line staged, by the identity it names.
        if (!line.staging || !line.stagingID ||
            CredentialProtection::isCredentialLocation(line.originalPath)) {
            return;
        }
        int error = 0;
        auto parent = DirectoryHandle::openWithoutLinks(paths::parent(*line.staging), error);
        // A trusted line's staging folder lies in its original parent.
        auto outcome =
            parent ? LinuxStagedRemoval::finish(
                         *parent, paths::lastComponent(*line.staging), *line.stagingID,
                         paths::lastComponent(line.originalPath), line.originalPath, stopping, {})
                   : std::nullopt;
        if (!outcome) {
            // Whatever else holds the staging name may give it back to the
            // folder staged (a racer moving it aside and back): the line
            // stays until the name holds that folder again or nothing.
            finished.left = finished.left || heldOrUnknown(*line.staging);
            return;
        }
        using State = LinuxStagedRemoval::Outcome::State;
        if (outcome->state == State::gone) {
            finished.settled[line.item] = Settled{};
        } else if (outcome->state == State::failed) {
            const std::string text = LinuxStagedRemoval::failureText(line.originalPath, *outcome,
                                                                     line.estimatedBytes, false);
            log::warning("history: staged folder not removed: " + text);
            const std::int64_t freed =
                LinuxStagedRemoval::freedBytes(*outcome, line.estimatedBytes);
            finished.settled[line.item] =
                Settled{CleanupRecord::State::failed, text,
                        freed > 0 ? std::optional<std::int64_t>(freed) : std::nullopt};
        }
        finished.left = finished.left || outcome->stagingLeft;
    });
    return finished;
}

// Sweeps the home Trash of descriptions whose item never arrived, without
// making a Trash that is not there.
void sweepHomeTrash(const std::string& home) {
    const std::string trash = LinuxProjectTrash::homeDirectory(home);
    struct stat st {};
    if (::lstat(paths::join(trash, "info").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        LinuxProjectTrash::removeOrphanDescriptions(trash, home);
    }
}

// The journals of the listing after recovering: the ones nobody held are
// finished, folded and gone (unless something of theirs is left); the rest
// are returned by record, held open, so that a reader can add what they name.
std::map<Uuid, Journal> recoverIn(Listing& listing, const std::string& home,
                                  const std::optional<std::string>& override, Bounds& bounds) {
    removeSaveLeftovers(listing.dir, listing.leftovers);
    std::map<Uuid, Journal> open;
    for (const auto& name : listing.journals) {
        auto found = LinuxCleanupJournal::read(listing.dir, name);
        const auto id = LinuxCleanupJournal::recordOf(name);
        if (!found || !found->head.record || found->head.record != id) {
            continue;
        }
        if (!found->ended) {
            open.emplace(*id, std::move(*found));
            continue;
        }
        // First what is staged, so that the record tells how it ended.
        const Finished finished = finishLines(*found, bounds);
        const std::string recordName = id->string() + ".json";
        const bool exists = std::find(listing.records.begin(), listing.records.end(), recordName) !=
                            listing.records.end();
        CleanupRecord record = exists ? readRecord(listing.dir, listing.folder, recordName)
                                      : journalRecord(*id, found->head);
        const Folded folded = fold(record, *found, bounds, finished.settled);
        bool saved = true;
        if (folded.changed && holdsAnything(record)) {
            try {
                LinuxCleanHistory::save(record, home, override);
                if (!exists) {
                    listing.records.push_back(recordName);
                }
            } catch (const std::exception& failure) {
                log::warning("history: journal not folded: " + std::string(failure.what()));
                saved = false;
            }
        }
        if (saved && folded.complete && !folded.unknownRoot && !finished.left) {
            LinuxCleanupJournal::remove(listing.dir, name, *found);
        } else {
            open.emplace(*id, std::move(*found));
        }
    }
    return open;
}

// The history folder after recover(), nothing when it is missing, with the
// journals of the runs still going on by record and the bounds their lines
// are judged by.
struct Recovered {
    Listing listing;
    std::map<Uuid, Journal> open;
    std::unique_ptr<Bounds> bounds;
};

std::optional<Recovered> recovered(const std::string& home,
                                   const std::optional<std::string>& override,
                                   const std::vector<std::string>& projectRoots = {}) {
    sweepHomeTrash(home);
    auto listing = list(folderOf(home, override));
    if (!listing) {
        return std::nullopt;
    }
    auto bounds = std::make_unique<Bounds>(home, projectRoots);
    auto open = recoverIn(*listing, home, override, *bounds);
    return Recovered{std::move(*listing), std::move(open), std::move(bounds)};
}

std::string trashFolderFor(const CleanupRecord::Item& item, const std::string& home,
                           const std::optional<std::string>& override) {
    return override ? *override : LinuxProjectTrash::directory(item.originalPath, home);
}

// Whether items are still in the Trash of their original path. A record may
// hold a quarter of a million items: each Trash's items folder is listed once
// and each parent's Trash found once, instead of a look at a path per item.
class TrashPresence {
public:
    explicit TrashPresence(const std::string& home) : home_(home) {}

    // Trashed under an identifier of ours, and still in that Trash.
    bool holds(const CleanupRecord::Item& item) {
        if (item.state != CleanupRecord::State::trashed || !item.trashIdentifier ||
            !LinuxProjectTrash::isOwnTrashIdentifier(*item.trashIdentifier)) {
            return false;
        }
        // The Trash of a path depends on its parent folder alone.
        const std::string parent = paths::parent(item.originalPath);
        auto trash = trashOfParent_.find(parent);
        if (trash == trashOfParent_.end()) {
            trash = trashOfParent_.emplace(parent, trashFolderFor(item, home_, std::nullopt)).first;
        }
        auto names = itemsOf_.find(trash->second);
        if (names == itemsOf_.end()) {
            names =
                itemsOf_.emplace(trash->second, listed(paths::join(trash->second, "files"))).first;
        }
        return names->second.contains(*item.trashIdentifier);
    }

private:
    // The names in a folder; none when it cannot be listed.
    static std::unordered_set<std::string> listed(const std::string& folder) {
        std::unordered_set<std::string> names;
        int error = 0;
        if (auto dir = DirectoryHandle::openResolving(folder, error)) {
            if (auto entries = dir->entries(error)) {
                names.reserve(entries->size());
                for (auto& entry : *entries) {
                    names.insert(std::move(entry.name));
                }
            }
        }
        return names;
    }

    std::string home_;
    std::unordered_map<std::string, std::string> trashOfParent_;
    std::unordered_map<std::string, std::unordered_set<std::string>> itemsOf_;
};

}  // namespace

LinuxCleanHistory::HistoryError::HistoryError(Kind kind, std::string detail)
    : UserError(messageFor(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

std::string LinuxCleanHistory::directory(const std::string& home) {
    return paths::join(xdg::stateHome(home), "quorvel-linux/history");
}

std::set<std::string> LinuxCleanHistory::stagingNamed(const std::string& home) {
    std::set<std::string> named;
    try {
        auto listing = list(directory(home));
        if (!listing) {
            return named;
        }
        for (const auto& name : listing->journals) {
            if (auto found = LinuxCleanupJournal::read(listing->dir, name)) {
                LinuxCleanupJournal::forEachLine(*found,
                                                 [&](const LinuxCleanupJournal::Line& line) {
                                                     if (line.staging) {
                                                         named.insert(*line.staging);
                                                     }
                                                 });
            }
        }
    } catch (const std::exception&) {
        // An unreadable history names nothing.
    }
    return named;
}

std::vector<CleanupRecord> LinuxCleanHistory::load(
    const std::string& home, const std::optional<std::string>& historyDirectory) {
    auto history = recovered(home, historyDirectory);
    if (!history) {
        return {};
    }
    auto& [listing, open, bounds] = *history;
    std::vector<CleanupRecord> records;
    for (const auto& name : listing.records) {
        records.push_back(readRecord(listing.dir, listing.folder, name));
        if (auto journal = open.find(records.back().id); journal != open.end()) {
            fold(records.back(), journal->second, *bounds);
            open.erase(journal);
        }
    }
    // Runs that have written no record yet.
    for (const auto& [id, journal] : open) {
        CleanupRecord record = journalRecord(id, journal.head);
        fold(record, journal, *bounds);
        if (!record.items.empty()) {
            records.push_back(std::move(record));
        }
    }
    std::stable_sort(
        records.begin(), records.end(),
        [](const CleanupRecord& a, const CleanupRecord& b) { return a.date > b.date; });
    return records;
}

std::vector<CleanupRecordSummary> LinuxCleanHistory::loadSummaries(
    const std::string& home, const std::optional<std::string>& historyDirectory) {
    auto history = recovered(home, historyDirectory);
    if (!history) {
        return {};
    }
    // Plain references: the lambda below captures bounds, and clang before 16
    // cannot capture a structured binding.
    auto& listing = history->listing;
    auto& open = history->open;
    auto& bounds = history->bounds;
    std::vector<CleanupRecordSummary> summaries;
    for (const auto& name : listing.records) {
        struct stat st {};
        if (!listing.dir.statChild(name, st)) {
            throw std::system_error(errno, std::generic_category(),
                                    paths::join(listing.folder, name));
        }
        // A record whose run still goes on is read with its items' ids, to
        // add what its journal names beyond them.
        const auto nameID = Uuid::parse(name.substr(0, name.size() - 5));
        const bool running = nameID && open.count(*nameID) != 0;
        if (!running) {
            if (auto stored = storedSummary(listing.dir, name, st)) {
                summaries.push_back(std::move(*stored));
                continue;
            }
        }
        OpenRecord record = openRecord(listing.dir, listing.folder, name);
        KnownItems known;
        CleanupRecordSummary summary =
            streamSummary(record, paths::join(listing.folder, name),
                          [&known, running](const CleanupRecord::Item& item) {
                              if (running) {
                                  known.take(item.id);
                              }
                          });
        known.seal();
        if (auto journal = open.find(summary.id); journal != open.end()) {
            LinuxCleanupJournal::forEachLine(
                journal->second,
                [&](const LinuxCleanupJournal::Line& line) {
                    if (known.contains(line.item) ||
                        bounds->judge(line) != Bounds::Verdict::trusted) {
                        return;
                    }
                    if (auto item = LinuxCleanupJournal::outcome(line, journal->second.made)) {
                        summary.add(*item);
                        known.add(line.item);
                    }
                },
                [&known](const Uuid& id) { return known.contains(id); });
            open.erase(journal);
        } else {
            try {
                writeSummary(listing.folder, name, summary, record.st);
            } catch (const std::exception&) {
                // Made again at the next read.
            }
        }
        summaries.push_back(std::move(summary));
    }
    for (const auto& [id, journal] : open) {
        // A run's first write comes with its first item: few lines to hold.
        CleanupRecord record = journalRecord(id, journal.head);
        fold(record, journal, *bounds);
        if (!record.items.empty()) {
            summaries.push_back(CleanupRecordSummary::of(record));
        }
    }
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const CleanupRecordSummary& a, const CleanupRecordSummary& b) {
                         return a.date > b.date;
                     });
    return summaries;
}

std::optional<LinuxCleanHistory::Opened> LinuxCleanHistory::loadRecord(
    const Uuid& recordID, const std::string& home,
    const std::optional<std::string>& historyDirectory) {
    auto history = recovered(home, historyDirectory);
    if (!history) {
        return std::nullopt;
    }
    auto& [listing, open, bounds] = *history;
    const std::string name = recordID.string() + ".json";
    auto journal = open.find(recordID);
    Opened opened;
    if (std::find(listing.records.begin(), listing.records.end(), name) != listing.records.end()) {
        opened.record = readRecord(listing.dir, listing.folder, name);
        if (journal != open.end()) {
            fold(opened.record, journal->second, *bounds);
        }
    } else if (journal != open.end()) {
        opened.record = journalRecord(recordID, journal->second.head);
        fold(opened.record, journal->second, *bounds);
        if (opened.record.items.empty()) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    TrashPresence inTrash(home);
    for (const auto& item : opened.record.items) {
        if (inTrash.holds(item)) {
            opened.restorable.push_back(item.id);
        }
    }
    return opened;
}

void LinuxCleanHistory::recover(const std::string& home,
                                const std::optional<std::string>& historyDirectory,
                                const std::vector<std::string>& additionalProjectRoots) {
    (void)recovered(home, historyDirectory, additionalProjectRoots);
}

void LinuxCleanHistory::save(const CleanupRecord& record, const std::string& home,
                             const std::optional<std::string>& historyDirectory, bool durable) {
    std::string folder = folderOf(home, historyDirectory);
    if (isSymlink(folder)) {
        throw unsafe("history folder is a symlink");
    }
    privatefiles::ensurePrivateFolder(folder);
    const std::string name = record.id.string() + ".json";
    std::string file = paths::join(folder, name);
    if (isSymlink(file)) {
        throw unsafe("record is a symlink");
    }
    const std::string text = record.encode();
    // Load refuses larger files, and one of them would make the whole history
    // unreadable: such a record is reported as not saved instead.
    if (text.size() > kMaxRecordBytes) {
        throw std::system_error(EFBIG, std::generic_category(), file);
    }
    struct stat written {};
    privatefiles::writeAtomically(file, text, &written, durable);
    if (::chmod(file.c_str(), 0600) != 0) {
        throw std::system_error(errno, std::generic_category(), file);
    }
    try {
        writeSummary(folder, name, CleanupRecordSummary::of(record), written);
    } catch (const std::exception&) {
        // Made again at the next read.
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
        TrashPresence inTrash(home);
        for (const auto& record : snapshot.records) {
            for (const auto& item : record.items) {
                if (inTrash.holds(item)) {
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
    auto opened = loadRecord(recordID, home, historyDirectory);
    if (!opened) {
        throw unsafe("no restorable item");
    }
    CleanupRecord* record = &opened->record;
    auto item = std::find_if(record->items.begin(), record->items.end(),
                             [&](const CleanupRecord::Item& i) { return i.id == itemID; });
    if (item == record->items.end() || item->state != CleanupRecord::State::trashed ||
        !item->trashIdentifier ||
        !LinuxProjectTrash::isOwnTrashIdentifier(*item->trashIdentifier)) {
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
