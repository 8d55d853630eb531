/*
 * Exercises the listing and removal of dangling volumes by running scripted docker and podman
 * programs, and checks the two reply readers and the name rules directly. A fixture installs a
 * fake engine per program, a test changes what they hold, and scan or remove then runs them
 * through a runner that looks programs up in the fixture. Results are checked together with the
 * log of commands, because which commands ran, and for how many volumes at once, is part of what
 * is promised. Tests clear that log after their setup when they count or compare calls. Removal
 * tests scan first, alter the engine's state and then pass the earlier result to remove, as a
 * user's pause before confirming would.
 */
#include "linux/commands/LinuxVolumeCleanup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "linux/base/LinuxProcess.hpp"
#include "linux/commands/CommandCatalogFixture_test.hpp"

namespace quorvel {
namespace {

using testing::writeFile;
using Engine = LinuxVolumeCleanup::Engine;
using Command = CleanupRecord::Command;

// Spelled out again because the implementation keeps its texts in an unnamed namespace; a change
// of wording there has to be repeated here.
const std::string kChanged =
    "The volume changed or is referenced by a container. Rescan before removing it.";
const std::string kRemoved =
    "Removed exact volume; not restorable. Reclaimed bytes were not measured.";

// Splits one logged call at its bars, so n bars give n + 1 fields: "docker|ps|--all" gives three.
// Empty arguments are kept as empty fields, which keeps the positions of later ones right, and an
// empty call gives one empty field.
std::vector<std::string> fields(const std::string& call) {
    std::vector<std::string> result(1);
    for (char c : call) {
        if (c == '|') {
            result.emplace_back();
        } else {
            result.back() += c;
        }
    }
    return result;
}

// docker and podman answer from files (tests/support's fake engine); every
// call is logged.
class Volumes : public testing::CommandFixture {
protected:
    Volumes() {
        // This identity reappears in the fingerprint that the first scan test spells out.
        docker_.identity("WXYZ:ABCD:1234");
        use(docker_, podman_);
    }

    // Installs both programs under the names the runner looks up. Tests that build their own fakes
    // call it again, after which the new pair answers instead of the fixture's.
    void use(const testing::FakeContainerEngine& docker,
             const testing::FakeContainerEngine& podman) const {
        tool("docker", docker.script());
        tool("podman", podman.script());
    }

    // Has the production runner find programs through the fixture instead of the PATH. The lookup
    // is repeated for each command, so a program deleted in the middle of a test is reported as
    // not installed from the next command on.
    LinuxVolumeCleanup::Runner runner() const {
        return LinuxVolumeCleanup::runner(system_.executable);
    }

