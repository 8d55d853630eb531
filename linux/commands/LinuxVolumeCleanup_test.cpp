#include "linux/commands/LinuxVolumeCleanup.hpp"

#include <gtest/gtest.h>

#include "linux/base/LinuxProcess.hpp"
#include "linux/commands/CommandCatalogFixture_test.hpp"

namespace quorvel {
namespace {

using testing::writeFile;
using Engine = LinuxVolumeCleanup::Engine;
using Command = CleanupRecord::Command;

const std::string kChanged =
    "The volume changed or is referenced by a container. Rescan before removing it.";
const std::string kRemoved =
    "Removed exact volume; not restorable. Reclaimed bytes were not measured.";

// A fake engine program whose state lives in files: the dangling listing,
// one inspect reply per volume, the containers using each volume, the engine
// identity. Every call is logged.
class Volumes : public testing::CommandFixture {
protected:
    Volumes() {
        for (const char* engine : {"docker", "podman"}) {
            tool(engine,
                 "state='" + state() +
                     "'\n"
                     "case \"$1 $2\" in\n"
                     "  'volume ls') cat \"$state/list\" ;;\n"
                     "  'volume inspect') [ \"$3\" = -- ] || exit 64\n"
                     "    cat \"$state/inspect-$4\" 2>/dev/null || { echo \"Error: no such volume: "
                     "$4\" >&2; exit 1; } ;;\n"
                     "  'info --format') cat \"$state/identity\" ;;\n"
                     "  'ps --all') cat \"$state/ps-${4#volume=}\" 2>/dev/null || true ;;\n"
                     "  'volume rm') [ \"$3\" = -- ] || exit 64\n"
                     "    [ -e \"$state/rm-fails\" ] && { cat \"$state/rm-fails\" >&2; exit 1; }\n"
                     "    echo \"$4\" >> \"$state/removed\" ;;\n"
                     "  *) exit 64 ;;\n"
                     "esac\n");
        }
        writeFile(state() + "/identity", "WXYZ:ABCD:1234\n");
        writeFile(state() + "/list", "");
    }

    std::string state() const { return home_.root() + "/state"; }

    void volume(const std::string& name, const std::string& extra = "",
                const std::string& created = "2026-01-02T03:04:05Z") const {
        writeFile(state() + "/inspect-" + name,
                  "[{\"Name\": \"" + name + "\", \"Driver\": \"local\", \"CreatedAt\": \"" +
                      created + "\", \"Mountpoint\": \"/var/lib/docker/volumes/" + name +
                      "/_data\", \"Labels\": null" + extra + "}]\n");
    }
    void list(const std::string& names) const { writeFile(state() + "/list", names); }
    void usedBy(const std::string& name, const std::string& container) const {
        writeFile(state() + "/ps-" + name, container + "\n");
    }

    LinuxVolumeCleanup::Runner runner() const {
        return LinuxVolumeCleanup::runner(system_.executable);
    }

