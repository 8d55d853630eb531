#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Descriptor.hpp"

namespace quorvel {

// A fresh private folder <parent>/<prefix><UUID> (0700) holding the files
// "stdout" and "stderr" (0600) that a child writes its output to. The folder
// and both files are removed when the object goes, on every way out.
class CaptureFolder {
public:
    // Throws std::system_error ("Could not create the folder <path>", "Could
    // not create <file>").
    CaptureFolder(const std::string& parent, std::string_view prefix);
    ~CaptureFolder();
    CaptureFolder(const CaptureFolder&) = delete;
    CaptureFolder& operator=(const CaptureFolder&) = delete;

    const std::string& path() const { return path_; }
    int outFd() const { return out_.get(); }
    int errFd() const { return err_.get(); }

    // All that has been written to the file so far; nothing, with the errno
    // value in error, when it cannot be read.
    std::optional<std::string> readOut(int& error) const { return readFrom(out_, error); }
    std::optional<std::string> readErr(int& error) const { return readFrom(err_, error); }

private:
    Descriptor create(const char* name) const;
    static std::optional<std::string> readFrom(const Descriptor& file, int& error);

    std::string path_;
    Descriptor out_;
    Descriptor err_;
};

}  // namespace quorvel