    static std::vector<std::string> names(const std::vector<LinuxVolumeCleanup::Volume>& volumes) {
        std::vector<std::string> result;
        for (const auto& volume : volumes) {
            result.push_back(volume.name);
        }
        return result;
    }
    // Turns the outcome of a scan into text that can be compared. A scan that returns gives "no
    // failure", so a test expecting an error message fails on it too.
    std::string scanFailure(Engine engine) const {
        try {
            LinuxVolumeCleanup::scan(engine, runner());
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }

    // The state folders lie under home_, which belongs to the base class and so exists before
    // these members are built. The constructor body, which installs both, runs after them.
    testing::FakeContainerEngine docker_{home_.root() + "/state/docker", "docker"};
    testing::FakeContainerEngine podman_{home_.root() + "/state/podman", "podman"};
};

TEST(LinuxVolumeCleanup, NameCheck) {
    // The longest name allowed; one more letter makes 256 bytes, the last case of the rejected
    // list.
    const std::string longest(255, 'a');
    for (const std::string& good : {std::string("a"), std::string("build-cache"),
                                    std::string("0db_data.v2"), std::string("X"), longest}) {
        EXPECT_TRUE(LinuxVolumeCleanup::validName(good)) << good;
    }
    // A dash, dot or underscore is refused only in first place: "-rf", ".hidden" and "_x" fail
    // here, while "0db_data.v2" passes above.
    for (const std::string& bad : {std::string(), std::string("-rf"), std::string(".hidden"),
                                   std::string("_x"), std::string("a b"), std::string("a/b"),
                                   std::string("caf\u00E9"), std::string("a\nb"), longest + "a"}) {
        EXPECT_FALSE(LinuxVolumeCleanup::validName(bad)) << bad;
    }
}

// Puts one volume in the listing for each reason to be offered or turned down, so a filter that is
// lost shows up as an extra name in the result.
TEST_F(Volumes, ScanOffersOnlyUnusedPlainLocalVolumesByName) {
    docker_.volume("zeta");
    docker_.volume("alpha");
    docker_.volume("beta");
    docker_.volume("used");
    docker_.container("3f2a9c", {"used"});  // a stopped container still counts
    // Fails on the driver alone: the name matches and the creation time is not empty.
    docker_.reply("nfs", "{\"Name\": \"nfs\", \"Driver\": \"nfs\", \"CreatedAt\": \"2026-01-01\"}");
    // Driver options may point a volume at something other than a plain local folder, so an object
    // with members disqualifies it. The empty object and the null of the next two volumes mean no
    // options, and both stay on offer.
    docker_.volume("optioned", ", \"Options\": {\"type\": \"nfs\", \"device\": \":/export\"}");
    docker_.volume("emptyopts", ", \"Options\": {}");
    docker_.volume("nullopts", ", \"Options\": null");
    // Two objects under one name: the batch reader drops the name, and the question about it alone
    // requires exactly one object, so it is not offered.
    docker_.reply("twice",
                  "{\"Name\": \"twice\", \"Driver\": \"local\", \"CreatedAt\": \"x\"},"
                  " {\"Name\": \"twice\", \"Driver\": \"local\", \"CreatedAt\": \"x\"}");
    // The reply names another volume, so the batch has no answer for "renamed"; asked alone, the
    // differing name rules it out without failing the scan.
    docker_.reply("renamed", "{\"Name\": \"other\", \"Driver\": \"local\", \"CreatedAt\": \"x\"}");
    // The listing is unsorted, repeats alpha and has a blank line, so the result also shows that
    // names are taken once, in byte order, and that empty lines are skipped.
    docker_.list(
        "zeta\nalpha\nalpha\n-rf\n.hidden\nsp ace\nused\nnfs\noptioned\nemptyopts\nnullopts\n"
        "twice\nrenamed\n\nbeta\n");

    const auto volumes = LinuxVolumeCleanup::scan(Engine::docker, runner());
    EXPECT_EQ(names(volumes),
              (std::vector<std::string>{"alpha", "beta", "emptyopts", "nullopts", "zeta"}));
    const auto& alpha = volumes.front();
    EXPECT_EQ(alpha.engine, Engine::docker);
    EXPECT_EQ(alpha.id(), "docker.alpha");
    EXPECT_EQ(alpha.driver, "local");
    EXPECT_EQ(alpha.createdAt, "2026-01-02T03:04:05Z");
    // Written out in full because removal compares this text for equality: a member added, dropped
    // or renamed changes which volumes still count as the reviewed ones. Keys come out sorted, and
    // Labels and Options are null whether the engine prints null or leaves them out.
    EXPECT_EQ(alpha.fingerprint,
              "{\"CreatedAt\":\"2026-01-02T03:04:05Z\",\"Driver\":\"local\",\"Engine\":"
              "\"WXYZ:ABCD:1234\",\"Labels\":null,\"Mountpoint\":\"/var/lib/docker/volumes/alpha/"
              "_data\",\"Name\":\"alpha\",\"Options\":null}");

    int alphaInspections = 0;
    for (const auto& call : calls()) {
        // The name may stand in the middle of the arguments or at their end, and the bars around
        // it keep longer names from matching.
        alphaInspections += call.starts_with("docker|volume|inspect|--|") &&
                            (call.find("|alpha|") != std::string::npos || call.ends_with("|alpha"));
        EXPECT_EQ(call.find("rf"), std::string::npos) << "invalid names are never inspected";
        EXPECT_EQ(call.find("hidden"), std::string::npos);
        EXPECT_EQ(call.find("sp ace"), std::string::npos);
    }
    // Listed twice yet inspected once, within the batch; the doubtful answers for twice and
    // renamed do not cause alpha to be asked again.
    EXPECT_EQ(alphaInspections, 1);
    EXPECT_EQ(calls().front(), "docker|volume|ls|--filter|dangling=true|--format|{{.Name}}");
}

// One failure discards the whole result, even volumes already found fit to offer, so a caller
// never takes a partial list for a complete one.
TEST_F(Volumes, ScanFailsAsAWhole) {
    docker_.volume("alpha");
    // The inspect of both names fails, so each is asked alone: alpha answers, and the failure of
    // missing is then thrown with the engine's own text.
    docker_.list("alpha\nmissing\n");
    EXPECT_EQ(scanFailure(Engine::docker), "Error: no such volume: missing");

    docker_.list("alpha\n");
    // The identity is trimmed before the check, so a blank counts as none. Without an identity a
    // fingerprint could not tell one engine instance from another.
    docker_.identity(" ");
    EXPECT_EQ(scanFailure(Engine::docker), "Container engine identity is unavailable.");

    docker_.identity("id");
    // Output cut off in the middle of an object: the batch reader gives up quietly, and parsing
    // the reply for alpha alone throws. The text is the parser's, so only the fact of a failure is
    // checked.
    docker_.reply("alpha", "{\"Name\": ");
    EXPECT_NE(scanFailure(Engine::docker), "no failure") << "malformed inspect output";

    std::filesystem::remove(tools_ + "/podman");
    EXPECT_EQ(scanFailure(Engine::podman), "podman is not installed.");
}

// Podman is asked for its host name and storage root, where docker is asked for an ID; both end up
// as the Engine member of the fingerprint.
TEST_F(Volumes, PodmanIdentityIsHostAndStorageRoot) {
    podman_.volume("cache");
    const auto volumes = LinuxVolumeCleanup::scan(Engine::podman, runner());
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes.front().id(), "podman.cache");
    EXPECT_NE(std::find(calls().begin(), calls().end(),
                        "podman|info|--format|{{.Host.Hostname}}:{{.Store.GraphRoot}}"),
              calls().end());
}

TEST_F(Volumes, RemovalNeedsTheExactConfirmation) {
    docker_.volume("alpha");
    const auto volumes = LinuxVolumeCleanup::scan(Engine::docker, runner());
    // Drops the scan's own commands, so the empty log expected below speaks for remove alone.
    clearCalls();
    // Differences in case, in outer spaces and in length: the comparison neither trims nor folds
    // letters. A refusal gives no rows at all, not failed ones.
    for (const char* typed :
         {"delete volumes", "DELETE VOLUMES ", " DELETE VOLUMES", "", "DELETE"}) {
        EXPECT_TRUE(LinuxVolumeCleanup::remove(volumes, typed, runner()).empty()) << typed;
    }
    EXPECT_TRUE(LinuxVolumeCleanup::remove({}, "DELETE VOLUMES", runner()).empty());
    EXPECT_EQ(calls(), std::vector<std::string>{});
    EXPECT_EQ(docker_.removed(), std::vector<std::string>{});
}

// Each volume that changes between scan and removal trips a different check, and the untouched
// ones around them must still be removed.
TEST_F(Volumes, RemovesExactlyTheReviewedUnusedVolumes) {
    for (const char* name : {"alpha", "beta", "recreated", "relabelled", "attached", "moved"}) {
        docker_.volume(name);
    }
    const auto reviewed = LinuxVolumeCleanup::scan(Engine::docker, runner());
    ASSERT_EQ(reviewed.size(), 6u);
    // Returns a copy, so the forged volumes below do not alter the reviewed list. The name must be
    // one of the six.
    auto byName = [&](const std::string& name) {
        return *std::find_if(reviewed.begin(), reviewed.end(),
                             [&](const auto& volume) { return volume.name == name; });
    };

    // What happens between the review and the confirmation:
    docker_.volume("recreated", "", "2026-02-02T00:00:00Z");
    // Labels are part of the fingerprint, so new ones make this a different volume although name
    // and creation time are unchanged.
    docker_.volume("relabelled", ", \"Labels\": {\"owner\": \"db\"}");
    // The fingerprint still matches here; only the later question about containers stops the
    // removal.
    docker_.container("c0ffee", {"attached"});
    // This name fails the name check before any command runs. The next forgery, "gone", has a
    // valid name, so it gets as far as the inspect and its row carries the engine's error.
    auto forged = byName("alpha");
    forged.name = "-rf";
    auto renamed = byName("alpha");
    renamed.name = "gone";

    // Eight volumes give seven rows: the second alpha has an id already handled and is skipped
    // without a row. beta comes last to show that the failures before it do not stop the loop.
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
    EXPECT_EQ(docker_.removed(), (std::vector<std::string>{"alpha", "beta"}));

    // Another engine instance answers now.
    docker_.identity("OTHER");
    // Nothing about moved itself has changed, but the identity is part of its fingerprint, so
    // another engine's volume of the same name and creation time is left alone.
    EXPECT_EQ(LinuxVolumeCleanup::remove({byName("moved")}, "DELETE VOLUMES", runner()),
              (std::vector<Command>{{"docker.moved", "moved", 0, false, kChanged}}));
    // A missing identity is an error and not a mismatch, so the row carries that message instead
    // of the one about a changed volume.
    docker_.identity("");
    EXPECT_EQ(LinuxVolumeCleanup::remove({byName("moved")}, "DELETE VOLUMES", runner()),
              (std::vector<Command>{{"docker.moved", "moved", 0, false,
                                     "Container engine identity is unavailable."}}));
    EXPECT_EQ(docker_.removed(), (std::vector<std::string>{"alpha", "beta"}));
}

TEST_F(Volumes, FailuresStayWithTheirVolume) {
    docker_.volume("alpha");
    docker_.volume("beta");
    const auto reviewed = LinuxVolumeCleanup::scan(Engine::docker, runner());
    // The recheck passes and the rm itself fails; each error is caught within its own volume's
    // turn, so beta is still tried after alpha.
    docker_.failRemovals("Error response from daemon: volume is in use");
    EXPECT_EQ(
        LinuxVolumeCleanup::remove(reviewed, "DELETE VOLUMES", runner()),
        (std::vector<Command>{
            {"docker.alpha", "alpha", 0, false, "Error response from daemon: volume is in use"},
            {"docker.beta", "beta", 0, false, "Error response from daemon: volume is in use"},
        }));

    // The lookup now fails at the first command of each recheck, and that too becomes one row per
    // volume instead of an exception.
    std::filesystem::remove(tools_ + "/docker");
    EXPECT_EQ(LinuxVolumeCleanup::remove(reviewed, "DELETE VOLUMES", runner()),
              (std::vector<Command>{
                  {"docker.alpha", "alpha", 0, false, "docker is not installed."},
                  {"docker.beta", "beta", 0, false, "docker is not installed."},
              }));
}

// What asking about many volumes or containers in one call could get wrong,
// each over four docker volumes and one podman volume: what each engine's
// scan lists, the docker scan's failure and the commands it ran about one
// volume alone. What is listed must pass removal's own recheck, volume by
// volume (the same fingerprint, unused): it is what the scan would list
// asking volume by volume.
TEST_F(Volumes, BatchedScanAnswersAsVolumeByVolume) {
    using Fake = testing::FakeContainerEngine;
    // Full length ids, because the listing asks for untruncated ones and each is looked up under
    // the "Id" of the inspect reply; a shortened id would find no match and count as unread.
    const std::string stopped(64, 'a');
    const std::string running(64, 'b');
    const std::string removedMeanwhile(64, 'c');
    // One row of the table. The members after docker have defaults, so a row spells out only how
    // it departs from a scan that succeeds without asking about single volumes and lists podman's
    // pgdata.
    struct Case {
        const char* what;
        std::function<void(const Fake& docker, const Fake& podman)> setup;
        std::vector<std::string> docker;
        std::string failure = {};
        // In the order they ran, as "inspect NAME" or "ps NAME"; a batch that happens to hold a
        // single name looks the same and is counted.
        std::vector<std::string> alone = {};
        std::vector<std::string> podman = {"pgdata"};
    };
    // The row where beta vanished shows how a failure ends the work. The batch fails, alpha
    // answers alone, beta fails alone, and delta and gamma are never asked. Only alpha is then
    // checked for use, and its group filter, holding one name, is logged as "ps alpha".
    const std::vector<Case> cases = {
        {"nothing in the way",
         [](const Fake&, const Fake&) {},
         {"alpha", "beta", "delta", "gamma"}},
        {"a stopped container mounts beta, a running one gamma",
         [&](const Fake& docker, const Fake&) {
             // The listing covers stopped containers, so both count. "elsewhere" is not among the
             // scanned volumes and is ignored.
             docker.container(stopped, {"beta"});
             docker.container(running, {"elsewhere", "gamma"}, true);
         },
         {"alpha", "delta"}},
        {"beta vanished between the listing and the inspect",
         [](const Fake& docker, const Fake&) { docker.vanish("beta"); },
         {},
         "Error: no such volume: beta",
         {"inspect alpha", "inspect beta", "ps alpha"}},
        {"beta vanished and the inspect of many leaves it out",
         [](const Fake& docker, const Fake&) {
             // Here the call succeeds without beta. Asked alone, it does not yield exactly one
             // object, so it is passed over and the scan goes on, unlike in the row above.
             docker.vanish("beta");
             docker.omitMissing();
         },
         {"alpha", "delta", "gamma"},
         "",
         {"inspect beta"}},
        {"a container was removed between its listing and its inspect",
         [&](const Fake& docker, const Fake&) {
             // The vanished container spoils the inspect of both. A second listing tells which is
             // still there, and reading that one again finds gamma in use.
             docker.removedAfterListing(removedMeanwhile);
             docker.container(stopped, {"gamma"});
         },
         {"alpha", "beta", "delta"}},
        {"a reference to beta that the container's mounts do not show",
         [&](const Fake& docker, const Fake&) {
             // The mounts name nothing, so all four volumes go into the group filter, which does
             // find the container. That does not say whose it is, so each volume is asked alone
             // and only beta drops out.
             docker.container(stopped, {});
             docker.unshownReference(stopped, "beta");
         },
         {"alpha", "delta", "gamma"},
         "",
         {"ps alpha", "ps beta", "ps delta", "ps gamma"}},
        {"the containers cannot be listed",
         [](const Fake& docker, const Fake&) { docker.failListings("Error: daemon gone"); },
         {},
         "Error: daemon gone"},
        {"names that fail the name check",
         [](const Fake& docker, const Fake&) {
             // They exist in the engine like the others, so the name check alone keeps them out of
             // the result and out of all later commands.
             for (const char* name : {"-rf", ".hidden", "sp ace"}) {
                 docker.volume(name);
             }
         },
         {"alpha", "beta", "delta", "gamma"}},
        {"podman's container mounts pgdata, docker's one a volume of that name",
         [&](const Fake& docker, const Fake& podman) {
             // Volume names are separate for each engine: docker's container does not touch its
             // own four volumes, and podman's alone takes pgdata off podman's list.
             podman.container(stopped, {"pgdata"});
             docker.container(running, {"pgdata"}, true);
         },
         {"alpha", "beta", "delta", "gamma"},
         "",
         {},
         {}},
    };
    // The docker commands about one volume: "inspect NAME", "ps NAME".
    auto alone = [&] {
        std::vector<std::string> result;
        for (const std::string& call : calls()) {
            const std::vector<std::string> parts = fields(call);
            // Four fixed fields and one name make five; a batch of two names has six and is not
            // counted.
            if (parts.size() == 5 && parts[0] == "docker" && parts[1] == "volume" &&
                parts[2] == "inspect") {
                result.push_back("inspect " + parts[4]);
            }
            // One filter gives seven fields and each further one adds two. The plain container
            // listing has six, so it does not count either.
            if (parts.size() == 7 && parts[0] == "docker" && parts[1] == "ps" &&
                parts[4].starts_with("volume=")) {
                result.push_back("ps " + parts[4].substr(7));
            }
        }
        return result;
    };
    for (std::size_t row = 0; row < cases.size(); ++row) {
        const Case& scenario = cases[row];
        SCOPED_TRACE(scenario.what);
        // A folder for each row keeps volumes, containers and removals of one case out of the
        // next.
        const std::string folder = home_.root() + "/case-" + std::to_string(row);
        const Fake docker(folder + "/docker", "docker");
        const Fake podman(folder + "/podman", "podman");
        podman.identity("host:/var/lib/containers/storage");
        for (const char* name : {"alpha", "beta", "delta", "gamma"}) {
            docker.volume(name);
        }
        podman.volume("pgdata");
        scenario.setup(docker, podman);
        use(docker, podman);
        clearCalls();

        std::vector<LinuxVolumeCleanup::Volume> listed;
        std::string failure;
        try {
            listed = LinuxVolumeCleanup::scan(Engine::docker, runner());
        } catch (const std::exception& error) {
            // The assignment to listed did not happen, so a failed scan is also checked to have
            // listed nothing.
            failure = error.what();
        }
        EXPECT_EQ(names(listed), scenario.docker);
        EXPECT_EQ(failure, scenario.failure);
        // Has to be read before the removals below, whose rechecks inspect and filter volume by
        // volume and would be counted too.
        EXPECT_EQ(alone(), scenario.alone);
        for (const std::string& call : calls()) {
            EXPECT_EQ(call.find("rf"), std::string::npos) << call;
            EXPECT_EQ(call.find("hidden"), std::string::npos) << call;
            EXPECT_EQ(call.find("sp ace"), std::string::npos) << call;
        }
        const auto podmans = LinuxVolumeCleanup::scan(Engine::podman, runner());
        EXPECT_EQ(names(podmans), scenario.podman);
        listed.insert(listed.end(), podmans.begin(), podmans.end());
        // Removal asks about each volume singly, so a row that fails here means the batched scan
        // offered something, or took a fingerprint, that the single questions do not confirm.
        for (const Command& removal :
             LinuxVolumeCleanup::remove(listed, LinuxVolumeCleanup::kConfirmation, runner())) {
            EXPECT_TRUE(removal.succeeded) << removal.id << ": " << removal.message.value_or("");
        }
    }
}

// A scan runs the engine as often for 400 volumes as for 10; names near the
// longest allowed fill several calls of bounded length, none lost between.
TEST_F(Volumes, EngineRunsOfAScanStayConstantAsVolumesGrow) {
    struct Figures {
        std::size_t listed = 0;
        std::size_t runs = 0;
        std::size_t longestCall = 0;
    };
    int round = 0;
    // Scans a fresh docker holding the given number of volumes, the first of them in use, so one
    // fewer is expected to be listed.
    auto scanOf = [&](int volumes, std::size_t nameLength) {
        const std::string folder = home_.root() + "/round-" + std::to_string(round++);
        const testing::FakeContainerEngine docker(folder + "/docker", "docker");
        const testing::FakeContainerEngine podman(folder + "/podman", "podman");
        std::string first;
        for (int i = 0; i < volumes; ++i) {
            // Five digits for each index keep the names distinct and equally long: the first of
            // length 12 is "10000vvvvvvv". The length must be at least 5, or the digits are cut
            // and names coincide.
            std::string name = std::to_string(10000 + i);
            name.resize(nameLength, 'v');
            docker.volume(name);
            first = first.empty() ? name : first;
        }
        docker.container(std::string(64, 'a'), {first});
        docker.container(std::string(64, 'b'), {"elsewhere"}, true);
        use(docker, podman);
        clearCalls();
        Figures figures;
        figures.listed = LinuxVolumeCleanup::scan(Engine::docker, runner()).size();
        figures.runs = calls().size();
        for (const std::string& call : calls()) {
            figures.longestCall = std::max(figures.longestCall, call.size());
        }
        return figures;
    };
    const Figures few = scanOf(10, 12);
    const Figures many = scanOf(400, 12);
    EXPECT_EQ(few.listed, 9u);
    EXPECT_EQ(many.listed, 399u);
    EXPECT_EQ(many.runs, few.runs);
    // The listing, one volume inspect, the identity, the container listing, one container inspect
    // and one group filter. With 12-byte names 400 volumes still fit: 400 * 13 = 5200 for the
    // inspect and 399 * 29 = 11571 for the filters, of a budget of 32768.
    EXPECT_LE(few.runs, 6u);

    // Now the budget splits the calls. A name costs 241 in an inspect, so 135 fit and 400 need
    // three calls; as a filter it costs 257, so 127 fit and the 399 unused ones need four. With
    // the other four commands that makes 11 runs.
    const Figures longNames = scanOf(400, 240);
    EXPECT_EQ(longNames.listed, 399u);
    EXPECT_GT(longNames.runs, few.runs);
    EXPECT_LT(longNames.runs, 20u);
    // The budget covers the names and their filters but not the fixed words of a command, so the
    // limit tested leaves room above 32 KiB.
    EXPECT_LT(longNames.longestCall, 64u * 1024);
}

// The members the scan reads from `volume inspect` and `container inspect`
// of several, as docker and podman print them.
TEST(LinuxVolumeCleanup, ReadsBothEnginesRepliesForMany) {
    const auto docker = LinuxVolumeCleanup::volumeReplies(R"([
    {"CreatedAt": "2024-01-02T03:04:05Z", "Driver": "local", "Labels": null,
     "Mountpoint": "/var/lib/docker/volumes/cache/_data", "Name": "cache", "Options": null,
     "Scope": "local"},
    {"CreatedAt": "2024-01-03T03:04:05Z", "Driver": "local", "Labels": {"app": "db"},
     "Mountpoint": "/var/lib/docker/volumes/pg/_data", "Name": "pg", "Options": null,
     "Scope": "local"}
])");
    ASSERT_TRUE(docker);
    ASSERT_EQ(docker->size(), 2u);
    EXPECT_EQ(docker->at("pg").at("Labels").at("app"), "db");
    const auto podman = LinuxVolumeCleanup::volumeReplies(R"([
     {"Name": "cache", "Driver": "local",
      "Mountpoint": "/home/u/.local/share/containers/storage/volumes/cache/_data",
      "CreatedAt": "2024-01-02T03:04:05.123456789+01:00", "Labels": {}, "Scope": "local",
      "Options": {}, "MountCount": 0, "NeedsCopyUp": true, "NeedsChown": true}
])");
    ASSERT_TRUE(podman);
    // The time is kept as the engine's text, fraction and offset included; it goes into the
    // fingerprint unconverted.
    EXPECT_EQ(podman->at("cache").at("CreatedAt"), "2024-01-02T03:04:05.123456789+01:00");
    // A name given twice answers for neither; an object without a name, for
    // all we know any name's, leaves the reply unread.
    EXPECT_EQ(LinuxVolumeCleanup::volumeReplies(R"([{"Name": "a"}, {"Name": "b"}, {"Name": "a"}])")
                  ->size(),
              1u);
    // An object without a name, a name that is no string, a reply that is no array, one cut short
    // and an empty one. Each leaves the whole reply unread, so the scan asks about those volumes
    // one by one.
    for (const char* unread : {R"([{"Name": "a"}, {"Driver": "local"}])", R"([{"Name": 1}])",
                               R"({"Name": "a"})", "[{\"Name\": ", ""}) {
        EXPECT_EQ(LinuxVolumeCleanup::volumeReplies(unread), std::nullopt) << unread;
    }

