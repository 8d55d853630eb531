/*
 * Hands out the current set of tools from a mutex-guarded stack, or a default-built set when the
 * stack is empty. A ScopedOverride pushes its set and later pops whatever is on top, so overrides
 * must end in the reverse order of their start. Separate helpers pick the first usable executable
 * from a list of paths.
 */
#include "linux/automation/desktop/LinuxDesktopTools.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace quorvel {

namespace {

std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<LinuxDesktopTools>& overrides() {
    static std::vector<LinuxDesktopTools> stack;
    return stack;
}

}  // namespace

LinuxDesktopTools LinuxDesktopTools::current() {
    std::lock_guard lock(overrideMutex());
    return overrides().empty() ? LinuxDesktopTools{} : overrides().back();
}

bool LinuxDesktopTools::isExecutableFile(const std::string& path) {
    struct stat st {};
    // The regular-file check matters because access with X_OK also succeeds on a folder that may
    // be searched.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string LinuxDesktopTools::firstExecutable(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

LinuxDesktopTools::ScopedOverride::ScopedOverride(LinuxDesktopTools tools) {
    std::lock_guard lock(overrideMutex());
    stack_ = &overrides();
    stack_->push_back(std::move(tools));
}

LinuxDesktopTools::ScopedOverride::~ScopedOverride() {
    std::lock_guard lock(overrideMutex());
    stack_->pop_back();
}

}  // namespace quorvel
