#include "linux/commands/LinuxVolumeCleanup.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/Json.hpp"

#include "linux/base/LinuxProcess.hpp"
#include "linux/commands/CommandRows.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

using Engine = LinuxVolumeCleanup::Engine;
using Runner = LinuxVolumeCleanup::Runner;

constexpr double kCommandTimeout = 60;
// Argument text of one call for many volumes or containers: far below the
// kernel's limit on arguments and environment together (at least 128 KiB),
// whatever the environment holds.
constexpr std::size_t kArgumentBudget = 32 * 1024;

const char* const kChanged =
    "The volume changed or is referenced by a container. Rescan before removing it.";
const char* const kRemoved =
    "Removed exact volume; not restorable. Reclaimed bytes were not measured.";

// What the one-volume commands answer for one name: their value, or what
// they threw.
template <class T>
struct Answer {
    T value{};
    std::exception_ptr failure;
};

std::string engineIdentity(Engine engine, const Runner& run) {
    const std::vector<std::string> arguments =
        engine == Engine::docker
            ? std::vector<std::string>{"info", "--format", "{{.ID}}"}
            : std::vector<std::string>{"info", "--format",
                                       "{{.Host.Hostname}}:{{.Store.GraphRoot}}"};
    std::string identity = text::trim(run(engine, arguments));
    if (identity.empty()) {
        throw LinuxProcess::CommandFailure("Container engine identity is unavailable.");
    }
    return identity;
}

// The reviewed state of a volume object from the engine, without the engine
// identity; nothing when it is not a volume we may offer.
std::optional<nlohmann::json> reviewed(const nlohmann::json& volume, const std::string& name) {
    if (!volume.is_object() || volume.empty()) {
        return std::nullopt;
    }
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
    return nlohmann::json{
        {"Name", name},
        {"Driver", *driver},
        {"CreatedAt", *createdAt},
        {"Mountpoint", member("Mountpoint", "")},
        {"Labels", member("Labels", nullptr)},
        {"Options", member("Options", nullptr)},
    };
}

LinuxVolumeCleanup::Volume volumeOf(Engine engine, const std::string& name, nlohmann::json state,
                                    const std::string& identity) {
    state["Engine"] = identity;
    std::string driver = state["Driver"].get<std::string>();
    std::string createdAt = state["CreatedAt"].get<std::string>();
    // nlohmann objects keep their keys sorted, so equal states dump alike.
    return {engine, name, std::move(driver), std::move(createdAt), state.dump()};
}

// The reviewed state of the volume as `volume inspect` of it alone describes
// it now; command and JSON failures are thrown.
std::optional<nlohmann::json> inspectAlone(Engine engine, const std::string& name,
                                           const Runner& run) {
    const nlohmann::json document = json::parse(run(engine, {"volume", "inspect", "--", name}));
    if (!document.is_array() || document.size() != 1) {
        return std::nullopt;
    }
    return reviewed(document[0], name);
}

// The volume as the engine describes it now, or nothing when it is not one we
// may offer. Command, JSON and identity failures are thrown.
std::optional<LinuxVolumeCleanup::Volume> inspect(Engine engine, const std::string& name,
                                                  const Runner& run) {
    std::optional<nlohmann::json> state = inspectAlone(engine, name, run);
    if (!state) {
        return std::nullopt;
    }
    return volumeOf(engine, name, std::move(*state), engineIdentity(engine, run));
}

bool unused(Engine engine, const std::string& name, const Runner& run) {
    const std::string output =
        run(engine, {"ps", "--all", "--filter", "volume=" + name, "--format", "{{.ID}}"});
    return text::trim(output).empty();
}

std::vector<std::string> lines(const std::string& output) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        if (end > start) {
            result.push_back(output.substr(start, end - start));
        }
        start = end + 1;
    }
    return result;
}

// items in consecutive groups whose arguments stay within the budget; each
// item costs its length and overhead more.
std::vector<std::vector<std::string>> chunks(const std::vector<std::string>& items,
                                             std::size_t overhead) {
    std::vector<std::vector<std::string>> result;
    std::size_t used = kArgumentBudget;
    for (const std::string& item : items) {
        const std::size_t cost = item.size() + 1 + overhead;
        if (used + cost > kArgumentBudget) {
            result.emplace_back();
            used = 0;
        }
        result.back().push_back(item);
        used += cost;
    }
    return result;
}

