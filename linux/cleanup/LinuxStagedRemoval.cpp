#include "linux/cleanup/LinuxStagedRemoval.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/ByteCount.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

using Outcome = LinuxStagedRemoval::Outcome;
using State = Outcome::State;

LinuxFileID idOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool holds(const DirectoryHandle& parent, const std::string& name, const LinuxFileID& id) {
    struct stat st {};
    return parent.statChild(name, st) && idOf(st) == id;
}

bool holdsFolder(const DirectoryHandle& parent, const std::string& name) {
    struct stat st {};
    return parent.statChild(name, st) && S_ISDIR(st.st_mode);
}

bool stillExists(const DirectoryHandle& folder) {
    struct stat st {};
    return ::fstat(folder.fd(), &st) == 0 && st.st_nlink > 0;
}

// What the regular files below folder take on disk, reached by descriptor.
std::int64_t allocatedBelow(const DirectoryHandle& folder) {
    std::int64_t bytes = 0;
    folder.walk("", [&bytes](const DirectoryHandle& in, const DirectoryHandle::Entry& entry,
                             const std::string&) {
        struct stat st {};
        if (!in.statChild(entry.name, st)) {
            return DirectoryHandle::Step::next;
        }
        if (S_ISREG(st.st_mode)) {
            bytes = addBytes(bytes, blockBytes(st.st_blocks));
        }
        return S_ISDIR(st.st_mode) ? DirectoryHandle::Step::descend : DirectoryHandle::Step::next;
    });
    return bytes;
}

// Moves the folder own from the name from of parent to the free name to, only
// while from holds it; true when to holds it then. Should something else have
// reached to (swapped in between the look and the rename), it goes back to
// from: no other object ever keeps the name to.
bool putBack(const DirectoryHandle& parent, const std::string& from, const std::string& to,
             const LinuxFileID& own) {
    if (!holds(parent, from, own) ||
        ::renameat2(parent.fd(), from.c_str(), parent.fd(), to.c_str(), RENAME_NOREPLACE) != 0) {
        return false;
    }
    if (holds(parent, to, own)) {
        return true;
    }
    ::renameat2(parent.fd(), to.c_str(), parent.fd(), from.c_str(), RENAME_NOREPLACE);
    return false;
}

// What became of the staged folder (own, open as staged) after the remover.
Outcome judge(const DirectoryHandle& parent, const std::string& staging,
              const std::optional<std::string>& name, const DirectoryHandle& staged,
              const LinuxFileID& own, const LinuxPermanentRemoval::Tally& tally) {
    Outcome outcome;
    outcome.files = tally.files;
    outcome.error = tally.error;
    outcome.errorPath = tally.errorPath;
    if (tally.error == 0 && !tally.stopped) {
        if (!tally.folderRemoved && holds(parent, staging, own)) {
            // Taken away while it was emptied and brought back since.
            ::unlinkat(parent.fd(), staging.c_str(), AT_REMOVEDIR);
        }
        outcome.state = State::gone;
    } else if (tally.error == 0) {
        // The rest is the next load's, wherever it is now.
        outcome.state = stillExists(staged) ? State::stopped : State::gone;
    } else {
        outcome.state = State::failed;
        // Never what took the staging name: only the folder that was staged.
        outcome.putBack = name && putBack(parent, staging, *name, own);
        outcome.leftBytes = allocatedBelow(staged);
    }
    outcome.stagingLeft = !outcome.putBack && (stillExists(staged) || holdsFolder(parent, staging));
    return outcome;
}

LinuxPermanentRemoval::Tally run(const LinuxStagedRemoval::Remover& remover,
                                 const DirectoryHandle& parent, const std::string& name,
                                 const DirectoryHandle& folder, const std::string& path,
                                 const LinuxPermanentRemoval::Stop& stop,
                                 const LinuxPermanentRemoval::Stop& last = {}) {
    return remover ? remover(parent, name, folder, path, stop, last)
                   : LinuxPermanentRemoval::removeOpened(parent, name, folder, path, stop, nullptr,
                                                         last);
}

}  // namespace

