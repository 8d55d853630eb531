#include "linux/cleanup/LinuxCleanupJournal.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/CredentialProtection.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"
#include "linux/cleanup/LinuxTrustedHome.hpp"
#include "linux/projects/LinuxProjectPaths.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Url.hpp"

namespace quorvel {

namespace {

constexpr std::string_view kSuffix = ".journal";

// Longer than any line an entry writes (three paths of PATH_MAX bytes, each
// byte escaped); longer ones are passed over, so a stray file cannot make a
// reader hold more.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
// What a reader takes from the file at a time.
constexpr std::size_t kPieceBytes = std::size_t{1} << 16;

constexpr std::string_view kLockName = "clean-up.lock";

// Room the next run's journal takes on a disk that filled up since: blocks
// allocated past the end of an empty file, which becomes that journal.
constexpr std::string_view kReserveName = "journal.reserve";
constexpr off_t kReserveBytes = off_t{256} << 10;

// Paths are kept as percent escapes of their bytes, so that a name that is
// not UTF-8 is looked up again exactly as it was.
std::string pathText(const std::string& path) {
    return Url::percentEncoded(path, "/");
}

std::optional<std::string> pathFrom(const json::Value& line, std::string_view key) {
    auto text = line.optionalString(key);
    if (!text) {
        return std::nullopt;
    }
    auto decoded = Url::percentDecoded(*text);
    if (!decoded) {
        line.at(key).fail("not a percent-encoded path");
    }
    return decoded;
}

// "<device>:<inode>", both decimal.
std::optional<LinuxFileID> fileIDFrom(const json::Value& line, std::string_view key) {
    auto text = line.optionalString(key);
    if (!text) {
        return std::nullopt;
    }
    LinuxFileID id;
    const char* end = text->data() + text->size();
    auto [colon, first] = std::from_chars(text->data(), end, id.device);
    if (first != std::errc{} || colon == end || *colon != ':') {
        line.at(key).fail("not a device and inode");
    }
    auto [last, second] = std::from_chars(colon + 1, end, id.inode);
    if (second != std::errc{} || last != end || colon + 1 == end) {
        line.at(key).fail("not a device and inode");
    }
    return id;
}

// Something is at path (what an lstat that fails otherwise than with ENOENT
// cannot rule out).
bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

LinuxFileID idOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// path holds the object id, or a look cannot rule it out.
bool holds(const std::string& path, const LinuxFileID& id) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return errno != ENOENT && errno != ENOTDIR;
    }
    return idOf(st) == id;
}

bool atOrAfter(const std::timespec& at, const std::timespec& since) {
    return at.tv_sec > since.tv_sec || (at.tv_sec == since.tv_sec && at.tv_nsec >= since.tv_nsec);
}

// The nearest folder on path's way that exists changed at or after since, as
// it does when an entry leaves it (links followed: the folder itself).
bool leftSince(const std::string& path, const std::timespec& since) {
    std::string folder = paths::parent(path);
    for (;;) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0) {
            return atOrAfter(st.st_ctim, since);
        }
        if (errno != ENOENT && errno != ENOTDIR) {
            return true;  // cannot tell
        }
        std::string up = paths::parent(folder);
        if (up == folder || up.empty()) {
            return false;
        }
        folder = std::move(up);
    }
}

std::string describe(int error) {
    return std::strerror(error);
}

}  // namespace

LinuxCleanupJournal::LinuxCleanupJournal(const Uuid& record, CleanupMode mode, std::string folder,
                                         Date started, Write write)
    : record_(record),
      mode_(mode),
      folder_(std::move(folder)),
      started_(started),
      write_(std::move(write)) {}

LinuxCleanupJournal::~LinuxCleanupJournal() {
    close(false);
}

std::string LinuxCleanupJournal::fileName(const Uuid& record) {
    return record.string() + std::string(kSuffix);
}

