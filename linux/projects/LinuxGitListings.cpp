/*
 * Remembers which artifact folders of a project hold tracked files, per project and Git program,
 * in memory and in one JSON cache file per home. Answers enter through keep or load, leave through
 * find, and reach the disk through save, which first takes in what another process wrote and drops
 * programs that changed. Reader and serialize are the two halves of the file format and must
 * change together. A generation counter tells save whether memory has moved on from a file. Where
 * both locks are held, fileLock is taken before listingLock.
 */
#include "linux/projects/LinuxGitListings.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/ProjectArtifact.hpp"
#include "platform/JsonSax.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"
#include "platform/Xdg.hpp"

namespace quorvel {

namespace {

using Key = LinuxGitListings::Key;
using Listing = LinuxGitListings::Listing;
using Table = LinuxGitListings::Table;

// The first form named every field of every repository and told the program
// by its path alone: such a file counts as none and is written anew.
constexpr std::uint64_t kVersion = 2;
// Reader takes the keys in exactly this order and uses their places as numbers, 2 for the programs
// and 3 for the repositories. Programs must come before the repositories that refer to them.
constexpr const char* kTopKeys[] = {"version", "home", "programs", "repositories"};

// The numbers of a program after its path, and of an index after its
// repository's program, path and Git directory, in the file's order.
template <typename T>
using Number = std::variant<std::uint64_t T::*, std::int64_t T::*>;
// The order here is the order in the file. Since the file holds bare numbers without names,
// swapping two entries would misread older files unnoticed unless kVersion changes too.
constexpr Number<LinuxGitProgram> kProgramNumbers[] = {
    &LinuxGitProgram::device, &LinuxGitProgram::inode, &LinuxGitProgram::size,
    &LinuxGitProgram::modifiedNanoseconds, &LinuxGitProgram::changedNanoseconds};
constexpr Number<LinuxGitIndex> kIndexNumbers[] = {&LinuxGitIndex::directoryDevice,
                                                   &LinuxGitIndex::directoryInode,
                                                   &LinuxGitIndex::device,
                                                   &LinuxGitIndex::inode,
                                                   &LinuxGitIndex::size,
                                                   &LinuxGitIndex::modifiedNanoseconds,
                                                   &LinuxGitIndex::changedNanoseconds};
// A program has 1 + 5 = 6 fields, and a repository 3 + 7 = 10 before its projects.
constexpr std::size_t kProgramFields = 1 + std::size(kProgramNumbers);
// Those before its projects.
constexpr std::size_t kRepositoryFields = 3 + std::size(kIndexNumbers);

// Guards kept, generation, fileGenerations and used. It is not held while a file is read or
// written, so find and keep need not wait for the disk.
std::mutex listingLock;
Table kept;
// Bumped by every change of kept; a file is current while it holds the
// generation it was read or written at.
std::uint64_t generation = 0;
std::unordered_map<std::string, std::uint64_t> fileGenerations;
// Answers this process used or learnt: a file too small for every answer
// keeps theirs first, not those of projects long gone, and another
// process's file does not replace them.
std::set<Key> used;

// Tells the file written or read here from one another process renamed into
// its place.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stampOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// Loads and saves one at a time, so a second pass of the process waits for
// the file rather than asking Git for what it holds.
std::mutex fileLock;
// Paths load has tried, whether or not the file could be read, so a missing file is not tried
// again until forgetAll.
std::set<std::string> loadedFiles;
std::unordered_map<std::string, FileStamp> fileStamps;  // as last read or written here

bool isAbsolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

// A repository path a project's relative path can follow.
bool isRepositoryPath(const std::string& path) {
    // The root "/" is refused too, as it ends in a slash and adding "/" and a project would double
    // it.
    return isAbsolute(path) && path.back() != '/';
}

// "" or folder names joined by "/", none "." or "..".
bool isBelowPath(std::string_view relative) {
    // "a/b" passes, while "/a", "a//b" and "a/" each give an empty name and fail.
    if (relative.empty()) {
        return true;
    }
    for (;;) {
        const std::size_t slash = relative.find('/');
        const std::string_view name = relative.substr(0, slash);
        if (name.empty() || name == "." || name == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        relative.remove_prefix(slash + 1);
    }
}

std::string defaultGitDirectory(const std::string& repository) {
    return repository + "/.git";
}

// Reads the file in one pass, without a document of it:
//   {"version":2,"home":H,
//    "programs":[[path,device,inode,size,modified,changed],…],
//    "repositories":[[program,path,gitDirectory,directoryDevice,directoryInode,
//                     device,inode,size,modified,changed,[[project,name,…],…]],…]}
// A repository's program is its place among the programs, its gitDirectory
// "" for the ".git" folder in it; a project is its path below the repository
// ("" for the repository itself) and the artifact folder names in it that
// hold tracked files. Anything else is no file of ours.
class Reader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Only a reference to home is kept, so the string must outlive the reader.
    explicit Reader(const std::string& home) : home_(home) {}

    std::optional<Table> result() {
        // Only the end of a complete top object leads to done, so a text cut short gives no table.
        // The table is moved out, so the result is to be taken once.
        if (where_ != Where::done) {
            return std::nullopt;
        }
        return std::move(table_);
    }

    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    // The parser reports negative numbers here and the others through number_unsigned, which is
    // why a signed field has to take both kinds.
    bool number_integer(number_integer_t value) override {
        return scalar(Scalar{std::int64_t{value}});
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar(Scalar{std::uint64_t{value}});
    }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool string(string_t& value) override { return scalar(Scalar{std::move(value)}); }
    bool binary(binary_t&) override { return false; }
    bool key(string_t& name) override {
        // keys_ counts finished values, so it is also the place of the key expected next. It moves
        // on when the value is taken, not here.
        return where_ == Where::top && keys_ < std::size(kTopKeys) && name == kTopKeys[keys_];
    }
    bool start_object(std::size_t) override {
        if (where_ != Where::start) {
            return false;
        }
        where_ = Where::top;
        return true;
    }
    bool end_object() override {
        if (where_ != Where::top || keys_ != std::size(kTopKeys)) {
            return false;
        }
        where_ = Where::done;
        return true;
    }
    bool start_array(std::size_t) override {
        switch (where_) {
            case Where::top:
                // Two finished values mean this array belongs to "programs", three to
                // "repositories". An array in place of the version or home is refused.
                if (keys_ != 2 && keys_ != 3) {
                    return false;
                }
                where_ = keys_ == 2 ? Where::programs : Where::repositories;
                return true;
            case Where::programs:
                where_ = Where::program;
                field_ = 0;
                return true;
            case Where::repositories:
                where_ = Where::repository;
                field_ = 0;
                return true;
            case Where::repository:
                // The projects may open only after all ten fields. Once they have been read the
                // count is eleven, so a second list in the same repository is refused.
                if (field_ != kRepositoryFields) {
                    return false;
                }
                where_ = Where::projects;
                return true;
            case Where::projects:
                where_ = Where::project;
                field_ = 0;
                names_.clear();
                return true;
            default:
                return false;
        }
    }
    bool end_array() override {
        switch (where_) {
            case Where::programs:
            case Where::repositories:
                where_ = Where::top;
                // An array counts as a finished value when it closes, as a plain one does in
                // topField.
                ++keys_;
                return true;
            case Where::program:
                // This catches a program with too few numbers; one with too many was already
                // refused by takeNumber.
                if (field_ != kProgramFields) {
                    return false;
                }
                programs_.push_back(std::move(program_));
                where_ = Where::programs;
                return true;
            case Where::repository:
                if (field_ != kRepositoryFields + 1) {
                    return false;
                }
                where_ = Where::repositories;
                return true;
            case Where::projects:
                where_ = Where::repository;
                // The projects used field_ for their own counting, so the repository's count is
                // set again here, with the list itself as the eleventh field.
                field_ = kRepositoryFields + 1;
                return true;
            case Where::project:
                where_ = Where::projects;
                // An empty project array is refused: even the repository itself needs its "" path.
                return field_ > 0 && addProject();
            default:
                return false;
        }
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    enum class Where {
        start,
        top,
        programs,
        program,
        repositories,
        repository,
        projects,
        project,
        done
    };
    using Scalar = std::variant<std::int64_t, std::uint64_t, std::string>;

    static bool take(Scalar& value, std::uint64_t& into) {
        if (const auto* number = std::get_if<std::uint64_t>(&value)) {
            into = *number;
            return true;
        }
        return false;
    }
    static bool take(Scalar& value, std::int64_t& into) {
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            into = *number;
            return true;
        }
        // A positive number arrives unsigned. One above the signed maximum, such as
        // 9223372036854775808, is refused because it has no signed value.
        const auto* number = std::get_if<std::uint64_t>(&value);
        if (number == nullptr ||
            *number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
        into = static_cast<std::int64_t>(*number);
        return true;
    }
    static bool take(Scalar& value, std::string& into) {
        if (auto* text = std::get_if<std::string>(&value)) {
            into = std::move(*text);
            return true;
        }
        return false;
    }

    bool scalar(Scalar value) {
        switch (where_) {
            case Where::top:
                return topField(value);
            case Where::program:
                return programField(value);
            case Where::repository:
                return repositoryField(value);
            case Where::project:
                return projectField(value);
            default:
                return false;
        }
    }

    bool topField(Scalar& value) {
        std::uint64_t version = 0;
        std::string home;
        // The key's place decides which type is wanted. A false result stops the parse, so a file
        // of another version or home is given up before its listings are read.
        const bool taken = (keys_ == 0 && take(value, version) && version == kVersion) ||
                           (keys_ == 1 && take(value, home) && home == home_);
        ++keys_;
        return taken;
    }

    // The number at of numbers, into its member of into.
    template <typename T, std::size_t N>
    static bool takeNumber(Scalar& value, T& into, const Number<T> (&numbers)[N], std::size_t at) {
        // The bound is checked before the array is touched, so a number too many is refused. The
        // visit then picks the take overload by the member's type, signed or unsigned.
        return at < N &&
               std::visit([&](auto member) { return take(value, into.*member); }, numbers[at]);
    }

    bool programField(Scalar& value) {
        const std::size_t at = field_++;
        if (at == 0) {
            return take(value, program_.path) && isAbsolute(program_.path);
        }
        return takeNumber(value, program_, kProgramNumbers, at - 1);
    }

    bool repositoryField(Scalar& value) {
        LinuxGitIndex& index = index_;
        const std::size_t at = field_++;
        switch (at) {
            case 0: {
                std::uint64_t number = 0;
                // The number must point at a program already read. With two programs, 0 and 1 are
                // taken and 2 is refused.
                if (!take(value, number) || number >= programs_.size()) {
                    return false;
                }
                program_ = programs_[number];
                return true;
            }
            case 1:
                return take(value, repository_) && isRepositoryPath(repository_);
            case 2:
                if (!take(value, index.gitDirectory)) {
                    return false;
                }
                // The short form is undone here, which needs the repository path from the field
                // before.
                if (index.gitDirectory.empty()) {
                    index.gitDirectory = defaultGitDirectory(repository_);
                }
                return isAbsolute(index.gitDirectory);
            default:
                // Fields 3 to 9 map to numbers 0 to 6. An eleventh plain value would ask for
                // number 7 and is refused.
                return takeNumber(value, index, kIndexNumbers, at - 3);
        }
    }

    bool projectField(Scalar& value) {
        std::string text;
        if (!take(value, text)) {
            return false;
        }
        if (field_++ == 0) {
            project_ = std::move(text);
            return isBelowPath(project_);
        }
        // One name ProjectArtifact does not know makes the whole file refused, not just this
        // project.
        if (ProjectArtifact::markerNames(text) == nullptr) {
            return false;
        }
        names_.push_back(std::move(text));
        return true;
    }

    bool addProject() {
        // The repository path and index are copied, not moved, because further projects of the
        // same repository may follow.
        Key key{project_.empty() ? repository_ : repository_ + "/" + project_, program_};
        // Sorted and without repeats, the names compare equal whatever order the file had them in.
        std::sort(names_.begin(), names_.end());
        names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
        // emplace does not replace, so a project listed twice for one program returns false and
        // the file is refused.
        return table_.emplace(std::move(key), Listing{repository_, index_, std::move(names_)})
            .second;
    }

    const std::string& home_;
    Where where_ = Where::start;
    std::size_t keys_ = 0;   // of kTopKeys, read
    std::size_t field_ = 0;  // of the program, repository or project in hand, read
    std::vector<LinuxGitProgram> programs_;
    LinuxGitProgram program_;
    std::string repository_;
    LinuxGitIndex index_;
    std::string project_;
    std::vector<std::string> names_;
    Table table_;
};

void appendText(std::string& out, const std::string& text) {
    // dump adds the quotes and escapes and throws on text that is not UTF-8, so callers must have
    // checked the text before.
    out += nlohmann::json(text).dump();
}

template <typename T, std::size_t N>
void appendNumbers(std::string& out, const T& from, const Number<T> (&numbers)[N]) {
    // Each number brings its own comma in front, so something must already stand before the first.
    for (const auto& number : numbers) {
        out += ',';
        std::visit([&](auto member) { out += std::to_string(from.*member); }, number);
    }
}

// Whether parse takes back what would be written for the listing.
bool writable(const Key& key, const Listing& listing) {
    // Reader refuses a whole file for one bad entry, so an entry it would not take must be left
    // out when writing. The order of the tests matters: substr is reached only when the project
    // lies inside the repository and so is longer than it.
    const std::string& repository = listing.repository;
    const std::string& project = key.project;
    return isRepositoryPath(repository) && isAbsolute(key.git.path) &&
           isAbsolute(listing.index.gitDirectory) &&
           (project == repository ||
            (paths::isInside(project, repository) &&
             isBelowPath(std::string_view(project).substr(repository.size() + 1)))) &&
           text::isValidUtf8(project) && text::isValidUtf8(repository) &&
           text::isValidUtf8(key.git.path) && text::isValidUtf8(listing.index.gitDirectory) &&
           std::all_of(listing.trackedNames.begin(), listing.trackedNames.end(),
                       [](const std::string& name) {
                           return ProjectArtifact::markerNames(name) != nullptr;
                       });
}

struct Read {
    Table table;
    FileStamp stamp;
};

// The file's answers when it is ours and written for home.
std::optional<Read> readFile(const std::string& path, const std::string& home) {
    std::error_code ec;
    struct stat st {};
    auto fd = privatefiles::openPrivate(path, LinuxGitListings::kMaxFileBytes, ec, &st);
    if (!fd) {
        return std::nullopt;
    }
    Reader reader(home);
    int error = 0;
    if (!json::saxParse(fd->get(), LinuxGitListings::kMaxFileBytes, reader, error)) {
        return std::nullopt;
    }
    auto table = reader.result();
    if (!table) {
        return std::nullopt;
    }
    return Read{std::move(*table), stampOf(st)};
}

}  // namespace

std::optional<LinuxGitListings::Listing> LinuxGitListings::find(const std::string& projectPath,
                                                                const LinuxGitProgram& git) {
    Key key{projectPath, git};
    std::lock_guard<std::mutex> lock(listingLock);
    // Only a hit counts as used. The listing is returned as a copy, which stays valid when another
    // thread changes kept after the lock is released.
    if (auto found = kept.find(key); found != kept.end()) {
        used.insert(std::move(key));
        return found->second;
    }
    return std::nullopt;
}

void LinuxGitListings::keep(const std::string& projectPath, const LinuxGitProgram& git,
                            Listing listing) {
    Key key{projectPath, git};
    std::lock_guard<std::mutex> lock(listingLock);
    used.insert(key);
    // The listing is passed as a copy, so it can still be compared and moved in below. Keeping an
    // equal answer again leaves the generation alone and so causes no new write.
    auto [at, added] = kept.try_emplace(std::move(key), listing);
    if (added || at->second != listing) {
        at->second = std::move(listing);
        ++generation;
    }
}

void LinuxGitListings::forget(const std::string& projectPath) {
    std::lock_guard<std::mutex> lock(listingLock);
    // An empty program serves as the lowest key of the project. This needs keys ordered by project
    // first, so that its programs lie side by side and one range covers them.
    auto at = kept.lower_bound(Key{projectPath, {}});
    const auto from = at;
    while (at != kept.end() && at->first.project == projectPath) {
        ++at;
    }
    if (at != from) {
        kept.erase(from, at);
        ++generation;
    }
}

void LinuxGitListings::forgetAll() {
    // Both locks are held so no load or save sees the state half cleared. With loadedFiles
    // emptied, the next load reads its file again.
    std::lock_guard<std::mutex> file(fileLock);
    std::lock_guard<std::mutex> lock(listingLock);
    kept.clear();
    used.clear();
    ++generation;
    fileGenerations.clear();
    loadedFiles.clear();
    fileStamps.clear();
}

std::string LinuxGitListings::filePath(const std::string& home) {
    return paths::join(xdg::cacheHome(home), "quorvel-linux/git-listings.json");
}

std::optional<LinuxGitListings::Table> LinuxGitListings::parse(std::string_view text,
                                                               const std::string& home) {
    Reader reader(home);
    if (!json::saxParse(text, reader)) {
        return std::nullopt;
    }
    return reader.result();
}

std::optional<std::string> LinuxGitListings::serialize(const Table& table, const std::string& home,
                                                       std::size_t maxBytes,
                                                       const std::set<Key>& first) {
    // home goes into the file as JSON text, which cannot hold a path that is not UTF-8.
    if (!text::isValidUtf8(home)) {
        return std::nullopt;
    }
    // The programs by number, and the listings read through one index with
    // one program by their text before the projects.
    std::map<LinuxGitProgram, std::size_t> programs;
    // Projects that share a program, repository and index are written under one head, which also
    // serves as the key that finds their group.
    struct Group {
        std::string text;  // its fields, then its projects' texts
        bool preferred = false;
    };
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> groupAt;
    groupAt.reserve(table.size());
    for (const auto& [key, listing] : table) {
        if (!writable(key, listing)) {
            continue;
        }
        // The size is taken before the insertion, so programs are numbered 0, 1, 2 in the order
        // they are first met. Programs with no writable listing get no number.
        const std::size_t program = programs.try_emplace(key.git, programs.size()).first->second;
        const LinuxGitIndex& index = listing.index;
        // Appended, not concatenated: g++ 12 at -O2 warns (-Wrestrict) on the sum.
        std::string head = "[";
        head += std::to_string(program);
        head += ',';
        appendText(head, listing.repository);
        head += ',';
        appendText(head, index.gitDirectory == defaultGitDirectory(listing.repository)
                             ? std::string()
                             : index.gitDirectory);
        appendNumbers(head, index, kIndexNumbers);
        head += ",[";
        // The head moves into the map and is copied back from there as the start of the group's
        // text. For a known head, only a comma is needed before the next project.
        auto [at, added] = groupAt.try_emplace(std::move(head), groups.size());
        if (added) {
            groups.push_back({at->first, false});
        } else {
            groups[at->second].text += ',';
        }
        Group& group = groups[at->second];
        // A group is written whole or not at all, so one project in first carries the others of
        // its group into the first pass.
        group.preferred = group.preferred || first.count(key) > 0;
        group.text += '[';
        // For "/work/app/web" in "/work/app", nine characters and the slash are cut, which leaves
        // "web".
        appendText(group.text, key.project == listing.repository
                                   ? std::string()
                                   : key.project.substr(listing.repository.size() + 1));
        for (const std::string& name : listing.trackedNames) {
            group.text += ',';
            appendText(group.text, name);
        }
        group.text += ']';
    }
    // The map runs in program order, but the file must list programs by number, as the
    // repositories refer to them by place. The pointers hold because the map no longer changes.
    std::vector<const LinuxGitProgram*> numbered(programs.size());
    for (const auto& [program, number] : programs) {
        numbered[number] = &program;
    }
    std::string out = "{\"version\":" + std::to_string(kVersion) + ",\"home\":";
    appendText(out, home);
    out += ",\"programs\":[";
    for (const LinuxGitProgram* program : numbered) {
        out += program == numbered.front() ? "[" : ",[";
        appendText(out, program->path);
        appendNumbers(out, *program, kProgramNumbers);
        out += ']';
    }
    out += "],\"repositories\":[";
    constexpr std::string_view kGroupEnd = "]]";
    constexpr std::string_view kEnd = "]}";
    bool none = true;
    // Preferred groups go first, and the rest share what room is left. The sum counts a comma, the
    // text and both endings: with maxBytes 1000 and 900 written, a text of 95 fits exactly and one
    // of 96 is passed over. A smaller group after it may still fit.
    for (const bool preferredPass : {true, false}) {
        for (const Group& group : groups) {
            if (group.preferred != preferredPass ||
                out.size() + 1 + group.text.size() + kGroupEnd.size() + kEnd.size() > maxBytes) {
                continue;
            }
            if (!none) {
                out += ',';
            }
            none = false;
            out += group.text;
            out += kGroupEnd;
        }
    }
    out += kEnd;
    return out;
}

void LinuxGitListings::load(const std::string& home) {
    const std::string path = filePath(home);
    std::lock_guard<std::mutex> file(fileLock);
    // The path is noted before the read, so later calls return here whether the read works or
    // fails.
    if (!loadedFiles.insert(path).second) {
        return;
    }
    auto read = readFile(path, home);
    if (!read) {
        return;
    }
    fileStamps[path] = read->stamp;
    std::lock_guard<std::mutex> lock(listingLock);
    // This has to be asked before the merge. merge adds only keys not yet kept, so answers learnt
    // before loading win over the file's.
    const bool nothingKept = kept.empty();
    kept.merge(read->table);
    // What is kept is then what the file holds.
    if (nothingKept) {
        fileGenerations[path] = generation;
    }
}

void LinuxGitListings::save(const std::string& home) {
    const std::string path = filePath(home);
    std::lock_guard<std::mutex> file(fileLock);
    {
        std::lock_guard<std::mutex> lock(listingLock);
        // Nothing changed since this file was last read or written, so the disk is not touched at
        // all.
        if (auto written = fileGenerations.find(path);
            written != fileGenerations.end() && written->second == generation) {
            return;
        }
    }
    // Answers another process wrote since: each program's are kept, this
    // process's own stand for those it used.
    struct stat st {};
    const bool present = ::lstat(path.c_str(), &st) == 0;
    auto known = fileStamps.find(path);
    // A stamp equal to the last one seen here means the file is still the one this process knows,
    // and reading it again is spared.
    if (present && (known == fileStamps.end() || known->second != stampOf(st))) {
        if (auto theirs = readFile(path, home)) {
            fileStamps[path] = theirs->stamp;
            std::lock_guard<std::mutex> lock(listingLock);
            for (auto& [key, listing] : theirs->table) {
                // A key not yet kept is added. A known one is replaced only when this process has
                // not used it and the listings differ; added then stands for any change, so the
                // generation moves once for each.
                auto [mine, added] = kept.try_emplace(key, listing);
                if (!added && used.count(key) == 0 && mine->second != listing) {
                    mine->second = std::move(listing);
                    added = true;
                }
                generation += added ? 1 : 0;
            }
        }
    }
    // A program no longer there (upgraded, removed) never answers again.
    std::set<LinuxGitProgram> programs;
    {
        // The programs are copied out so that looking each one up on disk happens without the
        // lock. Each is checked once, however many projects it answers for.
        std::lock_guard<std::mutex> lock(listingLock);
        for (const auto& entry : kept) {
            programs.insert(entry.first.git);
        }
    }
    std::set<LinuxGitProgram> gone;
    for (const LinuxGitProgram& program : programs) {
        // An empty result differs from any program, so a missing program counts as gone just as a
        // replaced one does.
        if (LinuxGitProgram::of(program.path) != program) {
            gone.insert(program);
        }
    }
    Table table;
    std::set<Key> first;
    std::uint64_t at = 0;
    {
        std::lock_guard<std::mutex> lock(listingLock);
        if (std::erase_if(
                kept, [&gone](const auto& entry) { return gone.count(entry.first.git) > 0; }) > 0) {
            ++generation;
        }
        // The answers, the used keys and the generation are copied under one lock so that they
        // belong together. A later keep may change kept while the text is being written.
        table = kept;
        first = used;
        at = generation;
    }
    // A home with nothing to keep gets no file.
    if (table.empty() && !present) {
        return;
    }
    auto text = serialize(table, home, kMaxFileBytes, first);
    if (!text) {
        return;
    }
    // On failure the file's generation stays as it was, so the next save does not take the file
    // for current and tries again.
    try {
        privatefiles::ensurePrivateFolder(paths::parent(path));
        struct stat written {};
        // A cache: a crash that loses the latest file only costs listings.
        privatefiles::writeAtomically(path, *text, &written, false);
        // With the stamp of its own file noted, the next save does not read it back as another
        // process's.
        fileStamps[path] = stampOf(written);
    } catch (const std::system_error&) {
        return;
    }
    std::lock_guard<std::mutex> lock(listingLock);
    // The generation of the copy is noted, not the present one. If the copy was made at 7 and a
    // keep has since made it 8, the next save sees 7 and writes again.
    fileGenerations[path] = at;
}

}  // namespace quorvel
