/*
 * Pins the container tables and the id check against literal lists, so that a renamed, added or
 * reordered row fails here first. One test walks both tables in order; the other feeds the check
 * with ids it must accept and with near misses it must refuse.
 */
#include "linux/cleanup/LinuxCommandCatalog.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(LinuxCommandCatalog, ContainerRowsInOrder) {
    std::vector<std::string> ids;
    for (const auto* table : {&LinuxCommandCatalog::docker(), &LinuxCommandCatalog::podman()}) {
        for (const LinuxCommandCatalog::Definition& definition : *table) {
            ids.push_back(definition.id);
            // The build cache is the one row selected from the start; a new row that is
            // preselected fails here.
            EXPECT_EQ(definition.defaultSelected, definition.id == "docker.build") << definition.id;
        }
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"docker.build", "docker.dangling", "docker.images",
                                             "docker.containers", "docker.volumes", "podman.images",
                                             "podman.containers", "podman.volumes"}));
}

TEST(LinuxCommandCatalog, TellsCommandRowsApart) {
    for (const char* id :
         {"docker.build", "docker.dangling", "docker.images", "docker.containers", "docker.volumes",
          "podman.images", "podman.containers", "podman.volumes", "apt.downloads", "brew.cleanup",
          "snap.disabled.core22.1380", "snap.disabled.",
          "flatpak.unused.user.runtime/org.gnome.Platform/x86_64/44", "flatpak.unused."}) {
        EXPECT_TRUE(LinuxCommandCatalog::isCommand(id)) << id;
    }
    // Besides the status rows these are near misses: other case, a trailing space, a suffix on an
    // exact id, a prefix without its dot, a known id behind another word, and empty text.
    for (const char* id :
         {"docker.status", "podman.status", "brew.status", "snap.status", "flatpak.status",
          "Docker.build", "docker.build ", "docker", "podman.build", "apt.downloads.x",
          "brew.downloads", "brew.service-logs", "snap.disabled", "flatpak.unused", "node.npm",
          "model.docker.build", ""}) {
        EXPECT_FALSE(LinuxCommandCatalog::isCommand(id)) << id;
    }
}

}  // namespace
}  // namespace quorvel
