/*
 * Keeps a process-wide stack of tool sets under one mutex: an override pushes a set, its
 * destructor pops one, and a lookup takes the top or, on an empty stack, the defaults.
 */
#include "linux/desktop/LinuxDesktopTools.hpp"

#include <mutex>

#include "platform/Paths.hpp"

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
    // Returned as a copy, so the caller can use it after the lock is released.
    return overrides().empty() ? LinuxDesktopTools{} : overrides().back();
}

std::string LinuxDesktopTools::firstExecutable(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        if (paths::isExecutableFile(candidate)) {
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
    // Pops the top, whichever override put it there, so overrides must end in the reverse order of
    // their creation.
    stack_->pop_back();
}

}  // namespace quorvel
