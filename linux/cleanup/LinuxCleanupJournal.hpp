#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/CleanupRecord.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "platform/Dates.hpp"
#include "platform/Descriptor.hpp"
#include "platform/DirectoryHandle.hpp"
#include "platform/Uuid.hpp"

namespace quorvel {

// The trail a clean-up leaves that survives any ending: before an entry is
// moved or removed, one line naming it is appended to "<record id>.journal"
// beside the record in the history folder, so a run ended at any moment (a
// kill, a crash, a power cut after the line reached the disk) leaves every
// entry it touched on record. The record itself is written only now and then;
// a history load folds the journal of a run that has ended into its record
// (LinuxCleanHistory) and removes it. The running program holds an exclusive
// flock on its journal for as long as the run goes on: a journal that can be
// locked belongs to a run that is over. Journals are read line by line, in
// bounded memory, whatever their length.
//
// So that a disk that filled up since the last run still takes the first
// lines, the history folder keeps "journal.reserve": an empty file with room
// allocated past its end (256 KiB), which the next run's journal becomes
// before anything is touched. Each run that holds the lock makes it again
// when it is missing, as it starts and as it ends (after what it freed).
//
// The file: one JSON object per line, each ended by "\n". The first names the
// record ({"record", "mode", "date": the start of the run}); each further one
// an entry ({"record", "item", "categoryID", "categoryName", "originalPath",
// "estimatedBytes", and "trash" with "trashIdentifier" for a move into the
// Trash, or "staging" with "stagingID" ("<device>:<inode>", absent in older
// journals) for a folder removed for good}). An entry removed for good may be
// followed by its mark ({"record", "item", "removing": "<device>:<inode>"},
// absent in older journals), written as its run reaches the entry's last
// step: the unlink of what is no folder (in the entry's own write), the
// removal of an emptied staged folder from its staging name. A line that
// cannot be read (one cut short) is passed over, and so is a mark that does
// not follow its entry's line (older readers pass every mark over).
class LinuxCleanupJournal {
public:
    struct Line {
        Uuid item;  // the id of the record item it becomes
        std::string categoryID;
        std::string categoryName;
        std::string originalPath;
        std::int64_t estimatedBytes = 0;
        // A move into the Trash: the Trash folder and the entry's name there.
        std::optional<std::string> trash{};
        std::optional<std::string> trashIdentifier{};
        // A folder removed for good: the hidden path it is renamed to in its
        // own parent before its removal starts, and the folder's device and
        // inode, so that a load finishes that folder and nothing else put
        // under its name.
        std::optional<std::string> staging{};
        std::optional<LinuxFileID> stagingID{};
        // Removed for good: what the entry's last step removes (its mark).
        std::optional<LinuxFileID> removing{};

        friend bool operator==(const Line&, const Line&) = default;
    };

    // What the first line says.
    struct Head {
        std::optional<Uuid> record;  // none when no first line can be read
        CleanupMode mode = CleanupMode::trash;
        double date = 0;  // seconds since 2001-01-01 UTC
    };

    struct Contents : Head {
        std::vector<Line> lines;
    };

    // How the journal's bytes reach its file (tests make it fail): false, with
    // errno set, when they did not all get there. Empty: Descriptor::writeAll.
    using Write = std::function<bool(int fd, std::string_view bytes)>;

    // A journal for the record of a run started at started, to be made in
    // folder (the history folder) at the first append.
    LinuxCleanupJournal(const Uuid& record, CleanupMode mode, std::string folder,
                        Date started = Date::now(), Write write = {});
    // Lets go of the journal, leaving it for the next history load.
    ~LinuxCleanupJournal();
    LinuxCleanupJournal(const LinuxCleanupJournal&) = delete;
    LinuxCleanupJournal& operator=(const LinuxCleanupJournal&) = delete;

    // Why a run is refused while another clean-up of the same home goes on.
    static constexpr std::string_view kBusy =
        "Another clean-up of this home is running. Try again once it has finished.";

    // Takes the history folder's clean-up lock ("clean-up.lock") for as long
    // as this journal lives, so that one home is cleaned by one run at a
    // time. Nothing when it is taken; otherwise the line that refuses the run:
    // kBusy while another run holds it, or "The clean-up lock <path> could
    // not be taken: <why>" (a folder, a link, a file that cannot be opened in
    // its place). A history folder that cannot be made or used, or a lock
    // that cannot be made for want of room (a full disk before any clean-up
    // made it), holds no run back: no record can be written then either.
    // Taken, it also keeps the folder's reserve.
    std::optional<std::string> claimFolder();

