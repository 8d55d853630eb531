#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct stat;

namespace quorvel {

// How much disk space removing a set of locations would free: st_blocks × 512
// of every regular file found by lstat below them, once per path (hard links
// are not recognised), nested locations once. Folders, links and other file
// types count 0; symbolic links below a root are never followed. A root that
// is itself a link to a folder is walked through that link. Walks descend into
// other mounted file systems. Nothing fails: what cannot be read counts 0.
struct DiskUsageCalculator {
    using Progress = std::function<void(std::int64_t total)>;

    // De-nests locations: sorted (stably) by canonical form, shorter first (in
    // user-perceived characters), then by code point order; a location whose
    // canonical form equals or lies inside one kept before is dropped. The kept
    // locations are returned as given, unresolved, in sorted order.
    static std::vector<std::string> normalizedRoots(const std::vector<std::string>& urls);

    // path equals an element of excluded or lies inside one. Plain strings: no
    // expansion, standardizing or link resolution.
    static bool isExcluded(const std::string& path, const std::vector<std::string>& excluded);

    // Allocated bytes of the de-nested roots, skipping excluded paths. Stops
    // early with the partial total when the task is cancelled or
    // CleanCancellation::shouldStop() says so. progress, when given, gets the
    // running total at most every 0.2 s while counting and always once at the end.
    static std::int64_t size(const std::vector<std::string>& urls,
                             const std::vector<std::string>& excluded = {},
                             const Progress& progress = {});

    // Allocated bytes of one location (no exclusions, no progress); stops with
    // the partial total when CleanCancellation::shouldStop() says so.
    static std::int64_t size(const std::string& url);

    // st_blocks × 512 for a regular file, per lstat; 0 for anything else.
    static std::int64_t allocatedSize(const std::string& path);
    // The same of an lstat already taken.
    static std::int64_t allocatedSize(const struct stat& st);

    // Canonical form used for comparing: links of the existing part resolved,
    // then standardized.
    static std::string canonical(const std::string& url);
};

}  // namespace quorvel
