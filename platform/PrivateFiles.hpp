#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/Descriptor.hpp"

// Files only the user may read: 0600 files in 0700 folders.
namespace quorvel::privatefiles {

// Creates the folder and its missing parents with mode 0700. An existing folder
// (this one only, never a parent) is set to 0700. Throws std::system_error.
void ensurePrivateFolder(const std::string& folder);

// Replaces path with contents atomically: missing parents are created 0700, the
// bytes go to a temporary file beside it (a hidden name that never ends in
// ".json", so readers of a folder of records never pick it up), which is made
// 0600, fsynced and renamed over path. On failure the temporary file is removed
// and std::system_error is thrown; path is then unchanged.
void writeAtomically(const std::string& path, std::string_view contents);
// The same, telling what the file written is (its fstat before the rename):
// a stamp that a later reader can tell it by. Unless durable, nothing is
// flushed to the disk (for files written again soon, or made again from
// others): a crash of the system may then leave the old contents.
void writeAtomically(const std::string& path, std::string_view contents, struct stat* written,
                     bool durable = true);

// The whole file, or nothing when it is missing, unreadable, not a regular file
// or larger than maxBytes. ec tells which (ENOENT for missing, EFBIG for too
// large, EINVAL for not regular). A FIFO or device is never waited for.
std::optional<std::string> read(const std::string& path, std::size_t maxBytes, std::error_code& ec);
std::optional<std::string> read(const std::string& path, std::size_t maxBytes);

// The same, except that a final symbolic link is not followed (ELOOP).
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes);

// The file open for reading under read's terms (a regular file of at most
// maxBytes, never waited for), for a reader that takes it a piece at a time
// (json::saxParse of a descriptor) and so holds no copy of it, nor maps it:
// a mapped file cut short in place by another program faults its reader.
// Nothing, ec telling which, otherwise.
std::optional<Descriptor> openToRead(const std::string& path, std::size_t maxBytes,
                                     std::error_code& ec);

// The same for a file only this user's programs could have written: a
// regular file itself (ELOOP for a final link), the effective user's, with
// no access for group or others (EPERM otherwise). Its fstat goes to opened
// when given.
std::optional<Descriptor> openPrivate(const std::string& path, std::size_t maxBytes,
                                      std::error_code& ec, struct stat* opened = nullptr);

}  // namespace quorvel::privatefiles
