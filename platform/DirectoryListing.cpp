#include "platform/DirectoryListing.hpp"

namespace quorvel::detail {

std::vector<char>& listingBuffer() {
    // 32 KiB holds a few hundred entries per call, as glibc's readdir does.
    thread_local std::vector<char> buffer(32 * 1024);
    return buffer;
}

}  // namespace quorvel::detail