std::optional<Uuid> LinuxCleanupJournal::recordOf(std::string_view name) {
    if (name.size() != 36 + kSuffix.size() || !name.ends_with(kSuffix)) {
        return std::nullopt;
    }
    return Uuid::parse(name.substr(0, 36));
}

std::string LinuxCleanupJournal::stagingName() {
    return std::string(kStagingPrefix) + Uuid::random().string();
}

bool LinuxCleanupJournal::isStagingName(std::string_view name) {
    return name.size() == kStagingPrefix.size() + 36 && name.starts_with(kStagingPrefix) &&
           Uuid::parse(name.substr(kStagingPrefix.size())).has_value();
}

namespace {

// A JSON string of text; bytes that are not UTF-8 become U+FFFD, as in records.
std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void appendFileID(std::string& out, const LinuxFileID& id) {
    char digits[2 * 20 + 1];
    char* end = std::to_chars(digits, digits + sizeof digits, id.device).ptr;
    *end++ = ':';
    end = std::to_chars(end, digits + sizeof digits, id.inode).ptr;
    out.append(digits, end);
}

// How every line of an entry begins, up to and with its item's closing quote.
void appendStart(std::string& out, const Uuid& record, const Uuid& item) {
    out += "{\"record\":\"";
    out += record.string();
    out += "\",\"item\":\"";
    out += item.string();
    out += "\"";
}

// The rest of the mark that the entry reached its last step. It begins as
// the entry's own line does, so a reader passes both over for a known item.
void appendMarkRest(std::string& out, const LinuxFileID& removing) {
    out += ",\"removing\":\"";
    appendFileID(out, removing);
    out += "\"}";
}

}  // namespace

// Written out by hand: one line per entry of a run is on its way to the
// disk before the entry is touched, and a document per line would cost the
// run more than its own record does. Percent-encoded paths and UUIDs need
// no escapes.
std::string LinuxCleanupJournal::encode(const Uuid& record, const Line& line) {
    std::string out;
    out.reserve(384 + 2 * line.originalPath.size());
    appendStart(out, record, line.item);
    const std::size_t start = out.size();
    out += ",\"categoryID\":";
    out += quoted(line.categoryID);
    out += ",\"categoryName\":";
    out += quoted(line.categoryName);
    out += ",\"originalPath\":\"";
    out += pathText(line.originalPath);
    out += "\",\"estimatedBytes\":";
    out += std::to_string(line.estimatedBytes);
    if (line.trash && line.trashIdentifier) {
        out += ",\"trash\":\"";
        out += pathText(*line.trash);
        out += "\",\"trashIdentifier\":";
        out += quoted(*line.trashIdentifier);
    }
    if (line.staging) {
        out += ",\"staging\":\"";
        out += pathText(*line.staging);
        out += "\"";
        if (line.stagingID) {
            out += ",\"stagingID\":\"";
            appendFileID(out, *line.stagingID);
            out += "\"";
        }
    }
    out += "}";
    if (line.removing) {
        out += "\n";
        out.append(out, 0, start);
        appendMarkRest(out, *line.removing);
    }
    return out;
}

namespace {

// Reads the lines of one journal: the first that names a record is its head,
// the entries of that record follow it, each followed by its mark when its
// run reached its last step. An entry goes to each once the next line has
// told whether it is marked (end() gives the last).
class LineReader {
public:
    using Each = std::function<void(const LinuxCleanupJournal::Line&)>;
    explicit LineReader(LinuxCleanupJournal::Head& head, Each each = {})
        : head_(head), each_(std::move(each)) {}

    void take(std::string_view raw) {
        std::optional<LinuxFileID> removing;
        auto entry = read(raw, removing);
        if (removing) {
            if (pending_ && pending_->item == entry->item && !pending_->removing) {
                pending_->removing = removing;
                end();
            }
            return;
        }
        if (entry) {
            end();
            pending_ = std::move(entry);
        }
    }

