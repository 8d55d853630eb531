#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

// A file's bytes mapped read-only, for a file of megabytes read once at
// start-up: a read copies them into fresh memory, a fault a page, which on
// many machines (virtual ones most) costs more than the read itself. Only for
// files that are replaced whole (writeAtomically) and never cut short in
// place: a mapped file shortened under its reader faults the reader.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view text() const { return {data_, size_}; }

private:
    friend std::optional<MappedFile> map(const std::string&, std::size_t, std::error_code&);
    MappedFile(const char* data, std::size_t size) : data_(data), size_(size) {}
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The whole file mapped, or nothing under read's terms, ec telling which.
std::optional<MappedFile> map(const std::string& path, std::size_t maxBytes, std::error_code& ec);

}  // namespace quorvel::privatefiles
