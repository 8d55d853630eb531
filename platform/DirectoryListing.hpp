#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

namespace quorvel {

// What a listing does when the folder cannot be read to its end (a read error
// of getdents64, or an entry whose type had to be looked up and could not be):
// stop reports the failure, so that a caller acting on the whole folder acts on
// nothing; partial ends quietly with what was read, as readdir does, for
// callers that only count.
enum class ListingFailure { stop, partial };

// One entry of a listing, valid only during the call that hands it over.
struct ListedEntry {
    const char* name;
    std::size_t length;
    // DT_DIR, DT_REG, DT_LNK, … as the listing reports it; never DT_UNKNOWN:
    // where the file system gives no type the entry is lstat'ed first.
    unsigned char type;
    // That lstat (fstatat with AT_SYMLINK_NOFOLLOW), when one was made; else null.
    const struct stat* st;
};

namespace detail {
std::vector<char>& listingBuffer();
}

// Lists the folder open at fd from the descriptor's position (a new
// descriptor is at the start), "." and ".." left out, in the order the file
// system gives, with getdents64 into a buffer of the calling thread. each(entry)
// returns false to end the listing early. An entry that vanished before its
// type could be looked up is left out. True when the listing ended (at the
// end, by each, or with what was read under partial); false with errno in
// error under stop. The buffer is the thread's own, so each must not list
// another folder on this thread: collect names first, then descend.
template <class Each>
bool listDirectory(int fd, ListingFailure onFailure, Each&& each, int& error) {
    std::vector<char>& buffer = detail::listingBuffer();
    for (;;) {
        long n = ::getdents64(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            if (onFailure == ListingFailure::partial) {
                return true;
            }
            error = errno;
            return false;
        }
        for (long offset = 0; offset < n;) {
            auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            ListedEntry listed{name, std::strlen(name), entry->d_type, nullptr};
            struct stat st {};
            if (listed.type == DT_UNKNOWN) {
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT || onFailure == ListingFailure::partial) {
                        continue;
                    }
                    error = errno;
                    return false;
                }
                listed.type = static_cast<unsigned char>(IFTODT(st.st_mode));
                listed.st = &st;
            }
            if (!each(static_cast<const ListedEntry&>(listed))) {
                return true;
            }
        }
    }
}

}  // namespace quorvel