// Each name's reviewed state, as its own inspect would give it, from one
// inspect of many. A name the batch cannot answer for sure (the call failed,
// as it does when one volume vanished since the listing, or the reply omits
// or repeats the name) is inspected alone. Stops at the first failure, which
// the scan throws on reaching that name: later names are not answered.
std::map<std::string, Answer<std::optional<nlohmann::json>>> inspectAll(
    Engine engine, const std::vector<std::string>& names, const Runner& run) {
    std::map<std::string, Answer<std::optional<nlohmann::json>>> answers;
    for (const std::vector<std::string>& chunk : chunks(names, 0)) {
        std::optional<std::map<std::string, nlohmann::json>> replies;
        try {
            std::vector<std::string> arguments = {"volume", "inspect", "--"};
            arguments.insert(arguments.end(), chunk.begin(), chunk.end());
            replies = LinuxVolumeCleanup::volumeReplies(run(engine, arguments));
        } catch (...) {
            // Asked alone below, where a failure is that volume's own.
        }
        for (const std::string& name : chunk) {
            auto& answer = answers[name];
            if (replies) {
                if (auto found = replies->find(name); found != replies->end()) {
                    answer.value = reviewed(found->second, name);
                    continue;
                }
            }
            try {
                answer.value = inspectAlone(engine, name, run);
            } catch (...) {
                answer.failure = std::current_exception();
                return answers;
            }
        }
    }
    return answers;
}

// Whether each candidate is unused, as its own `ps --filter volume=` would
// answer. One listing of every container and one inspect of them name the
// volumes they mount; then the engine's own filter, for all the others at
// once, must find no container, or each of that group is asked alone. So a
// container that vanished or could not be read, or a reference its mounts do
// not show, never makes a volume count unused. A failure of the container
// listing is thrown; one of a volume asked alone is that volume's answer and
// ends the answers.
std::map<std::string, Answer<bool>> unusedAmong(Engine engine,
                                                const std::vector<std::string>& candidates,
                                                const Runner& run) {
    const std::set<std::string> wanted(candidates.begin(), candidates.end());
    auto listing = [&] {
        return lines(run(engine, {"ps", "--all", "--no-trunc", "--format", "{{.ID}}"}));
    };
    std::set<std::string> used;
    // Reads the mounts of the containers; returns those it could not read.
    auto readMounts = [&](const std::vector<std::string>& ids) {
        std::vector<std::string> unread;
        for (const std::vector<std::string>& chunk : chunks(ids, 0)) {
            std::optional<std::map<std::string, std::set<std::string>>> mounts;
            try {
                std::vector<std::string> arguments = {"container", "inspect", "--"};
                arguments.insert(arguments.end(), chunk.begin(), chunk.end());
                mounts = LinuxVolumeCleanup::containerReferences(run(engine, arguments));
            } catch (...) {
                // Each of them unread; one removed since the listing fails the call.
            }
            for (const std::string& id : chunk) {
                const std::set<std::string>* references = nullptr;
                if (mounts) {
                    if (auto found = mounts->find(id); found != mounts->end()) {
                        references = &found->second;
                    }
                }
                if (references == nullptr) {
                    unread.push_back(id);
                    continue;
                }
                for (const std::string& reference : *references) {
                    if (wanted.contains(reference)) {
                        used.insert(reference);
                    }
                }
            }
        }
        return unread;
    };
    if (const std::vector<std::string> unread = readMounts(listing()); !unread.empty()) {
        // Those no longer listed were removed meanwhile; the others are read again.
        const std::vector<std::string> now = listing();
        const std::set<std::string> listed(now.begin(), now.end());
        std::vector<std::string> again;
        std::copy_if(unread.begin(), unread.end(), std::back_inserter(again),
                     [&](const std::string& id) { return listed.contains(id); });
        readMounts(again);
    }

    std::map<std::string, Answer<bool>> answers;
    std::vector<std::string> open;
    for (const std::string& name : candidates) {
        if (used.contains(name)) {
            answers[name].value = false;
        } else {
            open.push_back(name);
        }
    }
    constexpr std::size_t kFilterOverhead = sizeof("--filter") + sizeof("volume=") - 1;
    for (const std::vector<std::string>& chunk : chunks(open, kFilterOverhead)) {
        bool none = false;
        try {
            // Filters of one key match any of their values.
            std::vector<std::string> arguments = {"ps", "--all"};
            for (const std::string& name : chunk) {
                arguments.push_back("--filter");
                arguments.push_back("volume=" + name);
            }
            arguments.push_back("--format");
            arguments.push_back("{{.ID}}");
            none = text::trim(run(engine, arguments)).empty();
        } catch (...) {
            // Asked alone below.
        }
        for (const std::string& name : chunk) {
            auto& answer = answers[name];
            if (none) {
                answer.value = true;
                continue;
            }
            try {
                answer.value = unused(engine, name, run);
            } catch (...) {
                answer.failure = std::current_exception();
                return answers;
            }
        }
    }
    return answers;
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
    std::set<std::string> listed;  // once each, in byte order
    for (std::string& name : lines(listing)) {
        listed.insert(std::move(name));
    }
    std::vector<std::string> names;
    std::copy_if(listed.begin(), listed.end(), std::back_inserter(names), validName);

    // Each engine call answers for many volumes; the answers are then taken
    // in name order, so the result and the first failure are those of asking
    // volume by volume.
    const auto replies = inspectAll(engine, names, run);
    std::vector<std::string> candidates;
    for (const std::string& name : names) {
        const auto& reply = replies.at(name);
        if (reply.failure) {
            break;
        }
        if (reply.value) {
            candidates.push_back(name);
        }
    }
    std::optional<std::string> identity;
    std::optional<std::map<std::string, Answer<bool>>> use;
    std::vector<Volume> volumes;
    for (const std::string& name : names) {
        const auto& reply = replies.at(name);
        if (reply.failure) {
            std::rethrow_exception(reply.failure);
        }
        if (!reply.value) {
            continue;
        }
        if (!identity) {
            identity = engineIdentity(engine, run);
        }
        if (!use) {
            use = unusedAmong(engine, candidates, run);
        }
        const Answer<bool>& unusedNow = use->at(name);
        if (unusedNow.failure) {
            std::rethrow_exception(unusedNow.failure);
        }
        if (unusedNow.value) {
            volumes.push_back(volumeOf(engine, name, *reply.value, *identity));
        }
    }
    return volumes;
}

