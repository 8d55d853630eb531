/*
 * Feeds hand-built scan rows to the catalog's clean-up and compares the returned records, message
 * texts included, with expected ones. The tools are small shell scripts, and calls() gives the log
 * of what was started, with its arguments and order. Within a test the order of statements
 * matters: rewriting or removing a tool between two executions changes what the next one meets,
 * and clearCalls starts the log afresh. The privileged tests put a scripted pkexec in front of the
 * script. Those that need the script accepted are skipped without root, because its owner must be
 * root.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "linux/commands/CommandCatalogFixture_test.hpp"
#include "linux/commands/LinuxCommandCatalogExecution.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::CommandFixture;
using testing::makeFolders;
using testing::runningAsRoot;
using testing::writeFile;
using Command = CleanupRecord::Command;

// Builds a row as a scan would have promised it, with size as the promised amount. The defaults
// describe a selected, actionable row without patterns; tests pass patterns to get a row that the
// clean-up must refuse.
FileScanSnapshot commandRow(const std::string& id, const std::string& tool, std::int64_t size,
                            bool selected = true, bool actionable = true,
                            std::vector<std::string> patterns = {}) {
    return FileScanSnapshot(
        FileScanRule(id, tool, "Title of " + id, "", std::move(patterns), false, actionable), {},
        size, selected);
}

// Derives the expected record from the row, so a test states only the message. A negative size
// counts as 0, as in the real records: -7 becomes 0.
Command failed(const FileScanSnapshot& row, const std::string& message) {
    return {row.id(), row.rule().name, std::max<std::int64_t>(row.sizeBytes(), 0), false, message};
}
// Leaving the message out means no message at all, which differs from an empty text:
// succeeded(lxd, "") expects a message that is present and empty.
Command succeeded(const FileScanSnapshot& row, std::optional<std::string> message = {}) {
    return {row.id(), row.rule().name, std::max<std::int64_t>(row.sizeBytes(), 0), true, message};
}

// Expected for a privileged row that fails its own checks and is therefore left out of the pkexec
// call.
const std::string kChanged =
    "This privileged action changed or is no longer available. Rescan before cleaning.";
// Expected for a row that passed its own checks when the script or pkexec cannot be used.
const std::string kUnavailable =
    "The installed privileged cleaning helper or PolicyKit is unavailable.";
// Expected when pkexec ended with status 0 but printed no acceptable line for a row that was sent.
const std::string kNoResult = "Privileged cleanup did not return a result for this item.";
// One message for several causes: the runtime is no longer listed, its size differs, the lister
// failed, or flatpak itself is gone.
const std::string kFlatpakChanged =
    "Flatpak runtime is no longer unused or its installed size changed. Rescan before removing "
    "it.";

class Execution : public CommandFixture {
protected:
    // Passes the fixture's system_, so the tool paths that a test sets up or removes are the ones
    // the clean-up looks at.
    std::vector<Command> execute(const std::vector<FileScanSnapshot>& rows) {
        return LinuxCommandCatalog::executeDetailed(rows, system_);
    }
};

// Both tools exist here, so an empty call log means that they were not started, not that they
// could not be found.
TEST_F(Execution, NothingSelectedRunsNothing) {
    tool("docker", "exit 0");
    tool("brew", "exit 0");
    EXPECT_TRUE(execute({}).empty());
    EXPECT_TRUE(execute({commandRow("docker.images", "Docker", 5, /*selected=*/false),
                         commandRow("brew.cleanup", "Homebrew", 5, false),
                         commandRow("apt.downloads", "Ubuntu Packages", 5, false)})
                    .empty());
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