    std::vector<std::string> names(const std::vector<LinuxVolumeCleanup::Volume>& volumes) const {
        std::vector<std::string> result;
        for (const auto& volume : volumes) {
            result.push_back(volume.name);
        }
        return result;
    }
    std::string scanFailure(Engine engine) const {
        try {
            LinuxVolumeCleanup::scan(engine, runner());
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }
    std::vector<std::string> removed() const {
        const std::string path = state() + "/removed";
        return std::filesystem::exists(path) ? testing::splitLines(testing::readFile(path))
                                             : std::vector<std::string>{};
    }
};

TEST(LinuxVolumeCleanup, NameCheck) {
    const std::string longest(255, 'a');
    for (const std::string& good : {std::string("a"), std::string("build-cache"),
                                    std::string("0db_data.v2"), std::string("X"), longest}) {
        EXPECT_TRUE(LinuxVolumeCleanup::validName(good)) << good;
    }
    for (const std::string& bad : {std::string(), std::string("-rf"), std::string(".hidden"),
                                   std::string("_x"), std::string("a b"), std::string("a/b"),
                                   std::string("caf\u00E9"), std::string("a\nb"), longest + "a"}) {
        EXPECT_FALSE(LinuxVolumeCleanup::validName(bad)) << bad;
    }
}

TEST_F(Volumes, ScanOffersOnlyUnusedPlainLocalVolumesByName) {
    list(
        "zeta\nalpha\nalpha\n-rf\n.hidden\nsp ace\nused\nnfs\noptioned\nemptyopts\nnullopts\n"
        "twice\nrenamed\n\nbeta\n");
    volume("zeta");
    volume("alpha");
    volume("beta");
    volume("used");
    usedBy("used", "3f2a9c");  // a stopped container still counts
    writeFile(state() + "/inspect-nfs",
              "[{\"Name\": \"nfs\", \"Driver\": \"nfs\", \"CreatedAt\": \"2026-01-01\"}]");
    volume("optioned", ", \"Options\": {\"type\": \"nfs\", \"device\": \":/export\"}");
    volume("emptyopts", ", \"Options\": {}");
    volume("nullopts", ", \"Options\": null");
    writeFile(state() + "/inspect-twice",
              "[{\"Name\": \"twice\", \"Driver\": \"local\", \"CreatedAt\": \"x\"},"
              " {\"Name\": \"twice\", \"Driver\": \"local\", \"CreatedAt\": \"x\"}]");
    writeFile(state() + "/inspect-renamed",
              "[{\"Name\": \"other\", \"Driver\": \"local\", \"CreatedAt\": \"x\"}]");

    const auto volumes = LinuxVolumeCleanup::scan(Engine::docker, runner());
    EXPECT_EQ(names(volumes),
              (std::vector<std::string>{"alpha", "beta", "emptyopts", "nullopts", "zeta"}));
    const auto& alpha = volumes.front();
    EXPECT_EQ(alpha.engine, Engine::docker);
    EXPECT_EQ(alpha.id(), "docker.alpha");
    EXPECT_EQ(alpha.driver, "local");
    EXPECT_EQ(alpha.createdAt, "2026-01-02T03:04:05Z");
    EXPECT_EQ(alpha.fingerprint,
              "{\"CreatedAt\":\"2026-01-02T03:04:05Z\",\"Driver\":\"local\",\"Engine\":"
              "\"WXYZ:ABCD:1234\",\"Labels\":null,\"Mountpoint\":\"/var/lib/docker/volumes/alpha/"
              "_data\",\"Name\":\"alpha\",\"Options\":null}");

    int alphaInspections = 0;
    for (const auto& call : calls()) {
        alphaInspections += call == "docker|volume|inspect|--|alpha";
        EXPECT_EQ(call.find("rf"), std::string::npos) << "invalid names are never inspected";
        EXPECT_EQ(call.find("hidden"), std::string::npos);
        EXPECT_EQ(call.find("sp ace"), std::string::npos);
    }
    EXPECT_EQ(alphaInspections, 1);
    EXPECT_EQ(calls().front(), "docker|volume|ls|--filter|dangling=true|--format|{{.Name}}");
    EXPECT_NE(std::find(calls().begin(), calls().end(),
                        "docker|ps|--all|--filter|volume=alpha|--format|{{.ID}}"),
              calls().end());
}

TEST_F(Volumes, ScanFailsAsAWhole) {
    list("alpha\nmissing\n");
    volume("alpha");
    EXPECT_EQ(scanFailure(Engine::docker), "Error: no such volume: missing");

    list("alpha\n");
    writeFile(state() + "/identity", " \n");
    EXPECT_EQ(scanFailure(Engine::docker), "Container engine identity is unavailable.");

    writeFile(state() + "/identity", "id\n");
    writeFile(state() + "/inspect-alpha", "[{\"Name\": ");
    EXPECT_NE(scanFailure(Engine::docker), "no failure") << "malformed inspect output";

    std::filesystem::remove(tools_ + "/podman");
    EXPECT_EQ(scanFailure(Engine::podman), "podman is not installed.");
}

TEST_F(Volumes, PodmanIdentityIsHostAndStorageRoot) {
    list("cache\n");
    volume("cache");
    const auto volumes = LinuxVolumeCleanup::scan(Engine::podman, runner());
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes.front().id(), "podman.cache");
    EXPECT_NE(std::find(calls().begin(), calls().end(),
                        "podman|info|--format|{{.Host.Hostname}}:{{.Store.GraphRoot}}"),
              calls().end());
}

TEST_F(Volumes, RemovalNeedsTheExactConfirmation) {
    list("alpha\n");
    volume("alpha");
    const auto volumes = LinuxVolumeCleanup::scan(Engine::docker, runner());
    clearCalls();
    for (const char* typed :
         {"delete volumes", "DELETE VOLUMES ", " DELETE VOLUMES", "", "DELETE"}) {
        EXPECT_TRUE(LinuxVolumeCleanup::remove(volumes, typed, runner()).empty()) << typed;
    }
    EXPECT_TRUE(LinuxVolumeCleanup::remove({}, "DELETE VOLUMES", runner()).empty());
    EXPECT_EQ(calls(), std::vector<std::string>{});
    EXPECT_EQ(removed(), std::vector<std::string>{});
}

TEST_F(Volumes, RemovesExactlyTheReviewedUnusedVolumes) {
    list("alpha\nbeta\nrecreated\nrelabelled\nattached\nmoved\n");
    for (const char* name : {"alpha", "beta", "recreated", "relabelled", "attached", "moved"}) {
        volume(name);
    }
    const auto reviewed = LinuxVolumeCleanup::scan(Engine::docker, runner());
    ASSERT_EQ(reviewed.size(), 6u);
    auto byName = [&](const std::string& name) {
        return *std::find_if(reviewed.begin(), reviewed.end(),
                             [&](const auto& volume) { return volume.name == name; });
    };

    // What happens between the review and the confirmation:
    volume("recreated", "", "2026-02-02T00:00:00Z");
    volume("relabelled", ", \"Labels\": {\"owner\": \"db\"}");
    usedBy("attached", "c0ffee");
    auto forged = byName("alpha");
    forged.name = "-rf";
    auto renamed = byName("alpha");
    renamed.name = "gone";

    const auto rows = LinuxVolumeCleanup::remove(
        {byName("alpha"), byName("alpha"), byName("recreated"), byName("relabelled"),
         byName("attached"), forged, renamed, byName("beta")},
        "DELETE VOLUMES", runner());
    EXPECT_EQ(rows, (std::vector<Command>{
                        {"docker.alpha", "alpha", 0, true, kRemoved},
                        {"docker.recreated", "recreated", 0, false, kChanged},
                        {"docker.relabelled", "relabelled", 0, false, kChanged},
                        {"docker.attached", "attached", 0, false, kChanged},
                        {"docker.-rf", "-rf", 0, false, kChanged},
                        {"docker.gone", "gone", 0, false, "Error: no such volume: gone"},
                        {"docker.beta", "beta", 0, true, kRemoved},
                    }));
    EXPECT_EQ(removed(), (std::vector<std::string>{"alpha", "beta"}));

    // Another engine instance answers now.
    writeFile(state() + "/identity", "OTHER\n");
    EXPECT_EQ(LinuxVolumeCleanup::remove({byName("moved")}, "DELETE VOLUMES", runner()),
              (std::vector<Command>{{"docker.moved", "moved", 0, false, kChanged}}));
    writeFile(state() + "/identity", "\n");
    EXPECT_EQ(LinuxVolumeCleanup::remove({byName("moved")}, "DELETE VOLUMES", runner()),
              (std::vector<Command>{{"docker.moved", "moved", 0, false,
                                     "Container engine identity is unavailable."}}));
    EXPECT_EQ(removed(), (std::vector<std::string>{"alpha", "beta"}));
}

TEST_F(Volumes, FailuresStayWithTheirVolume) {
    list("alpha\nbeta\n");
    volume("alpha");
    volume("beta");
    const auto reviewed = LinuxVolumeCleanup::scan(Engine::docker, runner());
    writeFile(state() + "/rm-fails", "Error response from daemon: volume is in use\n");
    EXPECT_EQ(
        LinuxVolumeCleanup::remove(reviewed, "DELETE VOLUMES", runner()),
        (std::vector<Command>{
            {"docker.alpha", "alpha", 0, false, "Error response from daemon: volume is in use"},
            {"docker.beta", "beta", 0, false, "Error response from daemon: volume is in use"},
        }));

    std::filesystem::remove(tools_ + "/docker");
    EXPECT_EQ(LinuxVolumeCleanup::remove(reviewed, "DELETE VOLUMES", runner()),
              (std::vector<Command>{
                  {"docker.alpha", "alpha", 0, false, "docker is not installed."},
                  {"docker.beta", "beta", 0, false, "docker is not installed."},
              }));
}

TEST(LinuxVolumeCleanup, EngineNames) {
    EXPECT_EQ(toString(Engine::docker), "docker");
    EXPECT_EQ(toString(Engine::podman), "podman");
    EXPECT_EQ(volumeEngineFromString("podman"), Engine::podman);
    EXPECT_EQ(volumeEngineFromString("Docker"), std::nullopt);
    for (Engine engine : LinuxVolumeCleanup::allEngines) {
        EXPECT_EQ(volumeEngineFromString(toString(engine)), engine);
    }
}

}  // namespace
}  // namespace quorvel