    // Appends the line, and its mark with it when it names removing (the
    // journal is made, locked and named at the first); false, with error()
    // telling why, when it cannot be written (the first such failure of a run
    // is logged). The line reaches the file in one write before this
    // returns, so a process killed afterwards cannot lose it.
    bool append(const Line& line);
    // Marks the entry of the line just appended as at its last step, the
    // removal of removing (a staged folder, emptied); false as append.
    bool markRemoving(const Line& line, const LinuxFileID& removing);
    // The staged folder of an appended line is gone for good.
    void finished(const std::string& staging);
    // Ends the run's hold. With removeFile the journal is removed unless a
    // staged folder of its lines is still there, which the next history load
    // then finishes removing; without it, it stays for that load to fold.
    void close(bool removeFile);
    // The lines appended and staged folders not yet gone.
    std::size_t lineCount() const { return lines_; }
    bool holdsStaging() const { return !staged_.empty(); }
    const std::string& error() const { return error_; }

    // "<record id>.journal".
    static std::string fileName(const Uuid& record);
    // The record id of such a name.
    static std::optional<Uuid> recordOf(std::string_view name);

    // The line's text, and its mark's on a line of its own when it has one.
    static std::string encode(const Uuid& record, const Line& line);
    // A whole journal's text, read.
    static Contents parse(std::string_view text);

    // A journal found in the history folder, its first line read. ended:
    // nobody held it, and it is now held by this reader until it is dropped,
    // so the reader may fold and then remove it.
    struct Found {
        Descriptor fd;
        bool ended = false;
        Head head;
        // When the file was made (its birth, which no one can set back), when
        // its file system tells it: no entry of its run left its place before.
        std::optional<std::timespec> made{};
    };
    // Nothing when it is gone, a link, or cannot be opened or read.
    static std::optional<Found> read(const DirectoryHandle& folder, const std::string& name);
    // Every entry line of a found journal, in order, read from its start a
    // piece at a time (a line longer than any entry writes is passed over);
    // a line as this system writes it whose item known (when given) says is
    // known already is passed over without being read whole. False when a
    // read fails part-way.
    static bool forEachLine(const Found& found, const std::function<void(const Line&)>& each,
                            const std::function<bool(const Uuid&)>& known = {});
    // Removes the journal found under name, unless the name leads to another
    // file by now.
    static void remove(const DirectoryHandle& folder, const std::string& name, const Found& found);

    // What a line stands for once its run is over, judged by what is on
    // disk: in Trash mode the entry is trashed when its Trash entry exists or
    // its original path is gone, though not from a folder that has not
    // changed since made (the journal's making, when known): nothing of the
    // run can have left it. For good, only on the run's own evidence: deleted
    // when its staged folder (that very folder: the line names its identity)
    // is still there, or when it is marked and its original path no longer
    // holds what its mark names. Any other line stands for nothing, whatever
    // became of its path.
    static std::optional<CleanupRecord::Item> outcome(
        const Line& line, const std::optional<std::timespec>& made = std::nullopt);

    // Which lines a history load may take at their word: every path a line
    // names is one this system could have written for it. A crafted line
    // would otherwise have a load record paths outside the home as cleaned or
    // finish removing a folder anywhere.
    class Bounds {
    public:
        // The home and project roots of the history's home (the configured
        // ones as given; LinuxProjectPaths::roots).
        Bounds(const std::string& home, const std::vector<std::string>& additionalProjectRoots);

        enum class Verdict {
            trusted,
            refused,
            // A project artifact outside the home and the project roots
            // known here: a load that knows more roots may take it.
            unknownRoot,
        };
        // trusted when its original path is absolute and standardized, no
        // credential location (its parent's links resolved or not), its
        // parent (links resolved) is the home or lies in it, or, for a
        // project artifact, in a project root; its staging folder is named
        // as stagingName() makes them, in that resolved parent; and its Trash
        // is the one LinuxProjectTrash::directory gives for its original path
        // with a trash identifier of this system's.
        Verdict judge(const Line& line);

    private:
        std::string home_;
        std::string homePath_;
        std::vector<std::string> projectRoots_;
        // The home's credential folders, as written and with links resolved.
        std::vector<std::string> credentials_;
        // The last parent judged: the lines of one folder follow each other.
        std::string parent_;
        std::string resolvedParent_;
        std::string trash_;
    };

    // The hidden name a folder takes in its own parent before it is removed
    // for good: kStagingPrefix and a new UUID.
    static std::string stagingName();
    static bool isStagingName(std::string_view name);
    static constexpr std::string_view kStagingPrefix = ".Quorvel-removing-";

private:
    // Makes the history folder's reserve when it is missing and there is
    // room; an unusable one of ours is made again.
    void keepReserve();
    // The reserve, opened to become this run's journal (held under path),
    // when this run holds the lock and the reserve is whole.
    Descriptor takeReserve(std::string& path) const;
    bool open();
    bool write(std::string_view bytes);
    bool put(std::string text);

    Uuid record_;
    CleanupMode mode_;
    std::string folder_;
    Date started_;
    Write write_;
    Descriptor fd_;
    Descriptor lock_;
    std::size_t lines_ = 0;
    std::set<std::string> staged_;
    std::string error_;
    bool failed_ = false;  // a write failed: the next line starts on a line of its own
    bool logged_ = false;
};

}  // namespace quorvel
