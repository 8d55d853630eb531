/*
 * Wraps a single kernel rename and a pure check on a name, with no state between them.
 */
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

bool LinuxFilesystem::isVolumeTrashName(std::string_view name) {
    constexpr std::string_view kShared = ".Trash";
    // substr stops at the end, so a name shorter than the prefix compares unequal.
    if (name.substr(0, kShared.size()) != kShared) {
        return false;
    }
    if (name.size() == kShared.size()) {
        return true;
    }
    std::string_view id = name.substr(kShared.size());
    // The dash needs a digit after it: ".Trash-1000" passes; ".Trash-", ".Trashes" and
    // ".Trash-10a" do not.
    return id.size() > 1 && id[0] == '-' &&
           id.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

}  // namespace quorvel
