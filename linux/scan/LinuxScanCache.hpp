#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "core/ProjectArtifact.hpp"
#include "platform/Dates.hpp"

namespace quorvel {

// What a project-artifact row shows, kept in the cache beside the row.
struct LinuxProjectDisplay {
    std::string path;
    std::string projectPath;
    std::string projectRootPath;
    std::string relativePath;   // as ProjectArtifact::relativePath gives it
    bool isDependency = false;  // the folder is node_modules, Pods, .venv, venv or .tox

    LinuxProjectDisplay() = default;
    explicit LinuxProjectDisplay(const ProjectArtifact& artifact);

    friend bool operator==(const LinuxProjectDisplay&, const LinuxProjectDisplay&) = default;
};

// A row of an earlier scan read back from the cache, shown until the fresh scan
// replaces it. It is deliberately not a FileScanSnapshot: nothing that plans or
// runs a clean-up takes one, so a stale row can never be cleaned.
class LinuxCachedSnapshot {
public:
    // selected reads back only for an actionable rule.
    LinuxCachedSnapshot(FileScanRule rule, std::vector<std::string> paths, std::int64_t sizeBytes,
                        bool isSelected)
        : row_(std::move(rule), std::move(paths), sizeBytes, isSelected) {}

    const FileScanRule& rule() const { return row_.rule(); }
    // The stored patterns taken as paths, unexpanded.
    const std::vector<std::string>& paths() const { return row_.paths(); }
    std::int64_t sizeBytes() const { return row_.sizeBytes(); }
    bool isSelected() const { return row_.isSelected(); }
    const std::string& id() const { return row_.id(); }
    bool isCopyOf(const LinuxCachedSnapshot& other) const { return row_.isCopyOf(other.row_); }

private:
    FileScanSnapshot row_;
};

// What reading the cache yields.
struct LinuxCachedScan {
    Date savedAt;
    std::vector<LinuxCachedSnapshot> snapshots;  // in file order; rules carry no project artifact
    std::map<std::string, LinuxProjectDisplay> projectMeta;  // by rule id, for project rows
};

// The last scan's rows in <home>/.local/state/quorvel/last-scan.json (always
// this place below the given home; XDG_STATE_HOME is not consulted). The file
// is 0600 in 0700 folders and replaced whole, so a reader sees the old or the
// new file.
struct LinuxScanCache {
    static std::string filePath(const std::string& home);

    // Writes every snapshot as one row, in order. Reports nothing: a failure
    // leaves the previous file as it was.
    static void save(const std::vector<FileScanSnapshot>& snapshots, Date savedAt,
                     const std::string& home);

    // Nothing when the file is missing or unreadable in any way: not JSON, a
    // required key missing, null or of the wrong type in any row, or more
    // rows than a scan gives (50,000).
    static std::optional<LinuxCachedScan> load(const std::string& home);

    // How long ago from was, seen at to: "just now", "1 min ago", "7 min ago",
    // "1 hr ago", "5 hr ago", "3 days ago".
    static std::string relativeAge(Date from, Date to);
};

}  // namespace quorvel
