#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/CleanupRecord.hpp"
#include "core/CleanupRecordSummary.hpp"
#include "platform/UserError.hpp"
#include "platform/Uuid.hpp"

namespace quorvel {

// The cleaning history: one private JSON file per CleanupRecord,
// "<record id>.json" (0600) in <state home>/quorvel-linux/history (0700),
// shared by the desktop program and the scanner. No lock and no cache: each
// record is replaced atomically and the last writer wins. Beside a record
// lie its summary ("<record id>.summary": CleanupRecordSummary and what the
// record file was when it was made, so that a record rewritten since, by
// older code too, is read again instead) and, while or after a run that did
// not finish its record, the run's journal (LinuxCleanupJournal); in the
// folder, "clean-up.lock", which a clean-up of the home holds while it runs
// (LinuxCleanupJournal::claimFolder), and "journal.reserve", the room of the
// next journal. Older code reads the records alone.
// historyDirectory and trashDirectory override the default folders (tests).
struct LinuxCleanHistory {
    // A refusal of load, save or restore; the message is for the user.
    class HistoryError : public UserError {
    public:
        enum class Kind {
            unsafeLocation,
            missingTrashItem,
            changedTrashInfo,
            destinationExists,
            missingParent,
            restoredButHistoryNotSaved,
        };
        HistoryError(Kind kind, std::string detail = {});
        Kind kind() const { return kind_; }
        // The unsafeLocation detail: "history folder is a symlink", "record is
        // a symlink", "no restorable item", "original parent resolves outside
        // home" or "a restore path is a symlink".
        const std::string& detail() const { return detail_; }

    private:
        Kind kind_;
        std::string detail_;
    };

    struct Snapshot {
        std::vector<CleanupRecord> records;
        std::vector<Uuid> restorable;  // item ids still in the Trash, in record and item order
        std::optional<std::string> error;
    };

    // <XDG_STATE_HOME when it begins with "/", else home/.local/state>
    // /quorvel-linux/history. No file-system access.
    static std::string directory(const std::string& home);

    // Every staging folder the journals of the history name (of runs going
    // on or over, trusted or not), as the journals write it: what a run or a
    // load may still finish. None when the history cannot be read.
    static std::set<std::string> stagingNamed(const std::string& home);

    // Every record, newest first (equal dates in folder order), after
    // recover(). A missing folder is an empty history; one unreadable or
    // malformed record fails the whole load with its error
    // (std::system_error or json::DecodeError); a linked folder is refused.
    // Names must end in ".json" exactly; linked records are skipped. The
    // record of a run still going on comes with the entries its journal
    // names so far.
    static std::vector<CleanupRecord> load(
        const std::string& home, const std::optional<std::string>& historyDirectory = std::nullopt);

    // What load() would give, as summaries: a record is read only when its
    // summary is missing or no longer matches it (and then in one pass that
    // holds none of its items, writing its summary again), so the cost grows
    // with the records, not their items. Refuses and fails as load() does.
    static std::vector<CleanupRecordSummary> loadSummaries(
        const std::string& home, const std::optional<std::string>& historyDirectory = std::nullopt);

    // One record, opened: as load() gives it, with the ids of its items still
    // in the Trash (as loadSnapshot tells them). Nothing when there is no
    // such record; throws as load() does for it.
    struct Opened {
        CleanupRecord record;
        std::vector<Uuid> restorable;
    };
    static std::optional<Opened> loadRecord(
        const Uuid& recordID, const std::string& home,
        const std::optional<std::string>& historyDirectory = std::nullopt);

    // Finishes what runs that are over left behind, as every load does first:
    // for each journal nobody holds, finishes removing its staged folders (by
    // descriptor, never following a link, LinuxStagedRemoval; a stop,
    // CleanCancellation or the program ending, leaves the rest for the next
    // load; a rest that cannot be removed goes back under its own name and
    // its item is recorded failed, "partly removed"; a staging name that
    // holds something else keeps its journal until it holds the staged
    // folder again or nothing), removes the Trash descriptions of its moves
    // that never happened, folds it into its record (the entries gone from
    // their place, LinuxCleanupJournal::outcome; a record the run never
    // wrote is made from the journal) and then removes it. Every load takes only the journal lines
    // that stay within the home and the project roots (LinuxCleanupJournal::Bounds, with
    // additionalProjectRoots; the other loads know the default roots only, and a journal with a
    // project line outside them stays for a load that knows more). Also removes the temporary files
    // of writes that never finished (".<name>.tmp-XXXXXX", last changed over five minutes ago) and,
    // in the home Trash, this system's descriptions whose item never arrived
    // (LinuxProjectTrash::removeOrphanDescriptions). Throws as load() does.
    static void recover(const std::string& home,
                        const std::optional<std::string>& historyDirectory = std::nullopt,
                        const std::vector<std::string>& additionalProjectRoots = {});

    // Writes or replaces the record's file atomically, then its summary.
    // Throws HistoryError for a linked folder or record file,
    // std::system_error otherwise (a summary that cannot be written is only
    // missing: it is made again when read). Unless durable the record is not
    // flushed to the disk (a record written again soon; its journal stands
    // for it meanwhile).
    static void save(const CleanupRecord& record, const std::string& home,
                     const std::optional<std::string>& historyDirectory = std::nullopt,
                     bool durable = true);

    // load() on the worker queue; an error becomes Snapshot::error with empty
    // lists. An item is restorable when it is trashed, carries a valid trash
    // identifier and its entry is still in the Trash folder of its original path.
    static Snapshot loadSnapshot(const std::string& home,
                                 const std::optional<std::string>& historyDirectory = std::nullopt);

    // Moves a trashed item back to its original path (the one record is
    // read, as loadRecord does), never replacing
    // anything, after checking the record, the identifier, containment in the
    // home folder (or, for project artifacts, a project root), links on every
    // path, the original parent and the ".trashinfo" Path= value; nothing on
    // disk changes before the move. Then marks the item restored, saves the
    // record (moving the item back into the Trash if that fails) and removes
    // the ".trashinfo". Returns the updated record; throws HistoryError for
    // refusals and passes platform errors on unchanged.
    static CleanupRecord restore(const Uuid& recordID, const Uuid& itemID, const std::string& home,
                                 const std::optional<std::string>& historyDirectory = std::nullopt,
                                 const std::optional<std::string>& trashDirectory = std::nullopt,
                                 const std::vector<std::string>& additionalProjectRoots = {});
};

}  // namespace quorvel