// Mixes accepted and refused rows to show that neither a refusal nor a failing command stops the
// rows after it.
TEST_F(Execution, ContainerPrunesRunTheirDefinitionOnly) {
    tool("docker", "exit 0");
    // The error text goes to stderr, which is where the record's message must take it from.
    tool("podman", "echo 'Error: layer in use' >&2; exit 2");
    const auto images = commandRow("docker.images", "Docker", 2'000);
    const auto build = commandRow("docker.build", "Docker", -7);
    const auto volumes = commandRow("docker.volumes", "Docker", 9'000);
    const auto podmanVolumes = commandRow("podman.volumes", "Podman", 9'000);
    // This row and the next two each break one rule: an id that is no container action, a tool
    // name that does not fit the id, and patterns on a row that must have none.
    const auto notCommand = commandRow("node.npm", "Node", 100);
    const auto wrongTool = commandRow("docker.containers", "Podman", 100);
    const auto withPatterns = commandRow("docker.dangling", "Docker", 100, true, true, {"~/x"});
    const auto podmanContainers = commandRow("podman.containers", "Podman", 300);
    const auto records = execute({images, build, volumes, podmanVolumes, notCommand, wrongTool,
                                  withPatterns, podmanContainers});
    const std::string refused = "Skipped unknown or Danger container action: ";
    // Eight rows give eight records in row order, though only three of them start a command.
    EXPECT_EQ(records,
              (std::vector<Command>{
                  succeeded(images),
                  succeeded(build),  // a negative estimate is stored as 0
                  failed(volumes, refused + "docker.volumes"),
                  failed(podmanVolumes, refused + "podman.volumes"),
                  failed(notCommand, refused + "node.npm"),
                  failed(wrongTool, refused + "docker.containers"),
                  failed(withPatterns, refused + "docker.dangling"),
                  failed(podmanContainers, "Podman Stopped Containers: Error: layer in use"),
              }));
    // Checked against a literal as well, because succeeded() applies the same lower limit of 0 and
    // the comparison above leans on it.
    EXPECT_EQ(records[1].estimatedBytes, 0);
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"docker|image|prune|-af", "docker|builder|prune|-af",
                                        "podman|container|prune|-f"}));

    // The row was accepted a moment ago; removing the file shows that the executable is looked up
    // again at cleaning time.
    std::filesystem::remove(tools_ + "/docker");
    EXPECT_EQ(execute({images}), std::vector<Command>{failed(
                                     images, "Docker executable disappeared before cleaning.")});
}