    void end() {
        if (pending_ && each_) {
            each_(*pending_);
        }
        pending_.reset();
    }

private:
    // The entry of raw, or nothing (the head, a line of another record, one
    // that cannot be read); for a mark, only the item it names, and removing.
    std::optional<LinuxCleanupJournal::Line> read(std::string_view raw,
                                                  std::optional<LinuxFileID>& removing) {
        auto document = json::tryParse(raw);
        if (!document || !document->is_object()) {
            return std::nullopt;
        }
        try {
            json::Value line(*document);
            auto record = Uuid::parse(line.string("record"));
            if (!record || (head_.record && *record != *head_.record)) {
                return std::nullopt;
            }
            if (!line.has("item")) {
                auto mode = cleanupModeFromString(line.string("mode"));
                if (mode && !head_.record) {
                    const double date = line.number("date");
                    head_.record = *record;
                    head_.mode = *mode;
                    head_.date = date;
                }
                return std::nullopt;
            }
            if (!head_.record) {
                return std::nullopt;  // entries only follow the first line
            }
            auto item = Uuid::parse(line.string("item"));
            if (!item) {
                return std::nullopt;
            }
            LinuxCleanupJournal::Line entry;
            entry.item = *item;
            if (line.has("removing")) {
                removing = fileIDFrom(line, "removing");
                return removing ? std::optional(entry) : std::nullopt;
            }
            entry.categoryID = line.string("categoryID");
            entry.categoryName = line.string("categoryName");
            entry.originalPath = pathFrom(line, "originalPath").value_or("");
            entry.estimatedBytes = line.int64("estimatedBytes");
            entry.trash = pathFrom(line, "trash");
            entry.trashIdentifier = line.optionalString("trashIdentifier");
            entry.staging = pathFrom(line, "staging");
            if (entry.staging) {
                entry.stagingID = fileIDFrom(line, "stagingID");
            }
            if (entry.originalPath.empty() ||
                entry.trash.has_value() != entry.trashIdentifier.has_value()) {
                return std::nullopt;
            }
            return entry;
        } catch (const json::DecodeError&) {
            removing.reset();
            return std::nullopt;
        }
    }

    LinuxCleanupJournal::Head& head_;
    Each each_;
    std::optional<LinuxCleanupJournal::Line> pending_;
};

// Hands every line of the file (without its "\n") to each, from the start of
// the file, a piece at a time; lines over kMaxLineBytes are passed over.
// each answers false to stop. False when a read fails.
bool forEachRawLine(int fd, const std::function<bool(std::string_view)>& each) {
    std::vector<char> buffer(kPieceBytes);
    std::string pending;  // the start of a line that goes on in the next piece
    bool skipping = false;
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        offset += n;
        std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
        while (!piece.empty()) {
            const std::size_t end = piece.find('\n');
            const std::string_view part = piece.substr(0, end);
            if (!skipping && pending.size() + part.size() > kMaxLineBytes) {
                skipping = true;
                pending.clear();
            }
            if (end == std::string_view::npos) {
                if (!skipping) {
                    pending.append(part);
                }
                break;
            }
            piece.remove_prefix(end + 1);
            if (skipping) {
                skipping = false;
                continue;
            }
            bool more = true;
            if (pending.empty()) {
                more = each(part);
            } else {
                pending.append(part);
                more = each(pending);
                pending.clear();
            }
            if (!more) {
                return true;
            }
        }
    }
    if (!skipping && !pending.empty()) {
        each(pending);
    }
    return true;
}

}  // namespace

LinuxCleanupJournal::Contents LinuxCleanupJournal::parse(std::string_view text) {
    Contents contents;
    LineReader reader(contents, [&contents](const Line& line) { contents.lines.push_back(line); });
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        reader.take(text.substr(start, end - start));
        start = end + 1;
    }
    reader.end();
    return contents;
}

namespace {

// No room to make the lock: then neither a record nor a journal can be
// written either, so two runs have nothing to count twice.
bool noRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

std::string lockRefusal(const std::string& lock, int error) {
    return "The clean-up lock " + lock + " could not be taken: " +
           (error == ELOOP ? std::string("it is a symbolic link") : describe(error));
}

}  // namespace

