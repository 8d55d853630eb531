#include "linux/commands/LinuxVolumeCleanup.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/Json.hpp"

#include "linux/base/LinuxProcess.hpp"
#include "linux/commands/CommandRows.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

constexpr double kCommandTimeout = 60;

const char* const kChanged =
    "The volume changed or is referenced by a container. Rescan before removing it.";
const char* const kRemoved =
    "Removed exact volume; not restorable. Reclaimed bytes were not measured.";

std::string engineIdentity(LinuxVolumeCleanup::Engine engine,
                           const LinuxVolumeCleanup::Runner& run) {
    const std::vector<std::string> arguments =
        engine == LinuxVolumeCleanup::Engine::docker
            ? std::vector<std::string>{"info", "--format", "{{.ID}}"}
            : std::vector<std::string>{"info", "--format",
                                       "{{.Host.Hostname}}:{{.Store.GraphRoot}}"};
    std::string identity = text::trim(run(engine, arguments));
    if (identity.empty()) {
        throw LinuxProcess::CommandFailure("Container engine identity is unavailable.");
    }
    return identity;
}

// The volume as the engine describes it now, or nothing when it is not one we
// may offer. Command, JSON and identity failures are thrown.
std::optional<LinuxVolumeCleanup::Volume> inspect(LinuxVolumeCleanup::Engine engine,
                                                  const std::string& name,
                                                  const LinuxVolumeCleanup::Runner& run) {
    const std::string output = run(engine, {"volume", "inspect", "--", name});
    const nlohmann::json document = json::parse(output);
    if (!document.is_array() || document.size() != 1 || !document[0].is_object() ||
        document[0].empty()) {
        return std::nullopt;
    }
    const nlohmann::json& volume = document[0];
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto found = volume.find(key);
        if (found == volume.end() || !found->is_string()) {
            return std::nullopt;
        }
        return found->get<std::string>();
    };
    const std::optional<std::string> listedName = text("Name");
    const std::optional<std::string> driver = text("Driver");
    const std::optional<std::string> createdAt = text("CreatedAt");
    if (listedName != name || driver != "local" || !createdAt || createdAt->empty()) {
        return std::nullopt;
    }
    // A volume created with driver options may mount something other than a
    // plain local folder; it is never offered.
    auto options = volume.find("Options");
    if (options != volume.end() && options->is_object() && !options->empty()) {
        return std::nullopt;
    }
    auto member = [&](const char* key, nlohmann::json absent) {
        auto found = volume.find(key);
        return found == volume.end() ? absent : *found;
    };
    const nlohmann::json reviewed = {
        {"Name", name},
        {"Driver", *driver},
        {"CreatedAt", *createdAt},
        {"Mountpoint", member("Mountpoint", "")},
        {"Labels", member("Labels", nullptr)},
        {"Options", member("Options", nullptr)},
        {"Engine", engineIdentity(engine, run)},
    };
    // nlohmann objects keep their keys sorted, so equal states dump alike.
    return LinuxVolumeCleanup::Volume{engine, name, *driver, *createdAt, reviewed.dump()};
}

bool unused(LinuxVolumeCleanup::Engine engine, const std::string& name,
            const LinuxVolumeCleanup::Runner& run) {
    const std::string output =
        run(engine, {"ps", "--all", "--filter", "volume=" + name, "--format", "{{.ID}}"});
    return text::trim(output).empty();
}

}  // namespace

std::string_view toString(LinuxVolumeCleanup::Engine engine) {
    return engine == LinuxVolumeCleanup::Engine::docker ? "docker" : "podman";
}

std::optional<LinuxVolumeCleanup::Engine> volumeEngineFromString(std::string_view text) {
    if (text == "docker") {
        return LinuxVolumeCleanup::Engine::docker;
    }
    if (text == "podman") {
        return LinuxVolumeCleanup::Engine::podman;
    }
    return std::nullopt;
}

std::string LinuxVolumeCleanup::Volume::id() const {
    return std::string(toString(engine)) + "." + name;
}

bool LinuxVolumeCleanup::validName(std::string_view name) {
    auto letterOrDigit = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    return !name.empty() && name.size() <= 255 && letterOrDigit(name.front()) &&
           std::all_of(name.begin(), name.end(), [&](char c) {
               return letterOrDigit(c) || c == '-' || c == '.' || c == '_';
           });
}

LinuxVolumeCleanup::Runner LinuxVolumeCleanup::runner(
    std::function<std::optional<std::string>(std::string_view)> lookup) {
    return [lookup = std::move(lookup)](Engine engine, const std::vector<std::string>& arguments) {
        const std::string program(toString(engine));
        const std::optional<std::string> executable = lookup(program);
        if (!executable) {
            throw LinuxProcess::CommandFailure(program + " is not installed.");
        }
        return LinuxProcess::run(*executable, arguments, kCommandTimeout);
    };
}

LinuxVolumeCleanup::Runner LinuxVolumeCleanup::liveRunner() {
    return runner([](std::string_view name) { return LinuxProcess::executable(name); });
}

std::vector<LinuxVolumeCleanup::Volume> LinuxVolumeCleanup::scan(Engine engine) {
    return scan(engine, liveRunner());
}

std::vector<LinuxVolumeCleanup::Volume> LinuxVolumeCleanup::scan(Engine engine, const Runner& run) {
    const std::string listing =
        run(engine, {"volume", "ls", "--filter", "dangling=true", "--format", "{{.Name}}"});
    std::set<std::string> names;  // once each, in byte order
    std::size_t start = 0;
    while (start <= listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos) {
            end = listing.size();
        }
        if (end > start) {
            names.insert(listing.substr(start, end - start));
        }
        start = end + 1;
    }
    std::vector<Volume> volumes;
    for (const std::string& name : names) {
        if (!validName(name)) {
            continue;
        }
        std::optional<Volume> volume = inspect(engine, name, run);
        if (volume && unused(engine, name, run)) {
            volumes.push_back(std::move(*volume));
        }
    }
    return volumes;
}

std::vector<CleanupRecord::Command> LinuxVolumeCleanup::remove(const std::vector<Volume>& volumes,
                                                               std::string_view confirmation) {
    return remove(volumes, confirmation, liveRunner());
}

std::vector<CleanupRecord::Command> LinuxVolumeCleanup::remove(const std::vector<Volume>& volumes,
                                                               std::string_view confirmation,
                                                               const Runner& run) {
    std::vector<CleanupRecord::Command> rows;
    if (confirmation != kConfirmation) {
        return rows;
    }
    std::set<std::string> handled;
    for (const Volume& volume : volumes) {
        const std::string id = volume.id();
        if (!handled.insert(id).second) {
            continue;
        }
        auto finish = [&](bool succeeded, std::string message) {
            rows.push_back({id, volume.name, 0, succeeded, std::move(message)});
        };
        if (!validName(volume.name)) {
            finish(false, kChanged);
            continue;
        }
        // Removed only while it is still the same volume and no container uses it.
        try {
            const std::optional<Volume> now = inspect(volume.engine, volume.name, run);
            if (!now || now->fingerprint != volume.fingerprint ||
                !unused(volume.engine, volume.name, run)) {
                finish(false, kChanged);
                continue;
            }
            run(volume.engine, {"volume", "rm", "--", volume.name});
            finish(true, kRemoved);
        } catch (...) {
            finish(false, command_rows::describeCurrentError());
        }
    }
    return rows;
}

}  // namespace quorvel
