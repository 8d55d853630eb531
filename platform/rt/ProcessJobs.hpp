#pragma once

#include <chrono>
#include <functional>

namespace quorvel::rt {

// The blocking jobs a program runs off its main thread, counted from before
// their thread starts to the end of their work, so that the program's end can
// wait for them: a job still running when the process's objects are destroyed
// would use them after they are gone. A lasting job (a clean-up run) is one the
// program lets finish whatever it is asked meanwhile; the others it waits for
// only so long. Thread-safe.
class ProcessJobs {
public:
    enum class Kind { ordinary, lasting };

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

    // Waits until no job of either kind runs, at most limit; true when none is
    // left.
    static bool waitForAll(std::chrono::milliseconds limit);
    // The lasting jobs running now.
    static int lastingJobs();
    // Told true when the first lasting job starts and false when the last one
    // ends, on the thread that started or ended it, with the count's lock held:
    // it must not start or end a job itself. Empty to stop telling.
    static void setLastingListener(std::function<void(bool running)> listener);

    // The process was asked to stop (a signal): lasting jobs end at their next
    // safe point, and no follow-up work starts. Async-signal-safe.
    static void requestStop() noexcept;
    static bool stopRequested() noexcept;
    // The program is ending (its windows are gone or it was told to quit):
    // lasting jobs still complete, but no follow-up work starts. Implied by
    // requestStop.
    static void noteEnding() noexcept;
    static bool ending() noexcept;
};

}  // namespace quorvel::rt
