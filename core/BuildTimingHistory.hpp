#pragma once

#include <optional>
#include <string>

#include "core/ProjectArtifact.hpp"
#include "platform/Dates.hpp"

namespace quorvel {

// The duration of an artifact's last build as its build tool reported it, kept
// in <home>/.local/state/quorvel-build-times/<fnv1a-64 of the path, hex>.json.
struct BuildTimingHistory {
    double seconds = 0;  // valid records: 0 < seconds < 604,800
    Date recordedAt;     // when that build happened
    std::string source;  // "Cargo timing report"

    // Reads the Cargo timing report of a "target" artifact and stores its total
    // time; any other artifact, or any failure, leaves the history unchanged.
    static void capture(const ProjectArtifact& artifact, const std::string& home);
    // The stored record, or nothing when there is no valid one.
    static std::optional<BuildTimingHistory> recorded(const ProjectArtifact& artifact,
                                                      const std::string& home);
    // "Last recorded build: under 1 min" or "Last recorded build: <N> min".
    std::string caption() const;

    // The history file of an artifact.
    static std::string cacheFile(const ProjectArtifact& artifact, const std::string& home);
};

}  // namespace quorvel
