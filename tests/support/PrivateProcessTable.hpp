#pragma once

#include <functional>

namespace quorvel::testing {

// Runs body in a forked child that sees only its own processes: the child is
// the first process of a new process-id namespace, with /proc mounted afresh
// in a mount namespace of its own. Programs elsewhere on the machine (parallel
// tests, the tools of whoever uses it) then cannot change what a test of the
// process table finds. The child reports body's assertion failures as they
// happen, and the test fails when there were any. Without the privilege to
// make the namespaces (not root, or a container that forbids them), body runs
// in this process and sees the whole table, as it does once this process
// has other threads (a child would lack them). What body changes in memory
// stays in the child.
void inPrivateProcessTable(const std::function<void()>& body);

}  // namespace quorvel::testing
