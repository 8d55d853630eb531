/*
 * Defines the container clean-ups and scans the tool families for rows. scan() starts a task per
 * family and joins them in table order. The container scanners shown here find their program, ask
 * it for disk usage, reduce the answer to bytes by type name, map those type names to row ids and
 * let containerRows() build the rows from the definition table. The same tables supply the
 * arguments when a row is cleaned, so an id must match between table, size map and executor.
 */
#include "linux/commands/LinuxCommandCatalog.hpp"

#include <limits.h>
#include <unistd.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/BuildSettings.hpp"
#include "core/ByteCount.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "linux/base/LinuxProcess.hpp"
#include "linux/base/RunningProgram.hpp"
#include "linux/commands/CommandRows.hpp"
#include "linux/commands/LinuxCommandCatalogPackages.hpp"
#include "platform/Json.hpp"
#include "platform/Paths.hpp"
#include "platform/rt/LinuxBackgroundWork.hpp"
#include "platform/rt/Spawn.hpp"

namespace quorvel {

using namespace command_rows;

// --- Tables ------------------------------------------------------------------

const std::vector<LinuxCommandCatalog::Definition>& LinuxCommandCatalog::docker() {
    // The order here is the order of the rows on screen. The ids are looked up again in
    // scanDocker()'s size map and by the executor, so a renamed id must change in those places
    // too. The force flags suppress the tool's confirmation question, which nobody could answer in
    // a background run.
    static const std::vector<Definition> kDefinitions = {
        {"docker.build",
         "Build Cache",
         "Unused Docker build layers; rebuilt on the next image build.",
         {"builder", "prune", "-af"},
         true},
        {"docker.dangling",
         "Dangling Images",
         "Untagged image layers. Estimate can overlap with Unused Images.",
         {"image", "prune", "-f"},
         false},
        {"docker.images",
         "Unused Images",
         "Images not referenced by containers; pull or rebuild them when needed.",
         {"image", "prune", "-af"},
         false},
        {"docker.containers",
         "Stopped Containers",
         "Exited containers and their writable state; recreate them when needed.",
         {"container", "prune", "-f"},
         false},
        {"docker.volumes",
         "Unused Volumes",
         "Unattached volumes can hold persistent databases. Disabled until a dedicated Danger "
         "review flow is available.",
         {"volume", "prune", "-af"},
         false},
    };
    return kDefinitions;
}

const std::vector<LinuxCommandCatalog::Definition>& LinuxCommandCatalog::podman() {
    static const std::vector<Definition> kDefinitions = {
        {"podman.images",
         "Unused Images",
         "Unused rootless Podman images; pull or build them again when needed.",
         {"image", "prune", "-af"},
         false},
        {"podman.containers",
         "Stopped Containers",
         "Stopped Podman containers and their writable layers.",
         {"container", "prune", "-f"},
         false},
        {"podman.volumes",
         "Unused Volumes",
         "Unattached Podman volumes may hold persistent data. Disabled pending a Danger review "
         "flow.",
         {"volume", "prune", "--all", "--force"},
         false},
    };
    return kDefinitions;
}

bool LinuxCommandCatalog::isCommand(std::string_view id) {
    // Status rows such as "docker.status" are in neither table and match no prefix below, so they
    // fall through to false.
    for (const auto* table : {&docker(), &podman()}) {
        for (const Definition& definition : *table) {
            if (definition.id == id) {
                return true;
            }
        }
    }
    // Snap and Flatpak ids carry a name and revision or a ref after the prefix, so they can only
    // be recognized by how they begin. The rest of the id is not checked here; the executor does
    // that before it acts.
    return id == "apt.downloads" || id == "brew.cleanup" || id.starts_with("snap.disabled.") ||
           id.starts_with("flatpak.unused.");
}

// --- Scanning ----------------------------------------------------------------

std::vector<FileScanSnapshot> LinuxCommandCatalog::scan(const Selection& selection) {
    // The temporary System lives until the inner scan() returns. That is long enough for its
    // tasks, which hold a reference to it.
    return scan(selection, System::live());
}

std::vector<FileScanSnapshot> LinuxCommandCatalog::scan(const Selection& selection,
                                                        const System& system) {
    using Scanner = std::vector<FileScanSnapshot> (*)(const Selection&, const System&);
    // This order decides the order of the result. The tasks are started and joined in it.
    static constexpr Scanner kFamilies[] = {&scanDocker, &scanPodman, &scanApt,
                                            &scanBrew,   &scanSnap,   &scanFlatpak};
    std::vector<rt::JoinHandle<std::vector<FileScanSnapshot>>> tasks;
    for (Scanner scanner : kFamilies) {
        // scanner is captured by value because the loop variable changes; selection and system are
        // captured by reference and stay valid because the tasks are joined before this function
        // returns. Catching inside the task keeps one family's failure from costing the others
        // their rows.
        tasks.push_back(rt::spawn([scanner, &selection, &system] {
            try {
                return scanner(selection, system);
            } catch (...) {
                // A family that cannot even report its failure shows nothing.
                return std::vector<FileScanSnapshot>{};
            }
        }));
    }
    std::vector<FileScanSnapshot> rows;
    // Joining in start order keeps the rows in family order. A slow early family only delays the
    // collecting, since the later ones are already running.
    for (auto& task : tasks) {
        for (FileScanSnapshot& snapshot : task.join()) {
            rows.push_back(std::move(snapshot));
        }
    }
    return rows;
}

namespace {

// Makes a row for each definition, even when its size is missing or 0, so the set of container
// rows does not depend on what the tool reported. The user's explicit choice wins over the
// definition's default, while the default itself is passed on separately.
std::vector<FileScanSnapshot> containerRows(
    const std::vector<LinuxCommandCatalog::Definition>& table, const std::string& tool,
    const std::map<std::string, std::int64_t>& sizes,
    const LinuxCommandCatalog::Selection& selection) {
    std::vector<FileScanSnapshot> rows;
    for (const LinuxCommandCatalog::Definition& definition : table) {
        auto size = sizes.find(definition.id);
        rows.push_back(row(definition.id, tool, definition.name, definition.summary,
                           /*actionable=*/true, size == sizes.end() ? 0 : size->second,
                           chosen(selection, definition.id, definition.defaultSelected),
                           definition.defaultSelected));
    }
    return rows;
}

// The map's std::less<> comparator allows a lookup by string_view without building a std::string
// for it.
std::int64_t sizeOfType(const std::map<std::string, std::int64_t, std::less<>>& byType,
                        std::string_view type) {
    auto found = byType.find(type);
    return found == byType.end() ? 0 : found->second;
}

}  // namespace

std::map<std::string, std::int64_t, std::less<>> LinuxCommandCatalog::parseDockerUsage(
    std::string_view usage) {
    std::map<std::string, std::int64_t, std::less<>> byType;
    for (std::string_view line : lines(usage)) {
        std::size_t tab = line.find('\t');
        // Skips a line with no tab, with nothing before it or with nothing after it.
        if (tab == std::string_view::npos || tab == 0 || tab + 1 == line.size()) {
            continue;
        }
        // "Images\t1.2GB (50%)" stores 1200000000 under "Images". A size text that can't be read
        // still stores 0, and assignment lets a later line replace an earlier one.
        byType[std::string(line.substr(0, tab))] = parseSize(line.substr(tab + 1)).value_or(0);
    }
    return byType;
}

std::vector<FileScanSnapshot> LinuxCommandCatalog::scanDocker(const Selection& selection,
                                                              const System& system) {
    const std::optional<std::string> program = system.executable("docker");
    if (!program) {
        return {};
    }
    std::string usage;
    try {
        usage =
            LinuxProcess::run(*program, {"system", "df", "--format", "{{.Type}}\t{{.Reclaimable}}"},
                              kContainerQueryTimeout);
    } catch (...) {
        // Without the usage figures no row would have a meaningful size, so this one row stands in
        // for the whole table and the image query below is not made.
        return {status("docker.status", kDockerTool, "Daemon Status",
                       "Docker is installed but unavailable: ", describeCurrentError())};
    }
    const auto byType = parseDockerUsage(usage);

    // The usage summary is read by type and has no entry for dangling images, so their size is
    // summed from a second query. It stays 0 if that query fails.
    std::int64_t dangling = 0;
    try {
        const std::string images = LinuxProcess::run(
            *program, {"image", "ls", "--filter", "dangling=true", "--format", "{{.Size}}"},
            kContainerQueryTimeout);
        for (std::string_view line : lines(images)) {
            // A listing line without a size text is left out of the sum and doesn't spoil the
            // rest.
            if (auto bytes = parseSize(line)) {
                dangling = addBytes(dangling, *bytes);
            }
        }
    } catch (...) {
        // The other rows do not need the image listing.
    }

    // Joins two vocabularies: row ids on the left, Docker's own type names on the right. The type
    // names must match the tool's output exactly, or the row silently shows 0.
    const std::map<std::string, std::int64_t> sizes = {
        {"docker.build", sizeOfType(byType, "Build Cache")},
        {"docker.dangling", dangling},
        {"docker.images", sizeOfType(byType, "Images")},
        {"docker.containers", sizeOfType(byType, "Containers")},
        {"docker.volumes", sizeOfType(byType, "Local Volumes")},
    };
    return containerRows(docker(), kDockerTool, sizes, selection);
}

namespace {

// Whole bytes of a JSON number; 0 for anything else or out of range.
std::int64_t jsonBytes(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        // The parser keeps non-negative integers as unsigned, so a value above the int64 maximum
        // has to be caught before get() converts it; 9223372036854775808 gives 0. Negative
        // integers pass through unchanged.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return 0;
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // The limits are uneven on purpose: -2^63 fits an int64 exactly, while 2^63 is already one
        // too large. Infinity and NaN are stopped by isfinite() before the cast.
        if (std::isfinite(number) && number >= -9.2233720368547758e18 &&
            number < 9.2233720368547758e18) {
            return static_cast<std::int64_t>(number);
        }
    }
    return 0;
}

}  // namespace

