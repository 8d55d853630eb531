#pragma once

#include <functional>
#include <optional>
#include <string>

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

}  // namespace quorvel::testing
