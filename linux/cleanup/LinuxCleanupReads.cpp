/*
 * Keeps a compact trace of lstat results and later replays it against the disk to tell whether
 * anything differs. look() appends each path to one NUL-separated buffer with a 64-bit stamp
 * beside it, and unchanged() walks the two in step. Paths below the last folder looked at
 * absolutely are stored relative to it, so a replay must follow the recorded order: that folder's
 * own entry opens the descriptor its followers need. Once settled_ is cleared nothing sets it
 * again, not even rewind().
 */
#include "linux/cleanup/LinuxCleanupReads.hpp"

#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/CleanCancellation.hpp"
#include "platform/Descriptor.hpp"

namespace quorvel {

namespace {

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::uint64_t stampOf(const struct stat* st) {
    if (st == nullptr) {
        return 0;
    }
    const std::array<std::uint64_t, 8> fields = {
        static_cast<std::uint64_t>(st->st_dev),
        static_cast<std::uint64_t>(st->st_ino),
        static_cast<std::uint64_t>(st->st_mode),
        static_cast<std::uint64_t>(st->st_size),
        static_cast<std::uint64_t>(st->st_mtim.tv_sec),
        static_cast<std::uint64_t>(st->st_mtim.tv_nsec),
        static_cast<std::uint64_t>(st->st_ctim.tv_sec),
        static_cast<std::uint64_t>(st->st_ctim.tv_nsec),
    };
    // A word at a time: looked at again by the hundred thousand.
    std::uint64_t stamp = 0xcbf29ce484222325ULL;
    for (std::uint64_t field : fields) {
        stamp = (stamp ^ field) * 0x9e3779b97f4a7c15ULL;
        stamp ^= stamp >> 29;
    }
    stamp = (stamp & ~std::uint64_t{1}) | (S_ISDIR(st->st_mode) ? 1 : 0);
    // Zero is kept for a failed lstat. Only a non-folder can reach it here, as a folder has its
    // lowest bit set, and 2 leaves that bit clear.
    return stamp == 0 ? 2 : stamp;
}

}  // namespace

std::int64_t LinuxCleanupReads::now() {
    timespec time{};
    ::clock_gettime(CLOCK_REALTIME, &time);
    return nanoseconds(time);
}

LinuxCleanupReads::LinuxCleanupReads(std::int64_t startedAt)
    : settledBefore_(startedAt - kSettlingNanoseconds) {}

void LinuxCleanupReads::look(const std::string& path, const struct stat* st) {
    // With a start at 10 s, a modification time of 8 s or later unsettles the reads.
    if (st != nullptr && nanoseconds(st->st_mtim) >= settledBefore_) {
        settled_ = false;
    }
    // With base /a/b, /a/b/c is kept as "c", while /a/bc and /a/b itself stay absolute.
    const bool below = !base_.empty() && path.size() > base_.size() + 1 &&
                       path[base_.size()] == '/' && path.compare(0, base_.size(), base_) == 0;
    const bool absolute = !below;
    if (absolute && (path.empty() || path.front() != '/')) {
        // Only absolute paths can be looked at again.
        settled_ = false;
        return;
    }
    const std::size_t start = names_.size();
    if (below) {
        names_.append(path, base_.size() + 1);
    } else {
        names_ += path;
    }
    // Taken before this look can move the base, so the piece records the folder that was current
    // when it begins.
    if (stamps_.size() % kPieceLooks == 0) {
        pieces_.push_back({start, baseAt_});
    }
    // A folder below the base does not replace it, so deeper paths stay relative to the same
    // absolute folder.
    if (absolute && st != nullptr && S_ISDIR(st->st_mode)) {
        base_ = path;
        baseAt_ = start;
    }
    names_ += '\0';
    stamps_.push_back(stampOf(st));
}

void LinuxCleanupReads::rewind(const Mark& mark) {
    if (mark.stamps > stamps_.size() || mark.names > names_.size()) {
        return;
    }
    names_.resize(mark.names);
    stamps_.resize(mark.stamps);
    pieces_.resize(mark.pieces);
    base_ = mark.base;
    baseAt_ = mark.baseAt;
}

bool LinuxCleanupReads::unchanged() const {
    for (std::size_t piece = 0; piece < pieces(); ++piece) {
        if (!unchanged(piece)) {
            return false;
        }
    }
    return true;
}

bool LinuxCleanupReads::unchanged(std::size_t piece) const {
    if (!settled_ || piece >= pieces()) {
        return false;
    }
    // pieces() reports 1 even without looks, so piece 0 gets this far with nothing to index.
    if (pieces_.empty()) {
        return true;  // nothing was read
    }
    // The folder the relative looks are taken through; opened without read
    // access, which an lstat does not need either.
    Descriptor base;
    if (pieces_[piece].base != kNoBase) {
        base.reset(::open(names_.c_str() + pieces_[piece].base,
                          O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    std::size_t at = pieces_[piece].names;
    // With 3000 looks, piece 1 covers 2048 to 2999.
    const std::size_t end = std::min(stamps_.size(), (piece + 1) * kPieceLooks);
    for (std::size_t i = piece * kPieceLooks; i < end; ++i) {
        if (i % 256 == 0 && CleanCancellation::shouldStop()) {
            return false;
        }
        const char* name = names_.c_str() + at;
        at += std::strlen(name) + 1;
        struct stat st {};
        bool found = false;
        if (name[0] != '/') {
            found = base.valid() && ::fstatat(base.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        } else if ((stamps_[i] & 1) != 0) {
            // The stamp is read from the descriptor the following relative looks go through, so
            // both concern the same folder. One swapped for a link fails to open and so differs.
            base.reset(::open(name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            found = base.valid() && ::fstat(base.get(), &st) == 0;
        } else {
            found = ::lstat(name, &st) == 0;
        }
        // A path that was missing and still is gives 0 on both sides and counts as unchanged.
        if (stampOf(found ? &st : nullptr) != stamps_[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvel
