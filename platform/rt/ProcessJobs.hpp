#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "platform/rt/Task.hpp"

namespace quorvel::rt {

// The blocking jobs a program runs off its main thread, counted from before
// their thread starts to the end of their work, so that the program's end can
// wait for them: a job still running when the process's objects are destroyed
// would use them after they are gone. A lasting job (a clean-up run) is one the
// program lets finish whatever it is asked meanwhile; ordinary ones it waits
// for only so long; a skippable one (a cache written atomically, which the
// next run writes again) it does not wait for at all: the process ends
// without it, and without running its destructors. Thread-safe.
class ProcessJobs {
public:
    enum class Kind { ordinary, lasting, skippable };

    // Counts one job for as long as it lives.
    class Job {
    public:
        explicit Job(Kind kind = Kind::ordinary);
        ~Job();
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

    private:
        Kind kind_;
    };

    // Waits until no job of any kind runs, at most limit; true when none is
    // left.
    static bool waitForAll(std::chrono::milliseconds limit);
    // The same for the jobs the program's end waits for: ordinary and
    // lasting ones.
    static bool waitForRequired(std::chrono::milliseconds limit);
    // The skippable jobs running now.
    static int skippableJobs();
    // The lasting jobs running now.
    static int lastingJobs();
    // Told true when the first lasting job starts and false when the last one
    // ends, on the thread that started or ended it, with the count's lock held:
    // it must not start or end a job itself. Empty to stop telling.
    static void setLastingListener(std::function<void(bool running)> listener);

    // The process was asked to stop (a signal): lasting jobs end at their next
    // safe point, and no follow-up work starts. Async-signal-safe.
    static void requestStop() noexcept;
    // From now on the stop signals, SIGTERM (a unit stopping, the session
    // ending), SIGINT, SIGHUP (a closed terminal, some log-outs) and
    // SIGQUIT, only call requestStop and then also (when given; it must be
    // async-signal-safe too).
    static void stopOnSignals(void (*also)() = nullptr);
    static bool stopRequested() noexcept;
    // The program is ending (its windows are gone or it was told to quit):
    // lasting jobs still complete, but no follow-up work starts. Implied by
    // requestStop.
    static void noteEnding() noexcept;
    static bool ending() noexcept;
};

// rt::offMain, counted as an ordinary job from before its thread starts to
// the end of its work, not to the awaiting task's resumption: after a quit
// the main loop resumes nothing, and a count kept by that frame would never
// end.
template <class F>
auto countedOffMain(F job, ProcessJobs::Kind kind = ProcessJobs::Kind::ordinary) {
    return offMain(
        [job = std::move(job), counted = std::make_shared<ProcessJobs::Job>(kind)]() mutable {
            const std::shared_ptr<ProcessJobs::Job> running = std::move(counted);
            return job();
        });
}

}  // namespace quorvel::rt