TEST_F(Execution, HomebrewCleanupReportsTheAmountItFreed) {
    const auto brew = commandRow("brew.cleanup", "Homebrew", 41'000'000);
    // Two lines carry a size. The message must quote the 41.5MB of the summary line, not the 1.2MB
    // of the single file.
    tool("brew",
         "echo 'Removing: /home/linuxbrew/.cache/Homebrew/wget.tar.gz... (1.2MB)'\n"
         "echo '==> This operation has freed approximately 41.5MB of disk space.'");
    // The reported amount goes only into the message; the record keeps the scan's estimate of
    // 41,000,000 bytes. A no-break space joins number and unit.
    EXPECT_EQ(execute({brew}),
              std::vector<Command>{
                  succeeded(brew, "Homebrew reported approximately 41.5\u00A0MB reclaimed.")});
    EXPECT_EQ(calls(), std::vector<std::string>{"brew|cleanup|--prune=all"});

    // Without a summary line the row still succeeds, but has no message.
    tool("brew", "echo 'Nothing to clean'");
    EXPECT_EQ(execute({brew}), std::vector<Command>{succeeded(brew)});

    tool("brew", "echo 'Error: another brew is running' >&2; exit 1");
    EXPECT_EQ(execute({brew}), std::vector<Command>{failed(
                                   brew, "Linuxbrew cleanup: Error: another brew is running")});

    // The brew script still exists for these two rows, so the empty log at the end shows that they
    // are refused before anything starts.
    const std::string unavailable = "Linuxbrew cleanup is unavailable or changed before cleaning.";
    const auto otherTool = commandRow("brew.cleanup", "Linuxbrew", 5);
    const auto withPatterns = commandRow("brew.cleanup", "Homebrew", 5, true, true, {"~/x"});
    clearCalls();
    EXPECT_EQ(
        execute({otherTool, withPatterns}),
        (std::vector<Command>{failed(otherTool, unavailable), failed(withPatterns, unavailable)}));
    // The same row that ran before now gets the refusal text, since a missing brew and a changed
    // row share one message.
    std::filesystem::remove(tools_ + "/brew");
    EXPECT_EQ(execute({brew}), std::vector<Command>{failed(brew, unavailable)});
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

TEST_F(Execution, FlatpakRuntimeIsRemovedOnlyWhileListedWithTheSameSize) {
    // The lister prints one runtime per line: installation, ref and installed bytes, separated by
    // tabs.
    writeFile(home_.root() + "/unused",
              "user\truntime/org.gnome.Platform/x86_64/45\t734003200\n"
              "default\truntime/org.kde.Platform/x86_64/6.6\t1000\n");
    system_.flatpakHelperOverride = tool("lister", "cat '" + home_.root() + "/unused'");
    tool("flatpak", "exit 0");
    const auto gnome = commandRow("flatpak.unused.user.runtime/org.gnome.Platform/x86_64/45",
                                  "Flatpak", 734003200);
    const auto kde =
        commandRow("flatpak.unused.default.runtime/org.kde.Platform/x86_64/6.6", "Flatpak", 1000);
    // Promises 1001 bytes where the lister says 1000; a difference of one byte is enough to refuse
    // the removal.
    const auto grown =
        commandRow("flatpak.unused.default.runtime/org.kde.Platform/x86_64/6.6", "Flatpak", 1001);
    const auto gone =
        commandRow("flatpak.unused.user.runtime/org.gone.Platform/x86_64/1", "Flatpak", 10);
    const auto zero =
        commandRow("flatpak.unused.default.runtime/org.kde.Platform/x86_64/6.6", "Flatpak", 0);
    EXPECT_EQ(
        execute({gnome, kde, grown, gone, zero}),
        (std::vector<Command>{succeeded(gnome), succeeded(kde), failed(grown, kFlatpakChanged),
                              failed(gone, kFlatpakChanged), failed(zero, kFlatpakChanged)}));
    // The list is read anew before each removal instead of once for all rows. The last two lister
    // calls belong to the grown and the gone row, which only a listing can judge; the row of size
    // 0 is refused without one. The installation "user" becomes --user, while another name is
    // passed as --installation=name.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "lister",
                           "flatpak|uninstall|--user|--noninteractive|--assumeyes|--no-related|"
                           "runtime/org.gnome.Platform/x86_64/45",
                           "lister",
                           "flatpak|uninstall|--installation=default|--noninteractive|--assumeyes|"
                           "--no-related|runtime/org.kde.Platform/x86_64/6.6",
                           "lister",
                           "lister",
                       }));

    // A failing removal puts "Flatpak", the ref and a colon before the tool's own error text.
    tool("flatpak", "echo 'error: runtime/org.kde.Platform/x86_64/6.6 is needed' >&2; exit 1");
    EXPECT_EQ(execute({kde}),
              std::vector<Command>{failed(kde,
                                          "Flatpak runtime/org.kde.Platform/x86_64/6.6: error: "
                                          "runtime/org.kde.Platform/x86_64/6.6 is needed")});

    // A lister that fails counts as one that does not list the runtime, so flatpak must not be
    // started.
    tool("lister", "exit 1");
    clearCalls();
    EXPECT_EQ(execute({kde}), std::vector<Command>{failed(kde, kFlatpakChanged)});
    EXPECT_EQ(calls(), std::vector<std::string>{"lister"});

    // With flatpak gone the row is refused before the lister is even asked, hence the empty log.
    std::filesystem::remove(tools_ + "/flatpak");
    clearCalls();
    EXPECT_EQ(execute({kde}), std::vector<Command>{failed(kde, kFlatpakChanged)});
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

// --- The privileged batch ------------------------------------------------

