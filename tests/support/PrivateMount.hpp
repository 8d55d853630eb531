#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/Descriptor.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel::testing {

// Runs fn in a forked child that has its own mount namespace (all mounts made
// private) with a fresh tmpfs mounted at mountPoint (an existing folder), so a
// test gets a second file system without the rest of the system seeing it.
// Nothing, with the reason in why, when the namespace or the mount cannot be
// made (not root, or no mount privilege in this container). fn's result
// crosses back as in runUnprivileged.
std::optional<ChildOutcome> runWithTmpfs(const std::string& mountPoint,
                                         const std::function<std::string()>& fn, std::string& why);

// While it lives, the calling thread, and every process it starts, sees a fresh
// tmpfs of `megabytes` at mountPoint (an existing, empty folder), in a mount
// namespace of its own: the rest of the system never sees the mount, and it
// goes with the namespace when the object is destroyed (the thread returns to
// its old namespace and working folder). For tests whose outcome depends on
// the free space of the volume they run on. Create it before the test starts
// threads that use the file system; unavailable() says why it could not be
// made (not root, or no mount privilege in this container).
class PrivateTmpfs {
public:
    explicit PrivateTmpfs(const std::string& mountPoint, std::size_t megabytes = 64);
    ~PrivateTmpfs();
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

    const std::optional<std::string>& unavailable() const { return unavailable_; }

private:
    std::string mountPoint_;
    Descriptor previousNamespace_;
    Descriptor previousFolder_;
    bool mounted_ = false;
    std::optional<std::string> unavailable_;
};

}  // namespace quorvel::testing