std::optional<std::string> LinuxCleanupJournal::claimFolder() {
    if (lock_.valid()) {
        return std::nullopt;
    }
    // A history folder that cannot be made or used takes no record either
    // (LinuxCleanHistory::save refuses it the same way): nothing to share.
    struct stat st {};
    if (::lstat(folder_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        return std::nullopt;
    }
    try {
        privatefiles::ensurePrivateFolder(folder_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string lock = paths::join(folder_, std::string(kLockName));
    Descriptor fd(::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        const int error = errno;
        if (noRoom(error)) {
            return std::nullopt;
        }
        return lockRefusal(lock, error);
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? std::string(kBusy) : lockRefusal(lock, errno);
    }
    lock_ = std::move(fd);
    keepReserve();
    return std::nullopt;
}

namespace {

// The reserve as it must be to be taken: an empty regular file of ours.
bool usableReserve(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_size == 0 && st.st_uid == ::geteuid() &&
           st.st_blocks * 512 >= kReserveBytes;
}

}  // namespace

void LinuxCleanupJournal::keepReserve() {
    const std::string reserve = paths::join(folder_, std::string(kReserveName));
    struct stat st {};
    if (::lstat(reserve.c_str(), &st) == 0) {
        if (usableReserve(st) || !S_ISREG(st.st_mode)) {
            return;  // kept, or not ours to replace
        }
        ::unlink(reserve.c_str());  // a journal that never took its name
    }
    // Made whole under a temporary name: the reserve's name always holds its room.
    std::string temp = paths::join(folder_, "." + std::string(kReserveName) + ".tmp-XXXXXX");
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    Descriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid()) {
        return;
    }
    temp.assign(name.data());
    if (::fchmod(fd.get(), 0600) != 0 ||
        ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, kReserveBytes) != 0 ||
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, reserve.c_str(), RENAME_NOREPLACE) != 0) {
        ::unlink(temp.c_str());
    }
}

