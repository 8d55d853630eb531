#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TempHome.hpp"

namespace quorvel::testing {

// Writes an executable script (mode 0755). A body that does not start with "#!"
// gets "#!/bin/sh" as its first line. Returns path.
std::string writeExecutable(const std::string& path, std::string_view body);

// A folder of fake tool executables put first on PATH while it lives; PATH is
// restored afterwards. The folder is created if missing (and not removed: put
// it inside a TempHome tree).
// A docker whose usage is 2 GB of images (40% reclaimable) and 1.5 GB of
// build cache, all reclaimable, and whose image size is 300 MB.
inline constexpr std::string_view kFakeDocker =
    "case $1 in\n"
    "  system) printf 'Images\\t2GB (40%%)\\nBuild Cache\\t1.5GB (100%%)\\n"
    "Containers\\t0B\\n' ;;\n"
    "  image) echo 300MB ;;\n"
    "esac";

class FakeToolFolder {
public:
    explicit FakeToolFolder(std::string folder);
    FakeToolFolder(const FakeToolFolder&) = delete;
    FakeToolFolder& operator=(const FakeToolFolder&) = delete;

    const std::string& folder() const { return folder_; }
    // Adds (or replaces) a tool; returns its absolute path.
    std::string add(std::string_view name, std::string_view body) const;

private:
    std::string folder_;
    ScopedEnv env_;
};

// A docker or podman (script() is its body) that answers from files in its
// state folder, printing what both engines print for the commands of the
// volume clean-up: the dangling listing, `volume inspect` and `container
// inspect` of one or many (a missing one is reported on standard error and
// fails the call after the others were printed), the containers by
// `ps` (stopped ones only with --all, IDs cut to 12 characters without
// --no-trunc, any of several volume filters), the identity and `volume rm`.
class FakeContainerEngine {
public:
    // No volumes, no containers, the identity "ENGINE-ID". engine names the
    // volumes' folder in their mount points.
    explicit FakeContainerEngine(std::string state, std::string engine = "docker");

    std::string script() const;
    const std::string& state() const { return state_; }

    // A local volume, listed as dangling; extra holds more members of its
    // inspect object (", \"Options\": {}").
    void volume(const std::string& name, const std::string& extra = "",
                const std::string& created = "2026-01-02T03:04:05Z") const;
    // The dangling listing as the engine prints it.
    void list(const std::string& text) const;
    // What inspect prints for name: objects text, comma-separated.
    void reply(const std::string& name, const std::string& objects) const;
    // Inspect prints nothing for the name, as for a volume removed since the
    // listing.
    void vanish(const std::string& name) const;
    // Inspect leaves out a missing volume and succeeds.
    void omitMissing() const;
    void identity(const std::string& text) const;
    // A container, stopped unless running, mounting the volumes.
    void container(const std::string& id, const std::vector<std::string>& volumes,
                   bool running = false) const;
    // A reference of the container to a volume that the engine's volume
    // filter matches but its inspect does not show among the mounts.
    void unshownReference(const std::string& id, const std::string& volume) const;
    // A container listed once more by the next full listing, then gone:
    // removed between that listing and its inspect.
    void removedAfterListing(const std::string& id) const;
    // `ps` fails with this message.
    void failListings(const std::string& message) const;
    // `volume rm` fails with this message.
    void failRemovals(const std::string& message) const;
    // The names `volume rm` removed, in order.
    std::vector<std::string> removed() const;

private:
    std::string state_;
    std::string engine_;
};

}  // namespace quorvel::testing
