/*
 * Holds the fixed tables of container-engine clean-up rows and decides whether a row id names a
 * clean-up that can be run. Each table is a function-local static, built on the first call and
 * then handed out by reference. The id check walks both tables, so a row added to either is
 * recognised without a second edit, while ids of other tools are matched in its last statement.
 */
#include "linux/cleanup/LinuxCommandCatalog.hpp"

namespace quorvel {

const std::vector<LinuxCommandCatalog::Definition>& LinuxCommandCatalog::docker() {
    // The prune commands ask for confirmation unless forced, hence the -f in each list. Without -a
    // an image prune takes untagged images; with it, images that no container uses go too, which
    // is why the two image rows can overlap.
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
    for (const auto* table : {&docker(), &podman()}) {
        for (const Definition& definition : *table) {
            if (definition.id == id) {
                return true;
            }
        }
    }
    // The first two ids must match whole, the last two as prefixes: "snap.disabled.core22.1380"
    // passes and so does a bare "snap.disabled.", but "snap.disabled" without its final dot does
    // not.
    return id == "apt.downloads" || id == "brew.cleanup" || id.starts_with("snap.disabled.") ||
           id.starts_with("flatpak.unused.");
}

}  // namespace quorvel
