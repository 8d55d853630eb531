#include "linux/base/LinuxThreadPriority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/rt/WorkerQueue.hpp"

namespace quorvel {

void LinuxThreadPriority::lowerThisThread() {
    // Relative to what the thread has: a program started under nice keeps
    // its measuring below its main thread, and is never raised.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, thread);
    if (own == -1 && errno != 0) {
        return;
    }
    ::setpriority(PRIO_PROCESS, thread, std::min(own + kNiceness, kLowest));
}

void LinuxThreadPriority::lowerWorkerQueue() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            lowerThisThread();
            rt::WorkerQueue::global();
        }).join();
    });
}

void LinuxThreadPriority::lowerForMeasuring() {
    lowerThisThread();
    lowerWorkerQueue();
}

}  // namespace quorvel
