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