std::vector<FileScanSnapshot> LinuxCommandCatalog::scanPodman(const Selection& selection,
                                                              const System& system) {
    const std::optional<std::string> program = system.executable("podman");
    if (!program) {
        return {};
    }
    std::string usage;
    try {
        usage = LinuxProcess::run(*program, {"system", "df", "--format", "json"},
                                  kContainerQueryTimeout);
    } catch (...) {
        return {status("podman.status", kPodmanTool, "Storage Status",
                       "Podman is installed but unavailable: ", describeCurrentError())};
    }
    std::map<std::string, std::int64_t, std::less<>> byType;
    // Output that isn't JSON becomes null, which fails the array test below. The Podman rows then
    // still appear, with size 0, rather than a status row.
    const nlohmann::json document = json::tryParse(usage).value_or(nullptr);
    bool arrayOfObjects = document.is_array();
    for (const nlohmann::json& entry : arrayOfObjects ? document : nlohmann::json::array()) {
        // One entry that isn't an object rejects the whole document, so sizes are never taken from
        // part of a list with an unexpected shape. The flag also guards the find() calls below,
        // which expect objects.
        arrayOfObjects = arrayOfObjects && entry.is_object();
    }
    if (arrayOfObjects) {
        for (const nlohmann::json& entry : document) {
            auto type = entry.find("Type");
            if (type == entry.end() || !type->is_string()) {
                continue;
            }
            auto reclaimable = entry.find("RawReclaimable");
            // RawReclaimable is read as a JSON number, so parseSize() is not needed here. When it
            // is absent the type counts as 0, and a type listed twice keeps the last value.
            byType[type->get<std::string>()] =
                reclaimable == entry.end() ? 0 : jsonBytes(*reclaimable);
        }
    }
    const std::map<std::string, std::int64_t> sizes = {
        {"podman.images", sizeOfType(byType, "Images")},
        {"podman.containers", sizeOfType(byType, "Containers")},
        {"podman.volumes", sizeOfType(byType, "Local Volumes")},
    };
    return containerRows(podman(), kPodmanTool, sizes, selection);
}

}  // namespace quorvel
