#include "linux/scan/LinuxScanCache.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/Json.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"

namespace quorvel {

namespace {

// Far above any real scan, and small enough to read at start-up.
constexpr std::size_t kMaxCacheBytes = 64u << 20;
// A scan's rows are the catalog's rules (a few hundred), runtimes and images
// (tens) and one row per project build or dependency folder: 50,000 is ten
// thousand projects with five such folders each, far past the homes seen.
// A file with more was not written by a scan; the read cap alone would let
// through some 300,000 short rows.
constexpr std::size_t kMaxRows = 50000;

std::string lastComponentOf(const std::string& path) {
    return paths::lastComponent(path);
}

bool isDependencyName(const std::string& name) {
    for (const char* dependency : ProjectArtifact::kDependencyNames) {
        if (name == dependency) {
            return true;
        }
    }
    return false;
}

nlohmann::json encodeRow(const FileScanSnapshot& snapshot) {
    const FileScanRule& rule = snapshot.rule();
    nlohmann::json row = {
        {"id", rule.id},
        {"tool", rule.tool},
        {"name", rule.name},
        {"summary", rule.summary},
        {"patterns", rule.patterns},
        {"defaultSelected", rule.defaultSelected},
        {"isActionable", rule.isActionable},
        {"isSelected", snapshot.isSelected()},
        {"sizeBytes", snapshot.sizeBytes()},
    };
    if (rule.projectArtifact) {
        LinuxProjectDisplay display(*rule.projectArtifact);
        row["project"] = {
            {"path", display.path},
            {"projectPath", display.projectPath},
            {"projectRootPath", display.projectRootPath},
            {"relativePath", display.relativePath},
            {"isDependency", display.isDependency},
        };
    }
    return row;
}

std::vector<std::string> stringArray(const json::Value& value) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        out.push_back(value[i].asString());
    }
    return out;
}

}  // namespace

LinuxProjectDisplay::LinuxProjectDisplay(const ProjectArtifact& artifact)
    : path(artifact.path),
      projectPath(artifact.projectPath),
      projectRootPath(artifact.projectRootPath),
      relativePath(artifact.relativePath()),
      isDependency(isDependencyName(lastComponentOf(artifact.path))) {}

std::string LinuxScanCache::filePath(const std::string& home) {
    return paths::join(home, ".local/state/quorvel/last-scan.json");
}

void LinuxScanCache::save(const std::vector<FileScanSnapshot>& snapshots, Date savedAt,
                          const std::string& home) {
    std::string encoded;
    try {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& snapshot : snapshots) {
            rows.push_back(encodeRow(snapshot));
        }
        nlohmann::json document = {{"savedAt", savedAt.sinceReferenceDate}, {"rows", rows}};
        // A folder name that is not UTF-8 is shown with replacement characters
        // rather than costing every row its cached copy.
        encoded = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        return;  // a date that is not a number
    }
    try {
        privatefiles::writeAtomically(filePath(home), encoded);
    } catch (const std::exception&) {
        // The previous cache stays; the next scan tries again.
    }
}

std::optional<LinuxCachedScan> LinuxScanCache::load(const std::string& home) {
    auto contents = privatefiles::read(filePath(home), kMaxCacheBytes);
    if (!contents) {
        return std::nullopt;
    }
    try {
        nlohmann::json document = json::parse(*contents);
        json::Value top(document);
        LinuxCachedScan scan;
        scan.savedAt = Date{top.number("savedAt")};
        json::Value rows = top.at("rows");
        if (rows.size() > kMaxRows) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            json::Value row = rows[i];
            FileScanRule rule(row.string("id"), row.string("tool"), row.string("name"),
                              row.string("summary"), stringArray(row.at("patterns")),
                              row.boolean("defaultSelected"), row.boolean("isActionable"));
            bool selected = row.boolean("isSelected");
            std::int64_t size = row.int64("sizeBytes");
            if (auto project = row.find("project")) {
                LinuxProjectDisplay display;
                display.path = project->string("path");
                display.projectPath = project->string("projectPath");
                display.projectRootPath = project->string("projectRootPath");
                display.relativePath = project->string("relativePath");
                display.isDependency = project->boolean("isDependency");
                scan.projectMeta[rule.id] = std::move(display);
            }
            std::vector<std::string> paths = rule.patterns;
            scan.snapshots.emplace_back(std::move(rule), std::move(paths), size, selected);
        }
        return scan;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string LinuxScanCache::relativeAge(Date from, Date to) {
    double d = to.secondsSince(from);
    if (std::isnan(d) || d < 45) {
        return "just now";
    }
    // A damaged time far in the past still gives a finite, printable count.
    auto count = [](double value) {
        double rounded = std::round(value);
        return rounded >= 1e18 || std::isinf(rounded) ? std::int64_t{1000000000000000000}
                                                      : static_cast<std::int64_t>(rounded);
    };
    std::int64_t minutes = count(d / 60);
    if (minutes < 60) {
        return minutes == 1 ? "1 min ago" : std::to_string(minutes) + " min ago";
    }
    std::int64_t hours = count(d / 3600);
    if (hours < 48) {
        return hours == 1 ? "1 hr ago" : std::to_string(hours) + " hr ago";
    }
    return std::to_string(count(d / 86400)) + " days ago";
}

}  // namespace quorvel