class PrivilegedBatch : public Execution {
protected:
    // Both tools must exist for APT and Snap rows to be accepted. The client only looks for them;
    // it starts neither, as the expected call logs show.
    void SetUp() override {
        tool("apt-get", "exit 0");
        tool("snap", "exit 0");
    }
    // A pkexec that answers with the reply file and exits with status.
    void pkexecAnswers(const std::string& reply, int status = 0) {
        // The reply travels through a file and cat, so tabs, colons and line ends reach the client
        // unchanged by shell quoting.
        writeFile(home_.root() + "/reply", reply);
        // The stderr line is written for every status: it must be ignored at 0 and become part of
        // the message otherwise.
        tool("pkexec", "cat '" + home_.root() +
                           "/reply'\n"
                           "echo 'pkexec: some diagnostics' >&2\n"
                           "exit " +
                           std::to_string(status));
    }
    // Builds the expected log line of one pkexec call: the script's full path first, then the row
    // arguments, joined with bars.
    std::string pkexecCall(const std::vector<std::string>& arguments) const {
        std::string line = "pkexec|" + system_.installFolder + "/privileged-clean.sh";
        for (const auto& argument : arguments) {
            line += "|" + argument;
        }
        return line;
    }

    // Three rows that pass every check of the client; their sizes are above 0 because a privileged
    // row of size 0 is refused.
    const FileScanSnapshot apt = commandRow("apt.downloads", "Ubuntu Packages", 4096);
    const FileScanSnapshot core = commandRow("snap.disabled.core20.1974", "Snap", 1048576);
    const FileScanSnapshot lxd = commandRow("snap.disabled.lxd.24322", "Snap", 7);
};

// Needs no root: these rows fail their own checks, which come before the question whether the
// script can be used, so the message is the same either way.
TEST_F(PrivilegedBatch, RefusedRowsNeverReachPkexec) {
    pkexecAnswers("");
    installPrivilegedScript();
    // Each of these rows breaks one rule: size 0, a wrong tool name, a letter in the revision, a
    // capital or a dot in the snap name, a missing revision, or patterns.
    const auto emptyApt = commandRow("apt.downloads", "Ubuntu Packages", 0);
    const auto aptTool = commandRow("apt.downloads", "APT", 10);
    const auto letters = commandRow("snap.disabled.core20.19x4", "Snap", 10);
    const auto upper = commandRow("snap.disabled.Core20.1974", "Snap", 10);
    const auto dotted = commandRow("snap.disabled.core.20.1974", "Snap", 10);
    const auto noRevision = commandRow("snap.disabled.core20", "Snap", 10);
    const auto emptySnap = commandRow("snap.disabled.core20.1974", "Snap", 0);
    const auto snapTool = commandRow("snap.disabled.core20.1974", "Flatpak", 10);
    const auto patterns = commandRow("snap.disabled.core20.1974", "Snap", 10, true, true, {"~"});
    // One call per row: rows sharing an id share the batch's last verdict.
    for (const auto& row :
         {emptyApt, aptTool, letters, upper, dotted, noRevision, emptySnap, snapTool, patterns}) {
        EXPECT_EQ(execute({row}), std::vector<Command>{failed(row, kChanged)}) << row.id();
    }

    // The two rows are valid in themselves; without apt-get and snap they are refused like changed
    // ones.
    std::filesystem::remove(tools_ + "/apt-get");
    std::filesystem::remove(tools_ + "/snap");
    EXPECT_EQ(execute({apt, core}),
              (std::vector<Command>{failed(apt, kChanged), failed(core, kChanged)}));
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

TEST_F(PrivilegedBatch, OneAuthorizationForAllAcceptedRows) {
    if (!runningAsRoot()) {
        GTEST_SKIP() << "a trusted privileged script must be owned by root; run as root";
    }
    installPrivilegedScript();
    // Three outcomes in one reply: success with a text, failure with a text, and success with an
    // empty text after the last tab.
    pkexecAnswers(
        "RESULT\tapt.downloads\tOK\tAPT download cache emptied.\n"
        "RESULT\tsnap.disabled.core20.1974\tFAILED\tsnap remove failed: busy\n"
        "RESULT\tsnap.disabled.lxd.24322\tOK\t\n");
    const auto docker = commandRow("docker.images", "Docker", 5);
    tool("docker", "exit 0");
    const auto bad = commandRow("snap.disabled.BAD.1", "Snap", 5);
    // The Docker row stands first here but runs last, so records in row order cannot simply be in
    // the order of execution.
    const auto records = execute({docker, apt, bad, core, lxd});
    EXPECT_EQ(records, (std::vector<Command>{
                           succeeded(docker), succeeded(apt, "APT download cache emptied."),
                           failed(bad, kChanged), failed(core, "snap remove failed: busy"),
                           succeeded(lxd, ""),  // an empty message stays an empty text
                       }));
    // The batch runs first, the refused row is not sent, APT goes bare.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           pkexecCall({"apt.downloads", "snap.disabled.core20.1974:1048576",
                                       "snap.disabled.lxd.24322:7"}),
                           "docker|image|prune|-af"}));
}

