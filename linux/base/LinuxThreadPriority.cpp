#include "linux/base/LinuxThreadPriority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "platform/rt/WorkerQueue.hpp"

namespace quorvel {

void LinuxThreadPriority::lowerThisThread() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kNiceness);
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