    using References = std::map<std::string, std::set<std::string>>;
    // A bind mount has no name and gives its source alone, and the container's own "Name" is not
    // taken for a reference. The idle container is present with an empty set: known to mount
    // nothing, which differs from being left out as unread.
    EXPECT_EQ(LinuxVolumeCleanup::containerReferences(R"([
    {"Id": "3f2a", "Name": "/web", "State": {"Status": "exited"},
     "Mounts": [
        {"Type": "volume", "Name": "pg", "Source": "/var/lib/docker/volumes/pg/_data",
         "Destination": "/var/lib/postgresql/data", "Driver": "local", "Mode": "z", "RW": true,
         "Propagation": ""},
        {"Type": "bind", "Source": "/home/u/src", "Destination": "/src", "Mode": "",
         "RW": true, "Propagation": "rprivate"}]},
    {"Id": "9b1c", "Name": "/idle", "Mounts": []}
])"),
              (References{{"3f2a", {"/home/u/src", "/var/lib/docker/volumes/pg/_data", "pg"}},
                          {"9b1c", {}}}));
    EXPECT_EQ(
        LinuxVolumeCleanup::containerReferences(R"([
    {"Id": "77aa", "Name": "web", "State": {"Status": "exited"},
     "Mounts": [
        {"Type": "volume", "Name": "cache",
         "Source": "/home/u/.local/share/containers/storage/volumes/cache/_data",
         "Destination": "/data", "Driver": "local", "Mode": "",
         "Options": ["nosuid", "nodev", "rbind"], "RW": true, "Propagation": "rprivate"}]}
])"),
        (References{
            {"77aa", {"/home/u/.local/share/containers/storage/volumes/cache/_data", "cache"}}}));
    // Mounts that cannot be read are not taken for none.
    EXPECT_EQ(LinuxVolumeCleanup::containerReferences(
                  R"([{"Id": "a", "Mounts": null}, {"Id": "b", "Mounts": ["pg"]}, {"Id": "c"},
                      {"Id": "d", "Mounts": []}, {"Id": "d", "Mounts": []}, 7])"),
              References{});
    // A reply that is no array gives no map at all, while the array above gives an empty one; the
    // scan treats the containers as unread in both cases and does not take their volumes for
    // unused.
    EXPECT_EQ(LinuxVolumeCleanup::containerReferences("{}"), std::nullopt);
}

TEST(LinuxVolumeCleanup, EngineNames) {
    EXPECT_EQ(toString(Engine::docker), "docker");
    EXPECT_EQ(toString(Engine::podman), "podman");
    EXPECT_EQ(volumeEngineFromString("podman"), Engine::podman);
    // Names are matched with their case; anything but the two exact words gives no engine.
    EXPECT_EQ(volumeEngineFromString("Docker"), std::nullopt);
    // Guards an engine added later: toString gives "podman" for whatever is not docker, so a third
    // entry without its own name would come back as podman and fail here.
    for (Engine engine : LinuxVolumeCleanup::allEngines) {
        EXPECT_EQ(volumeEngineFromString(toString(engine)), engine);
    }
}

}  // namespace
}  // namespace quorvel