TEST_F(PrivilegedBatch, OnlyExactResultLinesCount) {
    if (!runningAsRoot()) {
        GTEST_SKIP() << "a trusted privileged script must be owned by root; run as root";
    }
    installPrivilegedScript();
    const auto refused = commandRow("snap.disabled.core20.19x4", "Snap", 5);
    // Apart from the first APT result, each line must be ignored: it is no result, repeats a row,
    // names a refused or foreign row, has a wrong keyword or status, adds the size to the id, or
    // has three or five fields instead of four. The three lines for core20.1974 therefore leave
    // that row without a result.
    pkexecAnswers(
        "progress: working\n"
        "RESULT\tapt.downloads\tFAILED\tE: Could not get lock\r\n"
        "RESULT\tapt.downloads\tOK\tlater line\n"
        "RESULT\tsnap.disabled.core20.19x4\tOK\tforged\n"
        "RESULT\tsnap.disabled.core20.1974\tok\tlower case\n"
        "RESULT\tsnap.disabled.core20.1974:1048576\tOK\twith size\n"
        "RESULT\tsnap.disabled.core20.1974\tOK\tmessage\twith tab\n"
        "RESULT\tsnap.disabled.lxd.24322\tOK\n"
        "result\tsnap.disabled.lxd.24322\tOK\tx\n"
        "RESULT\tdocker.images\tOK\tnot privileged\n");
    EXPECT_EQ(execute({apt, refused, core, lxd}),
              (std::vector<Command>{
                  failed(apt, "E: Could not get lock\r"),  // the first line counts, untrimmed
                  failed(refused, kChanged),               // a reply cannot overturn a refusal
                  failed(core, kNoResult),
                  failed(lxd, kNoResult),
              }));
}

TEST_F(PrivilegedBatch, FailedOrDismissedAuthorizationFailsEveryAcceptedRow) {
    if (!runningAsRoot()) {
        GTEST_SKIP() << "a trusted privileged script must be owned by root; run as root";
    }
    installPrivilegedScript();
    const auto refused = commandRow("apt.downloads", "Ubuntu Packages", 0);
    // Valid result lines followed by a failing status are all discarded.
    pkexecAnswers("RESULT\tsnap.disabled.core20.1974\tOK\tRemoved.\n", 126);
    // The text after the colon is what pkexec wrote to stderr. The lxd row had no result line, yet
    // it gets this message and not the one for a missing result.
    const std::string failure =
        "Authorization was canceled or privileged cleanup failed: pkexec: some diagnostics";
    EXPECT_EQ(execute({core, refused, lxd}),
              (std::vector<Command>{failed(core, failure), failed(refused, kChanged),
                                    failed(lxd, failure)}));
}

