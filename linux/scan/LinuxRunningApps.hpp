#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/FileScanSnapshot.hpp"

namespace quorvel {

// One process as it was seen: its id and its start time (field 22 of
// /proc/<pid>/stat, clock ticks since boot, as decimal text).
struct LinuxAppProcess {
    std::int32_t pid = 0;
    std::string startTime;
    // Its arguments as /proc shows them, joined by spaces, control characters
    // as "?", at most kMaxCommandLine bytes (then "…"); empty when unreadable.
    std::string commandLine = {};

    static constexpr std::size_t kMaxCommandLine = 200;

    friend bool operator==(const LinuxAppProcess&, const LinuxAppProcess&) = default;
};

// One running application holding selected locations.
struct LinuxAppConflict {
    std::string processName;                 // lowercased comm name
    std::vector<LinuxAppProcess> processes;  // the user's processes of that name, /proc order
    std::vector<std::string> categoryIDs;    // selected rule ids it uses, in row order
    std::vector<std::string> categoryNames;  // distinct "<tool> · <name>", sorted
    // A package runner of it runs the user's own program (runsUserProgram).
    bool runsUserPrograms = false;

    // Whether it may be asked to close: not when it is a general interpreter
    // (python3, node, java…) or a package runner running the user's program
    // (npm run dev, cargo run…), whose processes do work that has nothing to
    // do with the caches.
    bool closable() const;
};

// Which of the user's running processes use which cleanable locations. Only
// the real user's own processes are ever read or signalled.
struct LinuxRunningApps {
    // The process names of the tools that use a rule's locations (names as the
    // kernel cuts them, at most 15 characters). Pure.
    static std::set<std::string> processNames(const std::string& categoryID);

    // Names of all the user's current processes.
    static std::set<std::string> runningProcessNames();
    // The first current process (in /proc order) whose name belongs to the
    // rule; nothing when none runs or the rule has no names.
    static std::optional<std::string> blockingProcess(const std::string& categoryID);

    // The names of the user's current processes, in /proc order.
    static std::vector<std::string> currentProcessNames();
    using NameReader = std::function<std::vector<std::string>()>;
    using BlockingCheck = std::function<std::optional<std::string>(const std::string&)>;
    // How old a reading of the processes may be for the running-app check of
    // a clean-up's entries, and how old the last reading of every process.
    static constexpr std::chrono::milliseconds kCheckFreshness{100};
    static constexpr std::chrono::milliseconds kWholeReading{1000};
    // blockingProcess for the many checks of one clean-up: the names read
    // once for every check within freshness of that reading, and not at all
    // for a rule without process names. Without a reader, a reading lists
    // /proc and reads the processes not seen before, and all of them at
    // most every kWholeReading (now tells the time for both); a reader gives
    // every name at each reading. Copies share the readings; thread-safe.
    static BlockingCheck blockingWithin(
        std::chrono::steady_clock::duration freshness = kCheckFreshness, NameReader reader = {},
        std::function<std::chrono::steady_clock::time_point()> now = {});

    // The selected, actionable rows grouped by the running application using
    // them, ordered by process name, each knowing whether it runs the user's
    // program. Reads /proc once (and the parents of every process), and not
    // at all when no row has process names.
    static std::vector<LinuxAppConflict> conflicts(const std::vector<FileScanSnapshot>& snapshots);
    // conflicts() run on a task thread of its own, for callers that must not
    // block on /proc themselves; the caller waits for it.
    static std::vector<LinuxAppConflict> detectedConflicts(
        const std::vector<FileScanSnapshot>& snapshots);

    // Interpreters and runtimes that run programs of their own.
    static bool isGeneralInterpreter(const std::string& processName);
    // Package managers and build tools that can also run the user's own
    // program (npm, yarn, pnpm, cargo, uv, go, gradle…).
    static bool isPackageRunner(const std::string& processName);
    // A package runner process runs the user's program: it has child
    // processes, it is a runner that only runs things (npx, uvx…), its
    // arguments cannot be read (none are given), or one of
    // its arguments (/proc/<pid>/cmdline split at NUL, the program first) is
    // a run, start, exec, dev, serve or watch command or a run task
    // (bootRun, spring-boot:run); for yarn, pnpm and bun, whose scripts run
    // by their own name, any command but their package-management ones.
    // False for every other process name. Pure.
    static bool runsUserProgram(const std::string& processName,
                                const std::vector<std::string>& arguments, bool hasChildren);

    // Nothing for a conflict that is not closable(), nor when one of its
    // processes runs the user's program by the time of the request. Else
    // sends SIGTERM to each process of the conflict that is still the same
    // process (name, start time and owner read again right before), then checks
    // every 250 ms, at most 24 times, whether they are gone. True when every
    // signalled process has gone (or none was signalled); false when one stays
    // or a signal is refused. Never escalates. Blocks the calling task.
    static bool requestClose(const LinuxAppConflict& conflict);
};

}  // namespace quorvel
