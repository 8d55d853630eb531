#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "linux/cleanup/LinuxPermanentRemoval.hpp"
#include "platform/DirectoryHandle.hpp"

namespace quorvel {

// A folder removed for good by way of a hidden staging name in its own parent
// (LinuxCleanupJournal::stagingName), so that a removal cut short never leaves
// half a folder in its place: a clean-up stages and removes, a history load
// finishes what a run left staged. Only the folder that was staged (its device
// and inode, from the folder opened without following links just after the
// rename) is ever removed from the staging name or put back under its own:
// whatever else takes the staging name meanwhile (a link, a file, another
// folder) never reaches the entry's name.
struct LinuxStagedRemoval {
    // Empties and removes the staged folder (LinuxPermanentRemoval::removeOpened,
    // stop and last as there; tests replace it).
    using Remover = std::function<LinuxPermanentRemoval::Tally(
        const DirectoryHandle& parent, const std::string& name, const DirectoryHandle& folder,
        const std::string& path, const LinuxPermanentRemoval::Stop& stop,
        const LinuxPermanentRemoval::Stop& last)>;

    // Called right after the folder took its staging name, before it is
    // opened there (tests take the name away in that instant).
    using Staged = std::function<void(const DirectoryHandle& parent, const std::string& staging)>;

    struct Outcome {
        enum class State {
            gone,     // everything in it removed
            stopped,  // a stop came first: the rest stays under the staging name
            failed,   // part of it could not be removed (or was taken out of reach)
            changed,  // the staging name held something else by then: left untouched
        };
        State state = State::gone;
        bool putBack = false;  // what is left is back under its own name
        // The staged folder still exists (wherever it is now), or a folder
        // holds the staging name: its journal line stays for the next load.
        bool stagingLeft = false;
        std::size_t files = 0;       // entries other than folders removed
        std::int64_t leftBytes = 0;  // allocated bytes still in the staged folder (failed)
        int error = 0;               // the first failure (an errno)
        std::string errorPath{};     // where it happened, below the entry's own path
    };

    // Renames the folder name of parent to staging (never replacing
    // anything), checks that it is the planned one, then removes it there
    // (last is asked once it is emptied, as by the remover: true leaves it
    // staged, as a stop does). What is left of a failed removal goes back
    // under name while that is free; anything but the planned folder found
    // under staging stays there (changed). Throws std::system_error when the
    // rename fails (nothing moved).
    static Outcome stageAndRemove(const DirectoryHandle& parent, const std::string& name,
                                  const std::string& staging, const LinuxFileID& planned,
                                  const std::string& path, const LinuxPermanentRemoval::Stop& stop,
                                  const LinuxPermanentRemoval::Stop& last, const Remover& remover,
                                  const Staged& staged = {});

    // The same in place, with no staging name and no stop (for a run whose
    // journal line could not be written): what a failed removal leaves stays
    // where it is.
    static Outcome removeInPlace(const DirectoryHandle& parent, const std::string& name,
                                 const LinuxFileID& planned, const std::string& path,
                                 const Remover& remover);

    // Finishes removing the folder under staging in parent that a run left
    // there (opened without following a link), when it is the folder staged;
    // what cannot be removed goes back under name, when given and free.
    // Nothing when no such folder is there.
    static std::optional<Outcome> finish(const DirectoryHandle& parent, const std::string& staging,
                                         const LinuxFileID& staged,
                                         const std::optional<std::string>& name,
                                         const std::string& path,
                                         const LinuxPermanentRemoval::Stop& stop,
                                         const Remover& remover);

    // The failure line of a folder not removed whole: path, ": ", the error
    // ("holds another file system at <folder>" for one left for that) and,
    // when something went, " (partly removed: <n> files, <bytes> freed)"
    // with the bytes its planned size minus what is left (count left out
    // when it is not known: a load finishing a run's removal).
    static std::string failureText(const std::string& path, const Outcome& outcome,
                                   std::int64_t plannedBytes, bool countKnown = true);
    // What a failed removal freed: its planned size minus what is left, at
    // least 0.
    static std::int64_t freedBytes(const Outcome& outcome, std::int64_t plannedBytes);
};

}  // namespace quorvel
