#pragma once

#include <string>
#include <string_view>

#include "tests/support/TempHome.hpp"

namespace quorvel::testing {

// Writes an executable script (mode 0755). A body that does not start with "#!"
// gets "#!/bin/sh" as its first line. Returns path.
std::string writeExecutable(const std::string& path, std::string_view body);

// A folder of fake tool executables put first on PATH while it lives; PATH is
// restored afterwards. The folder is created if missing (and not removed: put
// it inside a TempHome tree).
// A docker whose usage is 2 GB of images (40% reclaimable) and 1.5 GB of
// build cache, all reclaimable, and whose image size is 300 MB.
inline constexpr std::string_view kFakeDocker =
    "case $1 in\n"
    "  system) printf 'Images\\t2GB (40%%)\\nBuild Cache\\t1.5GB (100%%)\\n"
    "Containers\\t0B\\n' ;;\n"
    "  image) echo 300MB ;;\n"
    "esac";

class FakeToolFolder {
public:
    explicit FakeToolFolder(std::string folder);
    FakeToolFolder(const FakeToolFolder&) = delete;
    FakeToolFolder& operator=(const FakeToolFolder&) = delete;

    const std::string& folder() const { return folder_; }
    // Adds (or replaces) a tool; returns its absolute path.
    std::string add(std::string_view name, std::string_view body) const;

private:
    std::string folder_;
    ScopedEnv env_;
};

}  // namespace quorvel::testing
