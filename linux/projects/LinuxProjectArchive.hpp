#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// The client of the project archive helper, the script "project-archive.py"
// installed beside our programs and run with /usr/bin/python3. Idle projects
// are packed into a verified archive, listed, restored, and recovered after an
// interrupted run; the helper keeps its own records in recordsDirectory().
//
// Every operation blocks the calling task thread while the helper runs (up to
// an hour for one archive or restore), so call it off the main thread and never
// from a worker-queue job. Failures are LinuxProcess::CommandFailure with a
// message for the user (the helper's own message when it fails), or the JSON
// reader's error when its output is not of the expected shape.
//
// helperFolder is where the script is looked for: by default the folder of our
// own program as /proc/self/exe names it (never argv[0] nor the current folder).
struct LinuxProjectArchive {
    // One archive as the helper reports it. Times are seconds since 1970.
    struct Record {
        std::string id;
        std::string projectName;
        std::string originalPath;
        std::string archivePath;
        std::string checksum;
        double archivedAt = 0;
        std::int64_t originalBytes = 0;
        std::int64_t archiveBytes = 0;
        bool fullArchive = false;
        bool restored = false;
        bool operator==(const Record&) const = default;
    };

    // A project idle long enough to be archived.
    struct Candidate {
        std::string id;
        std::string path;
        std::string name;
        double lastActivity = 0;  // seconds since 1970
        bool operator==(const Candidate&) const = default;
    };

    // An archive run that stopped halfway; recover it before trying again.
    struct Pending {
        std::string id;
        std::string originalPath;
        std::string parkedPath;
        bool operator==(const Pending&) const = default;
    };

    static std::vector<Candidate> candidates(const std::string& home,
                                             const std::vector<std::string>& additionalRoots,
                                             std::int64_t minAgeDays,
                                             const std::string& helperFolder = programFolder());
    static std::vector<Pending> pending(const std::string& home,
                                        const std::string& helperFolder = programFolder());
    static void recover(const Pending& interrupted, const std::string& home,
                        const std::vector<std::string>& additionalRoots,
                        const std::string& helperFolder = programFolder());
    // Newest archivedAt first; equal times keep the helper's order.
    static std::vector<Record> load(const std::string& home,
                                    const std::string& helperFolder = programFolder());
    // The project must be an existing folder strictly inside a project root and
    // the destination an existing folder, both reached without symbolic links
    // and private to the user; otherwise nothing runs. The helper gets their
    // canonical paths.
    static Record archive(const std::string& project, const std::string& destination,
                          const std::string& home, const std::vector<std::string>& additionalRoots,
                          const std::string& helperFolder = programFolder());
    static Record restore(const Record& record, const std::string& home,
                          const std::vector<std::string>& additionalRoots,
                          const std::string& helperFolder = programFolder());

    // quorvel-linux/archives in $XDG_STATE_HOME when that is absolute, else in
    // home/.local/state. No file-system access.
    static std::string recordsDirectory(const std::string& home);

    // The folder of the running program, from /proc/self/exe.
    static std::string programFolder();
    // The script in helperFolder; throws CommandFailure when there is none.
    static std::string helper(const std::string& helperFolder);

    static constexpr double kTimeoutSeconds = 3600;
};

}  // namespace quorvel