Outcome LinuxStagedRemoval::stageAndRemove(const DirectoryHandle& parent, const std::string& name,
                                           const std::string& staging, const LinuxFileID& planned,
                                           const std::string& path,
                                           const LinuxPermanentRemoval::Stop& stop,
                                           const LinuxPermanentRemoval::Stop& last,
                                           const Remover& remover, const Staged& staged) {
    if (::renameat2(parent.fd(), name.c_str(), parent.fd(), staging.c_str(), RENAME_NOREPLACE) !=
        0) {
        throw std::system_error(errno, std::generic_category(), path);
    }
    if (staged) {
        staged(parent, staging);
    }
    int error = 0;
    auto folder = parent.openChild(staging, error);
    struct stat st {};
    if (!folder || ::fstat(folder->fd(), &st) != 0 || idOf(st) != planned) {
        // Something else holds the staging name (swapped in before or after
        // the rename): it stays there, and never reaches the entry's name.
        // The planned folder may come back under the staging name from
        // wherever it went: its journal line stays, so that the next load
        // finishes it by its identity.
        Outcome outcome;
        outcome.state = State::changed;
        outcome.putBack = putBack(parent, staging, name, planned);
        outcome.stagingLeft = !outcome.putBack;
        return outcome;
    }
    return judge(parent, staging, name, *folder, planned,
                 run(remover, parent, staging, *folder, path, stop, last));
}

Outcome LinuxStagedRemoval::removeInPlace(const DirectoryHandle& parent, const std::string& name,
                                          const LinuxFileID& planned, const std::string& path,
                                          const Remover& remover) {
    Outcome outcome;
    int error = 0;
    auto folder = parent.openChild(name, error);
    struct stat st {};
    if (!folder || ::fstat(folder->fd(), &st) != 0 || idOf(st) != planned) {
        outcome.state = State::changed;
        outcome.putBack = true;
        return outcome;
    }
    const LinuxPermanentRemoval::Tally tally =
        run(remover, parent, name, *folder, path, LinuxPermanentRemoval::Stop{});
    outcome.files = tally.files;
    outcome.error = tally.error;
    outcome.errorPath = tally.errorPath;
    if (tally.error != 0 || tally.stopped) {
        outcome.state = State::failed;
        outcome.putBack = true;
        outcome.leftBytes = allocatedBelow(*folder);
    }
    return outcome;
}

std::optional<Outcome> LinuxStagedRemoval::finish(
    const DirectoryHandle& parent, const std::string& staging, const LinuxFileID& staged,
    const std::optional<std::string>& name, const std::string& path,
    const LinuxPermanentRemoval::Stop& stop, const Remover& remover) {
    int error = 0;
    auto folder = parent.openChild(staging, error);
    struct stat st {};
    if (!folder || ::fstat(folder->fd(), &st) != 0 || idOf(st) != staged) {
        return std::nullopt;
    }
    return judge(parent, staging, name, *folder, idOf(st),
                 run(remover, parent, staging, *folder, path, stop));
}

std::int64_t LinuxStagedRemoval::freedBytes(const Outcome& outcome, std::int64_t plannedBytes) {
    return std::max<std::int64_t>(
        subtractBytes(std::max<std::int64_t>(plannedBytes, 0), outcome.leftBytes), 0);
}

std::string LinuxStagedRemoval::failureText(const std::string& path, const Outcome& outcome,
                                            std::int64_t plannedBytes, bool countKnown) {
    std::string text =
        path + ": " +
        (outcome.error == LinuxPermanentRemoval::kOtherFileSystem
             ? "holds another file system at " + outcome.errorPath
             : std::generic_category().message(outcome.error != 0 ? outcome.error : EIO));
    const std::int64_t freed = freedBytes(outcome, plannedBytes);
    if (outcome.files == 0 && freed == 0) {
        return text;
    }
    text += " (partly removed: ";
    if (countKnown) {
        text += text::groupedCount(static_cast<std::int64_t>(outcome.files)) +
                (outcome.files == 1 ? " file, " : " files, ");
    }
    return text + text::formatByteCount(freed) + " freed)";
}

}  // namespace quorvel
