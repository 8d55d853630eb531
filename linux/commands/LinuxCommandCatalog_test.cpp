/*
 * Checks the command catalog as a whole: the Docker and Podman tables, the test that tells command
 * ids from others, the size parser, and the scans that turn tool output into rows. Scripts written
 * by the fixture play the tools, and a scan runs them through system_; the tests then compare ids
 * for order, sizes by id, and the recorded calls for exact arguments. Table ids are checked
 * against both the scanned rows and isCommand, so the three can't drift apart. The last test runs
 * all families together and needs them to overlap in time.
 */
#include "linux/commands/LinuxCommandCatalog.hpp"

#include <gtest/gtest.h>

#include <set>

#include "linux/commands/CommandCatalogFixture_test.hpp"
#include "linux/commands/CommandRows.hpp"

namespace quorvel {
namespace {

using testing::CommandFixture;
using testing::findRow;
using testing::ids;
using testing::makeFolders;
using testing::writeFile;

// Fixes both the display order and the defaults: docker.build is the one container row that starts
// selected. The local vector named ids hides the helper of that name within this test.
TEST(LinuxCommandCatalog, ContainerRowsInOrder) {
    std::vector<std::string> ids;
    for (const auto* table : {&LinuxCommandCatalog::docker(), &LinuxCommandCatalog::podman()}) {
        for (const LinuxCommandCatalog::Definition& definition : *table) {
            ids.push_back(definition.id);
            EXPECT_EQ(definition.defaultSelected, definition.id == "docker.build") << definition.id;
        }
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"docker.build", "docker.dangling", "docker.images",
                                             "docker.containers", "docker.volumes", "podman.images",
                                             "podman.containers", "podman.volumes"}));
}

// Fixed ids must match in full, so a changed case, a trailing space or an added ".x" is refused.
// Snap and Flatpak ids are recognised by prefix including its last dot: "snap.disabled." passes
// with nothing after it, "snap.disabled" doesn't. Status rows are not commands.
TEST(LinuxCommandCatalog, TellsCommandRowsApart) {
    for (const char* id :
         {"docker.build", "docker.dangling", "docker.images", "docker.containers", "docker.volumes",
          "podman.images", "podman.containers", "podman.volumes", "apt.downloads", "brew.cleanup",
          "snap.disabled.core22.1380", "snap.disabled.",
          "flatpak.unused.user.runtime/org.gnome.Platform/x86_64/44", "flatpak.unused."}) {
        EXPECT_TRUE(LinuxCommandCatalog::isCommand(id)) << id;
    }
    for (const char* id :
         {"docker.status", "podman.status", "brew.status", "snap.status", "flatpak.status",
          "Docker.build", "docker.build ", "docker", "podman.build", "apt.downloads.x",
          "brew.downloads", "brew.service-logs", "snap.disabled", "flatpak.unused", "node.npm",
          "model.docker.build", ""}) {
        EXPECT_FALSE(LinuxCommandCatalog::isCommand(id)) << id;
    }
}

