#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"

namespace quorvel {

// The parallel scan engine of the desktop program.
struct LinuxScanEngine {
    static constexpr int kRuleLimit = 8;

    // Explicit choices by rule id; ids that match no rule are ignored.
    using Selection = std::map<std::string, bool>;

    // Measures up to 8 rules at once with LinuxDirectorySize::allocatedBytes
    // (entries named ".git" below a location are not counted) and returns at
    // most one snapshot per rule, in rule order: a rule none of whose de-nested
    // locations exists yields none. A rule starts selected by its selection
    // entry, else by its default, and only when actionable. Once the task is
    // cancelled, rules not yet started yield nothing; rules being measured
    // finish. Blocks the calling task thread; never throws. Writes the trace
    // note "scan" and the timing line "scan rules=<rule count>".
    static std::vector<FileScanSnapshot> scan(const std::vector<FileScanRule>& rules,
                                              const Selection& selection);

    // The same, told after each rule how many of the rules are done (from
    // the measuring threads, several at once).
    using Progress = std::function<void(std::size_t done, std::size_t total)>;
    static std::vector<FileScanSnapshot> scan(const std::vector<FileScanRule>& rules,
                                              const Selection& selection, const Progress& progress);

    // The same with another size function in place of allocatedBytes (tests
    // observe the engine's concurrency through it).
    using Measure = std::function<std::int64_t(const std::vector<std::string>& paths)>;
    static std::vector<FileScanSnapshot> scan(const std::vector<FileScanRule>& rules,
                                              const Selection& selection, const Measure& measure,
                                              const Progress& progress = {});

    // The rules that depend on what is on disk, built afresh on a task thread
    // of its own (not the caller's, not the worker queue): the custom-folder
    // rules of customPaths, then the version-manager rules, then the IDE and
    // SDK rules, each family in its own order. Measures nothing; not
    // cancellable; never throws.
    static std::vector<FileScanRule> backgroundInventory(
        const std::string& home, const std::vector<std::string>& customPaths);
};

}  // namespace quorvel
