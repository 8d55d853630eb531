#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// What planning one row read of the disk, so that a figure kept from it can
// tell later, at a fraction of the walk, whether planning again would read
// the same: the lstat of each location the plan looked at (the row's roots,
// which are the folders it lists, and each item it planned or refused below
// them) and of every folder inside the items it walked whole. Each look is
// taken before what it covers is listed or walked, so a change after it
// shows in it. A file added, removed or renamed anywhere changes the times of
// the folder holding it, however deep; an item planned whole that grows or
// shrinks in place changes its own. Looking again costs one lstat per folder
// and item, never a listing or a file's lstat inside an item.
//
// Not seen: a file deep inside an item rewritten in place (its folder keeps
// its times), a link changed above a row's location, and a file system whose
// lstat answers from a cache of its own (NFS). The file system's clock ticks
// coarsely (2 s on FAT), so a look at something changed within kSettling of
// the planning's start could equal one after a later change in the same
// tick: reads holding such a look are never unchanged().
class LinuxCleanupReads {
public:
    static constexpr std::int64_t kSettlingNanoseconds = 2'000'000'000;

    // CLOCK_REALTIME, in nanoseconds: the start of a planning.
    static std::int64_t now();

    // The reads of a planning that started at startedAt (now()).
    explicit LinuxCleanupReads(std::int64_t startedAt);

    // The lstat of path: st, or null when lstat failed. A path below the last
    // folder looked at by its own absolute path is kept relative to it, and
    // looked at again through that folder.
    void look(const std::string& path, const struct stat* st);

    // The looks taken so far; rewind() drops those after a mark (a walk whose
    // answer the plan did not use).
    struct Mark {
        std::size_t names = 0;
        std::size_t stamps = 0;
        std::size_t pieces = 0;
        std::string base;
        std::size_t baseAt = 0;
    };
    Mark mark() const { return {names_.size(), stamps_.size(), pieces_.size(), base_, baseAt_}; }
    void rewind(const Mark& mark);

    // Something was read that no look covers: never unchanged().
    void unsettle() { settled_ = false; }

    // Looks at each path again, in the order taken: true when every one is as
    // it was. Stops at the first difference, and answers false once
    // CleanCancellation::shouldStop(). Any thread.
    bool unchanged() const;
    // The same in pieces of at most kPieceLooks looks, which threads can take
    // apart: unchanged() is true when every piece is.
    static constexpr std::size_t kPieceLooks = 2048;
    std::size_t pieces() const { return pieces_.empty() ? 1 : pieces_.size(); }
    bool unchanged(std::size_t piece) const;

    std::size_t looks() const { return stamps_.size(); }

private:
    // Each look's path, NUL-ended: absolute, or relative to the folder of the
    // last absolute one that was a folder.
    std::string names_;
    // One per look: a hash of its lstat (device, inode, mode, size, times),
    // the lowest bit set for a folder; 0 when lstat failed.
    std::vector<std::uint64_t> stamps_;
    std::string base_;              // while looks are taken: that folder
    std::size_t baseAt_ = kNoBase;  // its look's offset in names_
    // Where each piece starts in names_, and the offset of the folder its
    // first looks are relative to.
    static constexpr std::size_t kNoBase = static_cast<std::size_t>(-1);
    struct Piece {
        std::size_t names = 0;
        std::size_t base = kNoBase;
    };
    std::vector<Piece> pieces_;
    std::int64_t settledBefore_;
    bool settled_ = true;
};

}  // namespace quorvel
