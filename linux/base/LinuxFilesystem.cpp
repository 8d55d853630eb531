#include "linux/base/LinuxFilesystem.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

namespace quorvel {

void LinuxFilesystem::moveWithoutReplacing(const std::string& source,
                                           const std::string& destination) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) !=
        0) {
        throw std::system_error(errno, std::generic_category());
    }
}

}  // namespace quorvel
