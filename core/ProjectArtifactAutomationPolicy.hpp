#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ProjectArtifact.hpp"
#include "platform/Dates.hpp"
#include "platform/Json.hpp"

namespace quorvel {

// The user's policy for cleaning idle project artifacts while free space is low.
struct ProjectArtifactAutomationPolicy {
    bool enabled = false;
    std::int64_t freeSpaceThresholdGB = 0;  // decimal gigabytes; sane range 1...500
    std::int64_t idleDays = 0;              // days of 86,400 s; sane range 1...36,500
    bool includeDependencies = false;       // dependency folders may be cleaned
    bool selectedProjectsOnly = false;
    std::vector<std::string> selectedProjectPaths;  // compared with projectRootPath

    // Fields as stored (the JSON form reads into this); the bounds are checked
    // by allows and shouldClean.
    ProjectArtifactAutomationPolicy() = default;
    // Clamps the threshold to 1...500 and the idle days to at least 1, and puts
    // each selected path in canonical form ("~" expanded, links resolved).
    ProjectArtifactAutomationPolicy(bool enabled, std::int64_t freeSpaceThresholdGB,
                                    std::int64_t idleDays, bool includeDependencies,
                                    bool selectedProjectsOnly,
                                    const std::vector<std::string>& selectedProjectPaths);

    // May the artifact be considered at all. Pure.
    bool allows(const ProjectArtifact& artifact) const;
    // Should the artifact be cleaned now, given the free bytes of its volume and
    // its newest modification. Repeats every test of allows. Pure.
    bool shouldClean(const ProjectArtifact& artifact, std::optional<std::int64_t> availableBytes,
                     std::optional<Date> latestModification, Date now) const;

    // The newest modification date of the artifact folder and everything below
    // it (links neither followed nor counted). Nothing when the artifact is no
    // longer recognised, any entry cannot be read, or the task is cancelled.
    // Blocking.
    static std::optional<Date> latestModification(const ProjectArtifact& artifact);

    // The object form: all six keys, by field name.
    nlohmann::json toJson() const;
    // Every key required with its exact type; values are taken as stored.
    // Throws json::DecodeError.
    static ProjectArtifactAutomationPolicy fromJson(const json::Value& value);

    friend bool operator==(const ProjectArtifactAutomationPolicy&,
                           const ProjectArtifactAutomationPolicy&) = default;
};

}  // namespace quorvel