std::optional<std::map<std::string, nlohmann::json>> LinuxVolumeCleanup::volumeReplies(
    std::string_view output) {
    const std::optional<nlohmann::json> document = json::tryParse(output);
    if (!document || !document->is_array()) {
        return std::nullopt;
    }
    std::map<std::string, nlohmann::json> byName;
    std::set<std::string> repeated;
    for (const nlohmann::json& volume : *document) {
        // An object we cannot place might be any name's.
        if (!volume.is_object()) {
            return std::nullopt;
        }
        auto name = volume.find("Name");
        if (name == volume.end() || !name->is_string()) {
            return std::nullopt;
        }
        if (!byName.emplace(name->get<std::string>(), volume).second) {
            repeated.insert(name->get<std::string>());
        }
    }
    for (const std::string& name : repeated) {
        byName.erase(name);
    }
    return byName;
}

std::optional<std::map<std::string, std::set<std::string>>> LinuxVolumeCleanup::containerReferences(
    std::string_view output) {
    const std::optional<nlohmann::json> document = json::tryParse(output);
    if (!document || !document->is_array()) {
        return std::nullopt;
    }
    std::map<std::string, std::set<std::string>> byId;
    std::set<std::string> unknown;  // given twice, or with mounts we cannot read
    for (const nlohmann::json& container : *document) {
        if (!container.is_object()) {
            continue;
        }
        auto id = container.find("Id");
        if (id == container.end() || !id->is_string()) {
            continue;
        }
        const std::string key = id->get<std::string>();
        auto mounts = container.find("Mounts");
        std::set<std::string> references;
        bool readable = mounts != container.end() && mounts->is_array();
        static const nlohmann::json kNoMounts = nlohmann::json::array();
        for (const nlohmann::json& mount : readable ? *mounts : kNoMounts) {
            if (!mount.is_object()) {
                readable = false;
                break;
            }
            // What the engines' volume filters match: a mount's name, or the
            // source of one without a name.
            for (const char* member : {"Name", "Source"}) {
                if (auto value = mount.find(member); value != mount.end() && value->is_string()) {
                    references.insert(value->get<std::string>());
                }
            }
        }
        if (!readable || !byId.emplace(key, std::move(references)).second) {
            unknown.insert(key);
        }
    }
    for (const std::string& id : unknown) {
        byId.erase(id);
    }
    return byId;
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
