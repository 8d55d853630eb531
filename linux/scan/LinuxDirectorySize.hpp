#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// The allocated size of a set of locations, walked in parallel.
//
// Counts st_blocks × 512 of every regular file below the de-nested roots, once
// per path (hard links are not recognised); folders, symbolic links and other
// types count 0, links are never followed (a root that is a link counts 0),
// and an entry named exactly ".git" below a root, or a volume's Trash folder
// directly in a root (LinuxFilesystem::isVolumeTrashName), is neither counted
// nor entered. Mounted file systems below a root are walked like any folder.
// Nothing fails: what cannot be read or has vanished counts 0, and a path of
// PATH_MAX bytes or more counts 0 as its lookup would fail.
//
// Work: one split job descends each root through folders holding exactly one
// subfolder down to the first level with none or several; each subfolder there
// is a job folder. Walks are worker-queue jobs, at most 16 of one measurement
// at a time, each walking folders depth-first and taking the next one from a
// pool the measurement shares: first the job folders, then folders running
// walks have not entered yet and hand out while the pool runs short, so a
// measurement whose bytes sit in one job folder still keeps every walk busy
// and a walk rarely ends before the last folders. The caller's thread only
// waits; a started measurement is never cut short by cancellation.
struct LinuxDirectorySize {
    static constexpr int kWalkLimit = 16;

    static std::int64_t allocatedBytes(const std::vector<std::string>& urls);

    // allocatedBytes with another bound on the walks of the measurement (1
    // walks the job folders one after the other and hands nothing out).
    // handedOut, when given, receives how many folders walks handed out.
    static std::int64_t sharedBytes(const std::vector<std::string>& urls, int walkLimit,
                                    int* handedOut);

    // The split phase alone, blocking on the calling thread: the bytes met on
    // the way down and the job folders, in listing order.
    struct Split {
        std::int64_t bytes = 0;
        std::vector<std::string> jobFolders;
    };
    static Split split(const std::vector<std::string>& urls);
};

}  // namespace quorvel