// Units are decimal, so 1.2GB is 1,200,000,000 bytes, and a result is whole bytes: 1.0005kB is
// 1000.5 and becomes 1000. The first amount in a text counts, as in "7 GB of 9GB", and spaces or
// tabs may stand before the unit. kB and KB are both accepted, but "mb", "GiB" and a bare number
// are not. A value beyond int64 gives no result instead of wrapping.
TEST(LinuxCommandCatalog, ParsesDecimalSizeTexts) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"1.2GB (50%)", 1'200'000'000},
        {"512 kB", 512'000},
        {"512KB", 512'000},
        {"0B", 0},
        {"10 B", 10},
        {"1.0005kB", 1000},
        {"3.5MB", 3'500'000},
        {"2TB", 2'000'000'000'000},
        {"reclaimable: 7\t GB of 9GB", 7'000'000'000},
        {"1.5GB (100%)", 1'500'000'000},
        {"2.5GiB", std::nullopt},
        {"3 mb", std::nullopt},
        {"12", std::nullopt},
        {"GB 5", std::nullopt},
        {"", std::nullopt},
        {"99999999999TB", std::nullopt},  // beyond the int64 range
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(command_rows::parseSize(text), bytes) << text;
    }
}

// Returns a table's ids in order and, on the way, checks that isCommand knows each. It uses EXPECT
// because an ASSERT can't be used in a function that returns a value.
std::vector<std::string> tableIDs(const std::vector<LinuxCommandCatalog::Definition>& table) {
    std::vector<std::string> result;
    for (const auto& definition : table) {
        result.push_back(definition.id);
        EXPECT_TRUE(LinuxCommandCatalog::isCommand(definition.id)) << definition.id;
    }
    return result;
}

class ContainerScan : public CommandFixture {
protected:
    // A docker whose `system df` prints usage (or fails with dfFails) and whose
    // dangling-image listing prints images (or fails with imagesFail).
    void docker(const std::string& usage, const std::string& images = "", bool dfFails = false,
                bool imagesFail = false) {
        // The output goes through files that the script prints with cat, so tabs, blank lines and
        // quotes in the test data reach the scan unchanged by the shell.
        writeFile(home_.root() + "/usage", usage);
        writeFile(home_.root() + "/images", images);
        // The first argument picks the answer: "system" for the usage table, "image" for the
        // dangling listing. Any other subcommand matches no branch and exits with 0 and no output.
        tool("docker",
             "case $1 in\n"
             "  system) " +
                 std::string(dfFails ? "echo 'Cannot connect to the Docker daemon at "
                                       "unix:///var/run/docker.sock.' >&2; exit 1"
                                     : "cat '" + home_.root() + "/usage'") +
                 " ;;\n"
                 "  image) " +
                 std::string(imagesFail ? "echo 'listing failed' >&2; exit 1"
                                        : "cat '" + home_.root() + "/images'") +
                 " ;;\n"
                 "esac\n");
    }
    // Prints the same text whatever the arguments are, so tests check the arguments through
    // calls().
    void podman(const std::string& json) {
        writeFile(home_.root() + "/podman-df", json);
        tool("podman", "cat '" + home_.root() + "/podman-df'");
    }
    std::vector<FileScanSnapshot> scanDocker(const LinuxCommandCatalog::Selection& selection = {}) {
        return LinuxCommandCatalog::scanDocker(selection, system_);
    }
    // Keyed by id, so the map loses the row order and would merge duplicate ids; tests compare
    // ids(rows) separately for that.
    std::map<std::string, std::int64_t> sizes(const std::vector<FileScanSnapshot>& rows) {
        std::map<std::string, std::int64_t> result;
        for (const auto& row : rows) {
            result[row.id()] = row.sizeBytes();
        }
        return result;
    }
};

TEST_F(ContainerScan, DockerRowsCarryTheReclaimableSizesByType) {
    // Types must match exactly and be followed by a tab. The line without a tab, the one with an
    // empty type and the lower-case "build cache" are ignored; were the last accepted, it would
    // replace 1.5GB with 7GB. The dangling sizes are added up, 100MB + 250MB = 350MB, skipping the
    // blank and the unreadable line.
    docker(
        "Images\t4.2GB (80%)\n"
        "Containers\t12.5MB (3%)\n"
        "Build Cache\t1.5GB (100%)\n"
        "no tab here 5GB\n"
        "Images\t2GB (40%)\n"
        "\tLocal Volumes 9GB\n"
        "build cache\t7GB\n",
        "100MB\n\n250MB\nunknown\n");
    const auto rows = scanDocker();
    // The rows, the executor and isCommand all read the one table.
    EXPECT_EQ(ids(rows), tableIDs(LinuxCommandCatalog::docker()));
    EXPECT_EQ(ids(rows),
              (std::vector<std::string>{"docker.build", "docker.dangling", "docker.images",
                                        "docker.containers", "docker.volumes"}));
    EXPECT_EQ(sizes(rows), (std::map<std::string, std::int64_t>{
                               {"docker.build", 1'500'000'000},
                               {"docker.dangling", 350'000'000},
                               {"docker.images", 2'000'000'000},  // the later line wins
                               {"docker.containers", 12'500'000},
                               {"docker.volumes", 0},  // no usable Local Volumes line
                           }));
    // These rows carry neither patterns nor paths, as their sizes come from the tool's report and
    // not from files found on disk.
    for (const auto& row : rows) {
        EXPECT_EQ(row.rule().tool, "Docker");
        EXPECT_TRUE(row.rule().isActionable);
        EXPECT_TRUE(row.rule().patterns.empty());
        EXPECT_TRUE(row.paths().empty());
        EXPECT_TRUE(LinuxCommandCatalog::isCommand(row.id())) << row.id();
    }
    EXPECT_EQ(findRow(rows, "docker.images")->rule().name, "Unused Images");
    // The usage query comes first and the image listing second. The tab inside the format is a
    // real tab character, the same one that separates the fields of the answer.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "docker|system|df|--format|{{.Type}}\t{{.Reclaimable}}",
                           "docker|image|ls|--filter|dangling=true|--format|{{.Size}}",
                       }));
}

// A failing usage query replaces all five rows with the status row. The selection names that row
// on purpose: it must stay unselected, since it can't be acted on.
TEST_F(ContainerScan, StoppedDaemonGivesOnlyTheStatusRow) {
    docker("", "", /*dfFails=*/true);
    const auto rows = scanDocker({{"docker.status", true}});
    ASSERT_EQ(ids(rows), std::vector<std::string>{"docker.status"});
    const FileScanSnapshot& status = rows.front();
    EXPECT_EQ(status.rule().tool, "Docker");
    EXPECT_EQ(status.rule().name, "Daemon Status");
    EXPECT_EQ(status.rule().summary,
              "Docker is installed but unavailable: Cannot connect to the Docker daemon at "
              "unix:///var/run/docker.sock.");
    EXPECT_FALSE(status.rule().isActionable);
    EXPECT_FALSE(status.isSelected());
    EXPECT_EQ(status.sizeBytes(), 0);
    EXPECT_FALSE(LinuxCommandCatalog::isCommand(status.id()));
}

// Only the usage query decides whether Docker counts as available. A failing image listing costs
// the dangling size alone; the other rows keep theirs and no status row appears.
TEST_F(ContainerScan, FailedImageListingLeavesDanglingAtZero) {
    docker("Images\t1GB\n", "", false, /*imagesFail=*/true);
    const auto rows = scanDocker();
    EXPECT_EQ(rows.size(), 5u);
    EXPECT_EQ(findRow(rows, "docker.dangling")->sizeBytes(), 0);
    EXPECT_EQ(findRow(rows, "docker.images")->sizeBytes(), 1'000'000'000);
}

// A selection entry, true or false, wins for its own row, and a row without an entry keeps the
// table's default. That is why docker.build is still selected in the last case, where only other
// ids are named, and goes away only when set to false.
TEST_F(ContainerScan, SelectionFallsBackToTheTableDefault) {
    docker("Images\t1GB\n");
    podman("[]");
    auto selected = [&](const LinuxCommandCatalog::Selection& selection) {
        std::set<std::string> result;
        for (const auto& row : LinuxCommandCatalog::scan(selection, system_)) {
            if (row.isSelected()) {
                result.insert(row.id());
            }
        }
        return result;
    };
    EXPECT_EQ(selected({}), std::set<std::string>{"docker.build"});
    EXPECT_EQ(selected({{"docker.build", false}}), std::set<std::string>{});
    EXPECT_EQ(selected({{"docker.images", true}, {"podman.volumes", true}}),
              (std::set<std::string>{"docker.build", "docker.images", "podman.volumes"}));
}

TEST_F(ContainerScan, PodmanSizesComeFromTheJsonReport) {
    // Only numbers count as RawReclaimable: the string "12345" leaves Containers at 0, while
    // 4096.0 is taken as 4096. Entries whose Type is missing or not a string are passed over
    // without spoiling the others.
    podman(R"([
        {"Type": "Images", "RawReclaimable": 2500000000, "Reclaimable": "2.5GB"},
        {"Type": "Containers", "RawReclaimable": "12345"},
        {"Type": "Local Volumes", "RawReclaimable": 4096.0},
        {"Type": 7, "RawReclaimable": 1},
        {"RawReclaimable": 99}
    ])");
    auto rows = LinuxCommandCatalog::scanPodman({}, system_);
    EXPECT_EQ(ids(rows), tableIDs(LinuxCommandCatalog::podman()));
    EXPECT_EQ(ids(rows),
              (std::vector<std::string>{"podman.images", "podman.containers", "podman.volumes"}));
    EXPECT_EQ(sizes(rows), (std::map<std::string, std::int64_t>{{"podman.images", 2'500'000'000},
                                                                {"podman.containers", 0},
                                                                {"podman.volumes", 4096}}));
    EXPECT_EQ(calls(), std::vector<std::string>{"podman|system|df|--format|json"});

    // Output that isn't an array of objects is dropped as a whole. In the third text the valid
    // Images entry of 5 bytes is lost too, because of the 3 beside it. The command succeeded, so
    // the three rows stay, at 0 bytes, and no status row is shown.
    for (const char* notTheReport : {"Error: not json at all", "{\"Type\": \"Images\"}",
                                     "[{\"Type\": \"Images\", \"RawReclaimable\": 5}, 3]"}) {
        podman(notTheReport);
        rows = LinuxCommandCatalog::scanPodman({}, system_);
        EXPECT_EQ(rows.size(), 3u) << notTheReport;
        for (const auto& row : rows) {
            EXPECT_EQ(row.sizeBytes(), 0) << notTheReport;
            EXPECT_EQ(row.rule().tool, "Podman");
        }
    }

    // Here the exit code is non-zero, and that, not the content, is what switches to
    // podman.status.
    tool("podman", "echo 'Error: cannot open storage' >&2; exit 125");
    rows = LinuxCommandCatalog::scanPodman({}, system_);
    ASSERT_EQ(ids(rows), std::vector<std::string>{"podman.status"});
    EXPECT_EQ(rows.front().rule().name, "Storage Status");
    EXPECT_EQ(rows.front().rule().summary,
              "Podman is installed but unavailable: Error: cannot open storage");
}

TEST_F(ContainerScan, NothingInstalledGivesNoRows) {
    // Points the APT cache at a folder that doesn't exist, so that this family has nothing to show
    // either.
    system_.aptArchives = home_.root() + "/missing";
    EXPECT_TRUE(LinuxCommandCatalog::scan({}, system_).empty());
}

// The five tools meet before any of them answers, which only happens when
// the families are asked at the same time; the rows still come in family order.
TEST_F(ContainerScan, FamiliesAreAskedConcurrentlyAndListedInFixedOrder) {
    const std::string meeting = home_.root() + "/meeting";
    makeFolders(meeting);
    // Each script leaves a file named after itself, then polls until five files are there. After
    // 300 waits of 0.1 seconds, about 30 seconds, it gives up with an error. Were the families
    // asked one after another, the first would time out and its status row would break the
    // expected list. The 5 must equal the number of scripts that begin with this text.
    const std::string wait = "touch '" + meeting +
                             "/'\"$(basename \"$0\")\"\n"
                             "i=0\n"
                             "while [ $(ls '" +
                             meeting +
                             "' | wc -l) -lt 5 ]; do\n"
                             "  i=$((i+1)); [ $i -gt 300 ] && { echo 'nobody came' >&2; exit 1; }\n"
                             "  sleep 0.1\n"
                             "done\n";
    // Docker is run twice, but its second call finds all five files already there and passes at
    // once. That call prints nothing, which leaves the dangling row at 0 bytes.
    tool("docker", wait + "case $1 in system) printf 'Images\\t1GB\\n' ;; esac");
    tool("podman", wait + "echo '[]'");
    tool("brew", wait + "echo 'This operation would free approximately 3MB of disk space.'");
    tool("snap", wait + "echo 'core20 1 1974 latest/stable canonical base,disabled'");
    tool("lister", wait + "printf 'user\\truntime/org.test.Platform/x86_64/1\\t4096\\n'");
    // flatpak and apt-get stay out of the meeting: they only have to exist for their families to
    // be listed, and waiting for them would stall the others.
    tool("flatpak", "exit 0");
    system_.flatpakHelperOverride = tools_ + "/lister";
    makeFolders(system_.aptArchives);
    tool("apt-get", "exit 0");

    const auto rows = LinuxCommandCatalog::scan({}, system_);
    EXPECT_EQ(ids(rows),
              (std::vector<std::string>{"docker.build", "docker.dangling", "docker.images",
                                        "docker.containers", "docker.volumes", "podman.images",
                                        "podman.containers", "podman.volumes", "apt.downloads",
                                        "brew.cleanup", "snap.disabled.core20.1974",
                                        "flatpak.unused.user.runtime/org.test.Platform/x86_64/1"}));
    EXPECT_EQ(findRow(rows, "brew.cleanup")->sizeBytes(), 3'000'000);
    // Each family's tool is in the list the icon generator draws from.
    std::vector<std::string> tools;
    // Collapses neighbouring rows of the same tool into one name. A family whose rows were split
    // up would appear twice, so the comparison checks that families stay together and that kTools
    // has the same order as the scan.
    for (const auto& row : rows) {
        if (tools.empty() || tools.back() != row.rule().tool) {
            tools.push_back(row.rule().tool);
        }
    }
    EXPECT_EQ(tools, std::vector<std::string>(LinuxCommandCatalog::kTools.begin(),
                                              LinuxCommandCatalog::kTools.end()));
}

}  // namespace
}  // namespace quorvel