Descriptor LinuxCleanupJournal::takeReserve(std::string& name) const {
    // Only under the lock: no other run takes it meanwhile.
    if (!lock_.valid()) {
        return Descriptor();
    }
    name = paths::join(folder_, std::string(kReserveName));
    Descriptor fd(::open(name.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !usableReserve(st)) {
        return Descriptor();
    }
    return fd;
}

bool LinuxCleanupJournal::write(std::string_view bytes) {
    return write_ ? write_(fd_.get(), bytes) : Descriptor::writeAll(fd_.get(), bytes);
}

bool LinuxCleanupJournal::open() {
    try {
        struct stat st {};
        if (::lstat(folder_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            error_ = "history folder is a symlink";
            return false;
        }
        privatefiles::ensurePrivateFolder(folder_);
    } catch (const std::exception& e) {
        error_ = e.what();
        return false;
    }
    // Made under a temporary name and locked before it takes its own, so
    // that no load ever finds it unheld while the run goes on. The reserve
    // is that name when there is one: its room holds the first lines
    // whatever the disk's.
    std::string temp;
    Descriptor fd = takeReserve(temp);
    if (!fd.valid()) {
        temp = paths::join(folder_, "." + fileName(record_) + ".tmp-XXXXXX");
        std::vector<char> name(temp.begin(), temp.end());
        name.push_back('\0');
        fd.reset(::mkostemp(name.data(), O_CLOEXEC | O_APPEND));
        if (!fd.valid()) {
            error_ = describe(errno);
            return false;
        }
        temp.assign(name.data());
    }
    nlohmann::json head = {{"record", record_.string()},
                           {"mode", std::string(toString(mode_))},
                           {"date", started_.sinceReferenceDate}};
    const std::string target = paths::join(folder_, fileName(record_));
    fd_ = std::move(fd);
    if (::fchmod(fd_.get(), 0600) != 0 || ::flock(fd_.get(), LOCK_EX) != 0 ||
        !write(head.dump() + "\n") ||
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        error_ = describe(errno);
        ::unlink(temp.c_str());
        fd_.reset();
        return false;
    }
    return true;
}

bool LinuxCleanupJournal::put(std::string text) {
    bool written = fd_.valid() || open();
    if (written) {
        // After a failed write, whatever part of its line got out ends on a
        // line of its own, which readers pass over.
        if (failed_) {
            text.insert(0, 1, '\n');
        }
        text += '\n';
        if (!write(text)) {
            error_ = describe(errno);
            written = false;
        }
    }
    failed_ = !written;
    if (!written && !logged_) {
        logged_ = true;
        log::warning("cleanup journal not written: " + error_ + "; folders are removed in place");
    }
    return written;
}

bool LinuxCleanupJournal::append(const Line& line) {
    if (!put(encode(record_, line))) {
        return false;
    }
    ++lines_;
    if (line.staging) {
        staged_.insert(*line.staging);
    }
    return true;
}

bool LinuxCleanupJournal::markRemoving(const Line& line, const LinuxFileID& removing) {
    std::string mark;
    appendStart(mark, record_, line.item);
    appendMarkRest(mark, removing);
    return fd_.valid() && put(std::move(mark));
}

void LinuxCleanupJournal::finished(const std::string& staging) {
    staged_.erase(staging);
}

void LinuxCleanupJournal::close(bool removeFile) {
    if (!fd_.valid()) {
        return;
    }
    if (removeFile && staged_.empty()) {
        // Removed while still held: no load folds it in between.
        ::unlink(paths::join(folder_, fileName(record_)).c_str());
    }
    fd_.reset();
    if (lock_.valid()) {
        keepReserve();  // in the room this run made, for the next one
    }
}

std::optional<LinuxCleanupJournal::Found> LinuxCleanupJournal::read(const DirectoryHandle& folder,
                                                                    const std::string& name) {
    Found found;
    found.fd.reset(
        ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!found.fd.valid() || ::fstat(found.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    found.ended = ::flock(found.fd.get(), LOCK_EX | LOCK_NB) == 0;
    struct statx born {};
    if (::statx(found.fd.get(), "", AT_EMPTY_PATH, STATX_BTIME, &born) == 0 &&
        (born.stx_mask & STATX_BTIME) != 0) {
        found.made = std::timespec{static_cast<std::time_t>(born.stx_btime.tv_sec),
                                   static_cast<long>(born.stx_btime.tv_nsec)};
    }
    LineReader reader(found.head);
    if (!forEachRawLine(found.fd.get(), [&](std::string_view raw) {
            reader.take(raw);
            return !found.head.record.has_value();
        })) {
        return std::nullopt;
    }
    return found;
}

bool LinuxCleanupJournal::forEachLine(const Found& found,
                                      const std::function<void(const Line&)>& each,
                                      const std::function<bool(const Uuid&)>& known) {
    Head head;
    LineReader reader(head, each);
    std::string start;  // how our own lines of this record begin, up to their item
    const bool read = forEachRawLine(found.fd.get(), [&](std::string_view raw) {
        if (known && head.record) {
            if (start.empty()) {
                start = "{\"record\":\"" + head.record->string() + "\",\"item\":\"";
            }
            if (raw.size() > start.size() + 36 && raw.substr(0, start.size()) == start &&
                raw[start.size() + 36] == '"') {
                auto item = Uuid::parse(raw.substr(start.size(), 36));
                if (item && known(*item)) {
                    return true;
                }
            }
        }
        reader.take(raw);
        return true;
    });
    reader.end();
    return read;
}

void LinuxCleanupJournal::remove(const DirectoryHandle& folder, const std::string& name,
                                 const Found& found) {
    struct stat held {};
    struct stat named {};
    if (::fstat(found.fd.get(), &held) == 0 && folder.statChild(name, named) &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        ::unlinkat(folder.fd(), name.c_str(), 0);
    }
}

std::optional<CleanupRecord::Item> LinuxCleanupJournal::outcome(
    const Line& line, const std::optional<std::timespec>& made) {
    auto gone = [&] {
        return !present(line.originalPath) && (!made || leftSince(line.originalPath, *made));
    };
    CleanupRecord::Item item{.id = line.item,
                             .categoryID = line.categoryID,
                             .categoryName = line.categoryName,
                             .originalPath = line.originalPath,
                             .estimatedBytes = std::max<std::int64_t>(line.estimatedBytes, 0),
                             .trashIdentifier = std::nullopt,
                             .state = CleanupRecord::State::deleted,
                             .message = std::nullopt};
    if (line.trashIdentifier && line.trash) {
        const std::string entry = paths::join(*line.trash, "files/" + *line.trashIdentifier);
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0 && !gone()) {
            return std::nullopt;
        }
        item.state = CleanupRecord::State::trashed;
        item.trashIdentifier = line.trashIdentifier;
        return item;
    }
    // For good, only on the run's own evidence: the folder it staged is still
    // there to be finished, or the run marked the entry's last step and what
    // that step removed is gone from the entry's path. A path that is merely
    // missing tells nothing: the line may never have been acted on.
    struct stat st {};
    const bool staged = line.staging && line.stagingID &&
                        ::lstat(line.staging->c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                        idOf(st) == *line.stagingID;
    if (!staged && !(line.removing && !holds(line.originalPath, *line.removing))) {
        return std::nullopt;
    }
    item.state = CleanupRecord::State::deleted;
    return item;
}

LinuxCleanupJournal::Bounds::Bounds(const std::string& home,
                                    const std::vector<std::string>& additionalProjectRoots)
    : home_(home),
      homePath_(LinuxTrustedHome(home).path()),
      projectRoots_(LinuxProjectPaths::roots(home, additionalProjectRoots)) {
    for (const auto& folder : CredentialProtection::prefixes(homePath_)) {
        credentials_.push_back(folder);
        credentials_.push_back(CredentialProtection::canonical(folder));
    }
}

LinuxCleanupJournal::Bounds::Verdict LinuxCleanupJournal::Bounds::judge(const Line& line) {
    const std::string& path = line.originalPath;
    if (path.size() < 2 || path.front() != '/' || paths::standardize(path) != path) {
        return Verdict::refused;
    }
    const std::string parent = paths::parent(path);
    if (parent != parent_) {
        parent_ = parent;
        resolvedParent_ = paths::resolveExistingPrefix(parent);
        trash_ = LinuxProjectTrash::directory(path, home_);
    }
    const std::string resolved = paths::join(resolvedParent_, paths::lastComponent(path));
    for (const auto& folder : credentials_) {
        if (paths::isInsideOrEqual(path, folder) || paths::isInsideOrEqual(folder, path) ||
            paths::isInsideOrEqual(resolved, folder) || paths::isInsideOrEqual(folder, resolved)) {
            return Verdict::refused;
        }
    }
    if (!paths::isInsideOrEqual(resolvedParent_, homePath_)) {
        if (line.categoryID.rfind("project.", 0) != 0) {
            return Verdict::refused;
        }
        if (!LinuxProjectPaths::contains(resolvedParent_ + "/", projectRoots_)) {
            return Verdict::unknownRoot;
        }
    }
    if (line.staging && (line.trash || !isStagingName(paths::lastComponent(*line.staging)) ||
                         paths::parent(*line.staging) != resolvedParent_)) {
        return Verdict::refused;
    }
    if (line.trash && (!line.trashIdentifier || *line.trash != trash_ ||
                       !LinuxProjectTrash::isOwnTrashIdentifier(*line.trashIdentifier))) {
        return Verdict::refused;
    }
    return Verdict::trusted;
}

}  // namespace quorvel
