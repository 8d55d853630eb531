#pragma once

#include <utility>

#include "platform/rt/WorkerQueue.hpp"

namespace quorvel {

struct LinuxBackgroundWork {
    // Runs body once on the global worker queue and blocks the calling task
    // until it returns; its value is handed back. Cancellation of the caller is
    // not observed: the body always runs to its end. body is a leaf job: it
    // must not wait for other worker-queue work (called from a worker, it runs
    // inline).
    template <class F>
    static decltype(auto) offCaller(F&& body) {
        return rt::WorkerQueue::global().run(std::forward<F>(body));
    }
};

}  // namespace quorvel