TEST_F(PrivilegedBatch, UntrustedScriptOrMissingPkexecIsUnavailable) {
    // This pkexec would report success for the APT row, so a client that started it would be
    // noticed in the records as well as in the log.
    pkexecAnswers("RESULT\tapt.downloads\tOK\t\n");
    const auto refused = commandRow("snap.disabled.core20.x", "Snap", 5);
    // The refused row keeps its own message, which shows that the row checks take precedence over
    // the missing script.
    const std::vector<Command> unavailable = {failed(apt, kUnavailable), failed(refused, kChanged),
                                              failed(core, kUnavailable)};
    // Not installed at all.
    EXPECT_EQ(execute({apt, refused, core}), unavailable);

    // Mode 0775 lets the group write. In a run without root the owner already rules the script
    // out; as root the mode is the only reason.
    const std::string script = installPrivilegedScript();
    ::chmod(script.c_str(), 0775);
    EXPECT_EQ(execute({apt, refused, core}), unavailable) << "group-writable";
    ::chmod(script.c_str(), 0755);
    if (runningAsRoot()) {
        ASSERT_EQ(::chown(script.c_str(), testing::kUnprivilegedId, 0), 0);
        EXPECT_EQ(execute({apt, refused, core}), unavailable) << "owned by another user";
        // Each case puts back what it changed, so that the next one fails for its own reason
        // alone.
        ASSERT_EQ(::chown(script.c_str(), 0, 0), 0);
        const std::string folder = system_.installFolder;
        // The link leads to the very same folder and script, so only the link itself can cause the
        // refusal.
        std::filesystem::rename(folder, folder + "-real");
        std::filesystem::create_directory_symlink(folder + "-real", folder);
        EXPECT_EQ(execute({apt, refused, core}), unavailable) << "folder is a link";
        std::filesystem::remove(folder);
        std::filesystem::rename(folder + "-real", folder);
        // Script and folder are acceptable again at this point, which leaves the missing pkexec as
        // the cause.
        std::filesystem::remove(tools_ + "/pkexec");
        EXPECT_EQ(execute({apt, refused, core}), unavailable) << "no pkexec";
    }
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

// The client and the installed script agree on the protocol: a pkexec that
// simply runs its arguments starts the real script, whose fake tools record
// what would have run as root.
TEST_F(PrivilegedBatch, TheInstalledScriptAnswersTheClient) {
    if (!runningAsRoot()) {
        GTEST_SKIP() << "a trusted privileged script must be owned by root; run as root";
    }
    installPrivilegedScript();
    // A folder of its own keeps what the script runs apart from the client's tools; these fakes
    // write to root-calls, not to the log behind calls().
    const std::string scriptTools = home_.root() + "/script-tools";
    makeFolders(scriptTools);
    testing::writeExecutable(scriptTools + "/apt-get",
                             "echo \"apt-get $*\" >> '" + home_.root() + "/root-calls'");
    // Answers list with one disabled revision, core20 1974, and one active one, lxd 24322. Other
    // subcommands are only logged, and the final exit 0 makes them succeed.
    testing::writeExecutable(
        scriptTools + "/snap",
        "echo \"snap $*\" >> '" + home_.root() +
            "/root-calls'\n"
            "[ \"$1\" = list ] && printf '%s\\n' 'Name Version Rev Tracking Publisher Notes' "
            "'core20 1 1974 latest/stable canonical base,disabled' "
            "'lxd 5 24322 5.0/stable canonical -'\n"
            "exit 0");
    home_.env().set("QUORVEL_TEST_TOOL_DIR", scriptTools);
    // The real pkexec sets this variable for the program it starts; unsetting it keeps a value
    // from the test's surroundings out of the script.
    home_.env().unset("PKEXEC_UID");
    // Replaces itself with the command it was given, so the script's output and exit status reach
    // the client directly.
    tool("pkexec", "exec \"$@\"");

    // The client accepts the lxd row, since its id and size look right; it is the script that
    // finds the revision still active and refuses.
    EXPECT_EQ(execute({apt, core, lxd}),
              (std::vector<Command>{
                  succeeded(apt, "APT download cache emptied."),
                  succeeded(core, "Removed revision 1974 of core20."),
                  failed(lxd,
                         "Revision 24322 of lxd is not a disabled revision; nothing was "
                         "removed."),
              }));
    // The script lists the revisions again for each Snap row. Only core20 is followed by a remove;
    // the second listing ends with the refusal of lxd.
    EXPECT_EQ(
        testing::splitLines(testing::readFile(home_.root() + "/root-calls")),
        (std::vector<std::string>{"apt-get clean", "snap list --all",
                                  "snap remove --revision=1974 -- core20", "snap list --all"}));
}

}  // namespace
}  // namespace quorvel
