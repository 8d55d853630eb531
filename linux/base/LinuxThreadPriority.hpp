#pragma once

namespace quorvel {

// The lower priority of the threads that measure the disk: a scan keeps every
// processor busy for seconds, and its threads yield to the main thread so that
// a window goes on drawing and reacting meanwhile. The threads a lowered thread
// starts share its priority, and so do the programs it starts; a thread cannot
// raise it again.
struct LinuxThreadPriority {
    // Lowers the calling thread by kNiceness, to kLowest at most.
    static void lowerThisThread();
    // The global worker queue's threads take the priority of the thread that
    // creates the queue: creates it, once, from a lowered thread of its own.
    // After anything else created it, changes nothing.
    static void lowerWorkerQueue();
    // Both: for a thread that measures, beside the queue's.
    static void lowerForMeasuring();

    // How much lower than the thread's own niceness, and the lowest there is.
    static constexpr int kNiceness = 10;
    static constexpr int kLowest = 19;
};

}  // namespace quorvel
