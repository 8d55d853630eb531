#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/CleanupRecord.hpp"

namespace quorvel {

// Dangling container volumes, reviewed and removed one at a time. Removing a
// volume cannot be undone, so a volume is removed only after the user typed
// the confirmation and only while it is still exactly the volume that was
// reviewed (same engine instance, creation time, labels, options, mount point)
// and no container, running or stopped, refers to it. Everything goes through
// the engine's own command-line program.
struct LinuxVolumeCleanup {
    enum class Engine { docker, podman };
    // Every engine, in this order.
    static constexpr Engine allEngines[] = {Engine::docker, Engine::podman};

    struct Volume {
        Engine engine = Engine::docker;
        std::string name;
        std::string driver;     // "local" for every listed volume
        std::string createdAt;  // as the engine reports it
        // The reviewed state in one canonical text; comparable only within the
        // process that took it, never stored.
        std::string fingerprint;

        std::string id() const;  // "docker.build-cache"
        friend bool operator==(const Volume&, const Volume&) = default;
    };

    // The text the user must type, exactly, before anything is removed.
    static constexpr std::string_view kConfirmation = "DELETE VOLUMES";

    // Runs the engine's program with arguments and returns its standard output;
    // throws on any failure (a CommandFailure carries the user-facing text).
    using Runner = std::function<std::string(Engine, const std::vector<std::string>&)>;

    // The program named like the engine, found by lookup, run for at most 60 s.
    // A missing program fails with "<engine> is not installed.".
    static Runner runner(std::function<std::optional<std::string>(std::string_view)> lookup);
    // runner() over the PATH lookup of the process runner.
    static Runner liveRunner();

    // The volumes of engine that are dangling, validly named, local, without
    // driver options and used by no container, ordered by name. Throws the
    // first failure of any command or of reading its output. Blocks the
    // calling task while the commands run. The engine is asked once for all
    // volumes and containers (in groups of a bounded argument length) and
    // about single ones only where a batched answer is in doubt; the result
    // and failure are those of asking volume by volume.
    static std::vector<Volume> scan(Engine engine);
    static std::vector<Volume> scan(Engine engine, const Runner& run);

    // Removes each reviewed volume once, in the given order, after checking
    // it again. Nothing runs unless confirmation is exactly kConfirmation.
    // One record per handled volume; never throws.
    static std::vector<CleanupRecord::Command> remove(const std::vector<Volume>& volumes,
                                                      std::string_view confirmation);
    static std::vector<CleanupRecord::Command> remove(const std::vector<Volume>& volumes,
                                                      std::string_view confirmation,
                                                      const Runner& run);

    // A `volume inspect` reply for several names: each volume object by its
    // "Name", where exactly one object has that name. Nothing when the reply
    // is not an array of objects that each carry a name.
    static std::optional<std::map<std::string, nlohmann::json>> volumeReplies(
        std::string_view output);
    // A `container inspect` reply: by container "Id", the names and sources
    // of its mounts. A container given twice, or whose "Mounts" is not an
    // array of objects, is left out; nothing when the reply is not an array.
    static std::optional<std::map<std::string, std::set<std::string>>> containerReferences(
        std::string_view output);

    // Not empty, at most 255 bytes, an ASCII letter or digit first, then only
    // ASCII letters, digits, "-", "." and "_".
    static bool validName(std::string_view name);
};

std::string_view toString(LinuxVolumeCleanup::Engine engine);
std::optional<LinuxVolumeCleanup::Engine> volumeEngineFromString(std::string_view text);

}  // namespace quorvel
