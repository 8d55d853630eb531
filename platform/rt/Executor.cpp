/*
 * Holds the main executor as a plain pointer without owning it, so the executor must outlive its
 * installation.
 */
#include "platform/rt/Executor.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace quorvel::rt {

namespace {
std::atomic<Executor*> current{nullptr};
}

void setMainExecutor(Executor* executor) {
    // Pairs with the acquire loads below: a thread that sees the pointer also sees the executor's
    // construction.
    current.store(executor, std::memory_order_release);
}

Executor& mainExecutor() {
    Executor* executor = current.load(std::memory_order_acquire);
    if (executor == nullptr) {
        std::fputs("quorvel: main-thread work with no main executor installed\n", stderr);
        std::abort();
    }
    return *executor;
}

bool hasMainExecutor() {
    return current.load(std::memory_order_acquire) != nullptr;
}

}  // namespace quorvel::rt
