#include "linux/cleanup/LinuxCleanupJournal.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/Json.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Url.hpp"

namespace quorvel {

namespace {

constexpr std::string_view kSuffix = ".journal";

// Larger than the journal of any run; bounds what a stray file makes us read.
constexpr std::size_t kMaxJournalBytes = std::size_t{1} << 30;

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

// Something is at path (what an lstat that fails otherwise than with ENOENT
// cannot rule out).
bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string describe(int error) {
    return std::strerror(error);
}

}  // namespace

LinuxCleanupJournal::LinuxCleanupJournal(const Uuid& record, CleanupRecord::Mode mode,
                                         std::string folder)
    : record_(record), mode_(mode), folder_(std::move(folder)) {}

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

}  // namespace

// Written out by hand: one line per entry of a run is on its way to the
// disk before the entry is touched, and a document per line would cost the
// run more than its own record does. Percent-encoded paths and UUIDs need
// no escapes.
std::string LinuxCleanupJournal::encode(const Uuid& record, const Line& line) {
    std::string out;
    out.reserve(256 + 2 * line.originalPath.size());
    out += "{\"record\":\"";
    out += record.string();
    out += "\",\"item\":\"";
    out += line.item.string();
    out += "\",\"categoryID\":";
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
    }
    out += "}";
    return out;
}

LinuxCleanupJournal::Contents LinuxCleanupJournal::parse(std::string_view text) {
    Contents contents;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        auto document = json::tryParse(raw);
        if (!document || !document->is_object()) {
            continue;
        }
        try {
            json::Value line(*document);
            auto record = Uuid::parse(line.string("record"));
            if (!record || (contents.record && *record != *contents.record)) {
                continue;
            }
            if (!line.has("item")) {
                auto mode = cleanupModeFromString(line.string("mode"));
                if (mode && !contents.record) {
                    contents.record = *record;
                    contents.mode = *mode;
                    contents.date = line.number("date");
                }
                continue;
            }
            if (!contents.record) {
                continue;  // entries only follow the first line
            }
            auto item = Uuid::parse(line.string("item"));
            if (!item) {
                continue;
            }
            Line entry;
            entry.item = *item;
            entry.categoryID = line.string("categoryID");
            entry.categoryName = line.string("categoryName");
            entry.originalPath = pathFrom(line, "originalPath").value_or("");
            entry.estimatedBytes = line.int64("estimatedBytes");
            entry.trash = pathFrom(line, "trash");
            entry.trashIdentifier = line.optionalString("trashIdentifier");
            entry.staging = pathFrom(line, "staging");
            if (entry.originalPath.empty() ||
                entry.trash.has_value() != entry.trashIdentifier.has_value()) {
                continue;
            }
            contents.lines.push_back(std::move(entry));
        } catch (const json::DecodeError&) {
            continue;
        }
    }
    return contents;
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
    // that no load ever finds it unheld while the run goes on.
    std::string temp = paths::join(folder_, "." + fileName(record_) + ".tmp-XXXXXX");
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    Descriptor fd(::mkostemp(name.data(), O_CLOEXEC | O_APPEND));
    if (!fd.valid()) {
        error_ = describe(errno);
        return false;
    }
    temp.assign(name.data());
    nlohmann::json head = {{"record", record_.string()},
                           {"mode", std::string(toString(mode_))},
                           {"date", Date::now().sinceReferenceDate}};
    const std::string target = paths::join(folder_, fileName(record_));
    if (::fchmod(fd.get(), 0600) != 0 || ::flock(fd.get(), LOCK_EX) != 0 ||
        !Descriptor::writeAll(fd.get(), head.dump() + "\n") ||
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        error_ = describe(errno);
        ::unlink(temp.c_str());
        return false;
    }
    fd_ = std::move(fd);
    return true;
}

bool LinuxCleanupJournal::append(const Line& line) {
    if (!fd_.valid() && !open()) {
        return false;
    }
    if (!Descriptor::writeAll(fd_.get(), encode(record_, line) + "\n")) {
        error_ = describe(errno);
        return false;
    }
    ++lines_;
    if (line.staging) {
        staged_.insert(*line.staging);
    }
    return true;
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
    std::string text;
    if (!Descriptor::readAll(found.fd.get(), text, kMaxJournalBytes)) {
        return std::nullopt;
    }
    found.contents = parse(text);
    return found;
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

std::optional<CleanupRecord::Item> LinuxCleanupJournal::outcome(const Line& line) {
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
        if (::lstat(entry.c_str(), &st) != 0 && present(line.originalPath)) {
            return std::nullopt;
        }
        item.state = CleanupRecord::State::trashed;
        item.trashIdentifier = line.trashIdentifier;
        return item;
    }
    struct stat st {};
    const bool staged = line.staging && ::lstat(line.staging->c_str(), &st) == 0;
    if (!staged && present(line.originalPath)) {
        return std::nullopt;
    }
    item.state = CleanupRecord::State::deleted;
    return item;
}

}  // namespace quorvel
