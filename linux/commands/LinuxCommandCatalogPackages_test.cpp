/*
 * Plays the package managers with small shell scripts written by tool(), lets a scan function
 * consult them, and compares the resulting rows by id, text, size, actionability and selection.
 * The output parsers are also called directly with hand-made listings, and the two helper lookups
 * are run against real files whose mode, owner or path has been spoiled. The fixture's system_
 * carries the paths and overrides into each call; tests change it, and the scripts, between scans,
 * so later steps build on what earlier ones left. Checks that need a root-owned script run only as
 * root.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "linux/commands/CommandCatalogFixture_test.hpp"
#include "linux/commands/LinuxCommandCatalogPackages.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::allocatedBytes;
using testing::CommandFixture;
using testing::findRow;
using testing::ids;
using testing::makeFolders;
using testing::runningAsRoot;
using testing::writeFile;
using Snap = LinuxCommandCatalog::SnapRevision;
using Ref = LinuxCommandCatalog::FlatpakUnusedRef;

// The privileged script counts as installed only when root owns it; tests that
// need it trusted must run as root, as CI does.
#define REQUIRE_ROOT()                                                                    \
    if (!runningAsRoot()) {                                                               \
        GTEST_SKIP() << "a trusted privileged script must be owned by root; run as root"; \
    }

class Packages : public CommandFixture {
protected:
    // pkexec and a root-owned script in a root-owned folder: the privileged
    // helper is available.
    void installPrivilegedHelper() {
        // Both parts are needed, since pkexec without the script, or the script without pkexec,
        // leaves the rows unactionable. Callers make sure they run as root first, because
        // otherwise the script would not belong to root and the lookup would still refuse it.
        tool("pkexec", "exit 0");
        installPrivilegedScript();
    }
};

// The folder and apt-get are both required, and lacking either gives an empty list rather than a
// status row. The folder is created first, so the second check can fail only on the missing
// apt-get. The ".." places it beside the home folder, not inside it.
TEST_F(Packages, AptRowNeedsTheCacheFolderAndAptGet) {
    EXPECT_TRUE(LinuxCommandCatalog::scanApt({}, system_).empty());
    home_.mkdirs("../var/cache/apt/archives");
    EXPECT_TRUE(LinuxCommandCatalog::scanApt({}, system_).empty()) << "no apt-get yet";

    tool("apt-get", "exit 0");
    auto rows = LinuxCommandCatalog::scanApt({}, system_);
    ASSERT_EQ(ids(rows), std::vector<std::string>{"apt.downloads"});
    EXPECT_EQ(rows.front().sizeBytes(), 0) << "an empty cache still has its row";
}

// The selection asks for the row, yet it must come back unselected: a row that isn't actionable
// ignores a stored choice. The summary then tells the user how to enable cleaning.
TEST_F(Packages, AptRowWithoutPolicyKitIsShownButNeverCleaned) {
    makeFolders(system_.aptArchives + "/partial");
    writeFile(system_.aptArchives + "/a.deb", std::string(50000, 'a'));
    // A file one level down shows that the size covers subfolders too. The sum is of allocated
    // disk space, so it is compared with allocatedBytes and not with the 50000 and 9000 bytes
    // written, which the file system may round to whole blocks.
    writeFile(system_.aptArchives + "/partial/b.deb", std::string(9000, 'b'));
    tool("apt-get", "exit 0");
    const auto rows = LinuxCommandCatalog::scanApt({{"apt.downloads", true}}, system_);
    ASSERT_EQ(rows.size(), 1u);
    const FileScanSnapshot& row = rows.front();
    EXPECT_EQ(row.rule().tool, "Ubuntu Packages");
    EXPECT_EQ(row.rule().name, "APT Download Cache");
    EXPECT_EQ(row.rule().summary,
              "Downloaded .deb archives. Install Quorvel with cmake --install as root, with "
              "PolicyKit, to enable authorized cleanup.");
    EXPECT_FALSE(row.rule().isActionable);
    EXPECT_FALSE(row.isSelected());
    EXPECT_EQ(row.sizeBytes(), allocatedBytes(system_.aptArchives + "/a.deb") +
                                   allocatedBytes(system_.aptArchives + "/partial/b.deb"));
}

// Counterpart of the previous test: with the same selection, the helper's presence alone turns the
// row actionable, lets the stored choice through and swaps the summary.
TEST_F(Packages, AptRowIsActionableWithTheTrustedHelper) {
    REQUIRE_ROOT();
    makeFolders(system_.aptArchives);
    tool("apt-get", "exit 0");
    installPrivilegedHelper();
    auto rows = LinuxCommandCatalog::scanApt({{"apt.downloads", true}}, system_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows.front().rule().isActionable);
    EXPECT_TRUE(rows.front().isSelected());
    EXPECT_EQ(rows.front().rule().summary,
              "Downloaded .deb archives; APT removes them with apt-get clean after administrator "
              "authorization.");
    // An empty selection has no entry for the row, so this reads the default, which stays off even
    // when cleaning is possible.
    rows = LinuxCommandCatalog::scanApt({}, system_);
    EXPECT_FALSE(rows.front().isSelected()) << "never selected by default";
}

// Spoils one property at a time and expects the lookup to refuse the script. The first check, on
// an untouched installation, also pins down that the returned value is the script's own path.
TEST_F(Packages, PrivilegedScriptMustBeRootsAlone) {
    REQUIRE_ROOT();
    const std::string script = installPrivilegedScript();
    const std::string folder = system_.installFolder;
    ASSERT_EQ(LinuxCommandCatalog::privilegedHelper(system_), script);

    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    // The lambdas capture script and folder by reference and run later, inside the loop, so both
    // strings must outlive the table. An ASSERT inside a lambda leaves only that lambda, not the
    // test, but still records the failure.
    const std::vector<Case> cases = {
        {"not executable", [&] { ::chmod(script.c_str(), 0644); }},
        {"group-writable script", [&] { ::chmod(script.c_str(), 0775); }},
        {"others may write the folder", [&] { ::chmod(folder.c_str(), 0757); }},
        {"script owned by another user",
         [&] { ASSERT_EQ(::chown(script.c_str(), testing::kUnprivilegedId, 0), 0); }},
        {"folder owned by another user",
         [&] { ASSERT_EQ(::chown(folder.c_str(), testing::kUnprivilegedId, 0), 0); }},
        {"script is a link",
         [&] {
             // The link points to the very script that passed a moment ago, still executable and
             // owned by root, so being a link is the only reason left for refusing it.
             std::filesystem::rename(script, folder + "/real.sh");
             std::filesystem::create_symlink(folder + "/real.sh", script);
         }},
        {"folder is a link",
         [&] {
             // Here the script itself stays a regular file and only the folder on the way to it is
             // a link, which shows that the folder is checked in its own right.
             std::filesystem::rename(folder, folder + "-real");
             std::filesystem::create_directory_symlink(folder + "-real", folder);
         }},
        {"missing", [&] { std::filesystem::remove(script); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh installation, because modes, owners and links left by the
        // one before would otherwise cause the refusal. The "-real" folder is left by the folder
        // link case and would be in the way of a later rename.
        testing::removeTree(folder);
        testing::removeTree(folder + "-real");
        installPrivilegedScript();
        // Proves the rebuilt script is accepted before it is spoiled; without this, a broken setup
        // would make every case pass for the wrong reason.
        ASSERT_TRUE(LinuxCommandCatalog::privilegedHelper(system_));
        c.spoil();
        EXPECT_EQ(LinuxCommandCatalog::privilegedHelper(system_), std::nullopt);
    }
}

// Three answers of brew lead to three results: an estimate gives a sized row, a successful run
// without an estimate gives the same row at 0 bytes, and a failing run gives only brew.status with
// the error text in its summary.
TEST_F(Packages, HomebrewRowReadsTheDryRunEstimate) {
    tool("brew",
         "echo '==> Would remove: /home/linuxbrew/.cache/Homebrew/wget--1.21.bottle.tar.gz "
         "(1.2MB)'\n"
         "echo '==> This operation would free approximately 41.5MB of disk space.'");
    auto rows = LinuxCommandCatalog::scanBrew({}, system_);
    ASSERT_EQ(ids(rows), std::vector<std::string>{"brew.cleanup"});
    // The 1.2MB of the "Would remove" line is not counted, as that line lacks the phrase the
    // parser looks for. 41.5MB is read with decimal units, so it is 41.5 × 1,000,000 bytes.
    EXPECT_EQ(rows.front().sizeBytes(), 41'500'000);
    EXPECT_EQ(rows.front().rule().tool, "Homebrew");
    EXPECT_EQ(rows.front().rule().name, "Old Formulae & Caches");
    EXPECT_TRUE(rows.front().rule().isActionable);
    EXPECT_FALSE(rows.front().isSelected());
    // Pins the exact arguments: without --dry-run, merely scanning would delete files.
    EXPECT_EQ(calls(), std::vector<std::string>{"brew|cleanup|--dry-run|--prune=all"});
    EXPECT_TRUE(
        LinuxCommandCatalog::scanBrew({{"brew.cleanup", true}}, system_).front().isSelected());

    tool("brew", "echo 'Nothing to clean'");
    rows = LinuxCommandCatalog::scanBrew({}, system_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().sizeBytes(), 0);

    tool("brew", "echo 'Error: Permission denied @ rb_sysopen' >&2; exit 1");
    rows = LinuxCommandCatalog::scanBrew({}, system_);
    ASSERT_EQ(ids(rows), std::vector<std::string>{"brew.status"});
    EXPECT_EQ(rows.front().rule().name, "Cleanup Status");
    EXPECT_EQ(rows.front().rule().summary,
              "Linuxbrew is installed but its cleanup estimate failed: Error: Permission denied @ "
              "rb_sysopen");
}

// The fourth case is the telling one: "freed approximately nothing" is the first line with the
// phrase and holds no size, so the result is empty and the 5GB below it is not used. The 3MB in a
// "Removing" line never counts, and the upper-case line shows that letter case is ignored in the
// phrase.
TEST(LinuxCommandCatalogParsers, HomebrewAmountComesFromTheFirstLineThatNamesIt) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"==> This operation has freed approximately 1.2GB of disk space.\n", 1'200'000'000},
        {"This operation would free approximately 350.4MB of disk space.", 350'400'000},
        {"THIS OPERATION HAS FREED APPROXIMATELY 12kB", 12'000},
        {"Removing: x (3MB)\nfreed approximately nothing\nfreed approximately 5GB\n", std::nullopt},
        {"Removing: x (3MB)\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(LinuxCommandCatalog::parseBrewReclaimable(text), bytes) << text;
    }
}

// Three lines survive. core20 1852 and tool-x are not disabled, Firefox has an upper-case letter,
// "short" has too few columns, 12a is not all digits, and "Disabled" fails because the note is
// matched by exact case. The gtk_x line passes although no-break spaces and tabs separate its
// columns and its note has empty parts around the commas. The second lxd line is a duplicate and
// is dropped.
TEST(LinuxCommandCatalogParsers, DisabledSnapRevisionsOnceEachInListingOrder) {
    const std::string listing =
        "Name      Version   Rev    Tracking       Publisher   Notes\n"
        "core20    20230207  1974   latest/stable  canonical*  base,disabled\n"
        "core20    20230308  1852   latest/stable  canonical*  base\n"
        "lxd       5.0.2     24322  5.0/stable     canonical*  disabled\n"
        "tool-x    1.0       12     latest/stable  someone     -\n"
        "Firefox   120       3000   latest/stable  mozilla     disabled\n"
        "short     1.0       5      disabled\n"
        "gtk_x\u00A0\u00A0 2 \t 77 latest/stable me ,disabled,\n"
        "lxd       5.0.2     24322  5.0/stable     canonical*  disabled\n"
        "bad       1         12a    latest/stable  x           disabled\n"
        "upper     1         13     latest/stable  x           Disabled\n";
    EXPECT_EQ(LinuxCommandCatalog::parseDisabledSnapRevisions(listing),
              (std::vector<Snap>{{"core20", "1974"}, {"lxd", "24322"}, {"gtk_x", "77"}}));
}

// Two disabled revisions are listed but only core20 gets a file, so one scan covers both a
// measured row and one whose file is absent.
TEST_F(Packages, SnapRowsMeasureTheirRevisionFiles) {
    tool("snap",
         "case $1 in list) cat <<'EOF'\n"
         "Name    Version   Rev    Tracking       Publisher   Notes\n"
         "core20  20230207  1974   latest/stable  canonical*  base,disabled\n"
         "lxd     5.0.2     24322  5.0/stable     canonical*  disabled\n"
         "EOF\n;; esac");
    // The file name is the snap's name, an underscore and the revision. It is appended to
    // snapStore without a slash, unlike the paths built on aptArchives.
    writeFile(system_.snapStore + "core20_1974.snap", std::string(70000, 's'));
    const LinuxCommandCatalog::Selection selection = {{"snap.disabled.core20.1974", true}};
    auto rows = LinuxCommandCatalog::scanSnap(selection, system_);
    ASSERT_EQ(ids(rows),
              (std::vector<std::string>{"snap.disabled.core20.1974", "snap.disabled.lxd.24322"}));
    EXPECT_EQ(calls(), std::vector<std::string>{"snap|list|--all"});
    const FileScanSnapshot& core = rows[0];
    EXPECT_EQ(core.rule().tool, "Snap");
    EXPECT_EQ(core.rule().name, "Old Revision: core20 (1974)");
    EXPECT_EQ(core.sizeBytes(), allocatedBytes(system_.snapStore + "core20_1974.snap"));
    EXPECT_FALSE(core.rule().isActionable) << "no PolicyKit here";
    EXPECT_FALSE(core.isSelected());
    EXPECT_EQ(core.rule().summary,
              "Disabled Snap revision. Install Quorvel with cmake --install as root, with "
              "PolicyKit, to enable authorized removal.");
    EXPECT_EQ(rows[1].sizeBytes(), 0) << "its file is missing";

    // Branches instead of skipping, so the checks above still count for an ordinary user. The
    // rescan uses the same selection, and only the helper's arrival makes row 0 actionable and
    // selected.
    if (runningAsRoot()) {
        installPrivilegedHelper();
        rows = LinuxCommandCatalog::scanSnap(selection, system_);
        EXPECT_TRUE(rows[0].rule().isActionable);
        EXPECT_TRUE(rows[0].isSelected());
        EXPECT_EQ(rows[0].rule().summary,
                  "Disabled Snap revision; removing it loses this rollback option. Snap handles "
                  "deletion after administrator authorization.");
        // Helper available but the file missing: listed, not actionable.
        EXPECT_FALSE(rows[1].rule().isActionable);
        EXPECT_EQ(rows[1].rule().summary, rows[0].rule().summary);
    }
}

// Unlike Homebrew, which keeps a row at 0 bytes, Snap yields no row when there is nothing to
// remove. Only a listing that fails produces snap.status, so an empty result never hides an error
// from an installed snap.
TEST_F(Packages, SnapWithoutDisabledRevisionsOrFailingListing) {
    EXPECT_TRUE(LinuxCommandCatalog::scanSnap({}, system_).empty()) << "snap not installed";
    tool("snap",
         "echo 'Name Version Rev Tracking Publisher Notes'\n"
         "echo 'core20 1 1852 latest/stable canonical base'");
    EXPECT_TRUE(LinuxCommandCatalog::scanSnap({}, system_).empty());

    tool("snap", "echo 'error: cannot communicate with server' >&2; exit 1");
    const auto rows = LinuxCommandCatalog::scanSnap({}, system_);
    ASSERT_EQ(ids(rows), std::vector<std::string>{"snap.status"});
    EXPECT_EQ(rows.front().rule().name, "Package Status");
    EXPECT_EQ(rows.front().rule().summary,
              "Snap is installed but old revisions could not be listed: error: cannot communicate "
              "with server");
}

// Only the first, second and last lines are new, well-formed entries. "+12" is read as 12, while
// 0, -5, a number beyond 64 bits and "12kB" are refused. A ref must start with runtime and have
// exactly four parts, and a line exactly three tab-separated fields. The line with 999 repeats the
// first row id, so the first size, 734003200, stands.
TEST(LinuxCommandCatalogParsers, FlatpakListerLinesAreCheckedFieldByField) {
    const std::string output =
        "user\truntime/org.gnome.Platform/x86_64/45\t734003200\n"
        "default\truntime/org.kde.Sdk.Locale/x86_64/6.6\t+12\n"
        "user\truntime/org.zero/x86_64/1\t0\n"
        "user\truntime/org.negative/x86_64/1\t-5\n"
        "user\tapp/org.app.Thing/x86_64/stable\t100\n"
        "user\truntime/org.three/x86_64\t100\n"
        "user\truntime/org.five/x86_64/1/extra\t100\n"
        "user\truntime/org.two.fields/x86_64/1\n"
        "user\truntime/org.four/x86_64/1\t100\textra\n"
        "us er\truntime/org.space/x86_64/1\t100\n"
        "\truntime/org.noinstallation/x86_64/1\t100\n"
        "user\truntime/org.gnome.Platform/x86_64/45\t999\n"
        "user\truntime/org.bad;char/x86_64/1\t100\n"
        "user\truntime/org.big/x86_64/1\t99999999999999999999\n"
        "user\truntime/org.text/x86_64/1\t12kB\n"
        "extra_1-x\truntime/org.freedesktop.Platform.GL.default/x86_64/23.08\t1\n";
    EXPECT_EQ(LinuxCommandCatalog::parseFlatpakUnusedRefs(output),
              (std::vector<Ref>{
                  {"user", "runtime/org.gnome.Platform/x86_64/45", 734003200},
                  {"default", "runtime/org.kde.Sdk.Locale/x86_64/6.6", 12},
                  {"extra_1-x", "runtime/org.freedesktop.Platform.GL.default/x86_64/23.08", 1},
              }));
    const Ref platform{"user", "runtime/org.gnome.Platform/x86_64/45", 1};
    EXPECT_EQ(platform.name(), "org.gnome.Platform \u00B7 x86_64 \u00B7 45");
    // The row id keeps the whole ref, slashes and kind included, while name() drops the "runtime"
    // part and is for display.
    EXPECT_EQ(platform.rowID(), "flatpak.unused.user.runtime/org.gnome.Platform/x86_64/45");
}

class FlatpakHelper : public CommandFixture {
protected:
    // Writes the lister under the fixed file name the lookup expects and returns its path. Only
    // the folder varies, which lets the test place it at each searched location.
    std::string helper(const std::string& folder) const {
        return testing::writeExecutable(folder + "/quorvel-flatpak-unused", "exit 0");
    }
};

// Adds the candidates from lowest to highest priority, leaving the earlier ones in place, so each
// new result shows that the later candidate wins over those still present.
TEST_F(FlatpakHelper, OverrideThenProgramFolderThenInstallFolder) {
    EXPECT_EQ(LinuxCommandCatalog::flatpakHelper(system_), std::nullopt);
    const std::string installed = helper(system_.installFolder + "/bin");
    EXPECT_EQ(LinuxCommandCatalog::flatpakHelper(system_), installed);

    system_.programFolder = home_.root() + "/program";
    makeFolders(*system_.programFolder);
    EXPECT_EQ(LinuxCommandCatalog::flatpakHelper(system_), installed) << "none beside the program";
    const std::string beside = helper(*system_.programFolder);
    EXPECT_EQ(LinuxCommandCatalog::flatpakHelper(system_), beside);

    const std::string own = testing::writeExecutable(home_.root() + "/own/lister", "exit 0");
    system_.flatpakHelperOverride = own;
    EXPECT_EQ(LinuxCommandCatalog::flatpakHelper(system_), own);

    // An override that fails the checks falls through to the program's folder.
    const std::string notExecutable = home_.root() + "/own/plain";
    // Mode 0644 has no execute bit; apart from that the file is a plausible override.
    writeFile(notExecutable, "#!/bin/sh\n", 0644);
    const std::string groupWritable =
        testing::writeExecutable(home_.root() + "/own/shared", "exit 0");
    ::chmod(groupWritable.c_str(), 0775);
    const std::string othersWritable =
        testing::writeExecutable(home_.root() + "/own/public", "exit 0");
    ::chmod(othersWritable.c_str(), 0757);
    // A folder usually carries execute bits, so it takes the regular-file check to turn this one
    // down.
    makeFolders(home_.root() + "/own/folder");
    // The relative "own/lister" is refused for its form alone. Getting the beside path back each
    // time, and not the installed one, shows that a refused override resumes the search at the
    // next candidate.
    for (const std::string& rejected :
         {notExecutable, groupWritable, othersWritable, home_.root() + "/own/folder",
          std::string("own/lister"), home_.root() + "/own/missing", std::string()}) {
        system_.flatpakHelperOverride = rejected;
        EXPECT_EQ(LinuxCommandCatalog::flatpakHelper(system_), beside) << rejected;
    }
}

TEST_F(FlatpakHelper, OverrideOwnedBySomeoneElseIsIgnored) {
    if (!runningAsRoot()) {
        GTEST_SKIP() << "handing a file to another user needs root";
    }
    // The file is executable and stays otherwise acceptable, so the change of owner alone decides.
    // No other lister is set up here, hence the lookup ends with nothing instead of falling
    // through.
    const std::string foreign = testing::writeExecutable(home_.root() + "/foreign", "exit 0");
    ASSERT_EQ(::chown(foreign.c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
    system_.flatpakHelperOverride = foreign;
    EXPECT_EQ(LinuxCommandCatalog::flatpakHelper(system_), std::nullopt);
}

TEST_F(Packages, FlatpakRowsFromTheLister) {
    // tool() returns the script's path, which serves as the override; the later tool("lister",
    // ...) calls replace the script and leave the override as it is. This first one also writes to
    // stderr but exits with 0, and that message must not produce a status row.
    system_.flatpakHelperOverride =
        tool("lister",
             "printf 'user\\truntime/org.gnome.Platform/x86_64/45\\t734003200\\n'\n"
             "printf 'default\\truntime/org.kde.Platform/x86_64/6.6\\t1000\\n'\n"
             "echo 'system: unused references unavailable' >&2");
    EXPECT_TRUE(LinuxCommandCatalog::scanFlatpak({}, system_).empty()) << "no flatpak command";

    tool("flatpak", "exit 0");
    const std::string kde = "flatpak.unused.default.runtime/org.kde.Platform/x86_64/6.6";
    auto rows = LinuxCommandCatalog::scanFlatpak({{kde, true}}, system_);
    ASSERT_EQ(ids(rows), (std::vector<std::string>{
                             "flatpak.unused.user.runtime/org.gnome.Platform/x86_64/45", kde}));
    EXPECT_EQ(rows[0].rule().tool, "Flatpak");
    EXPECT_EQ(rows[0].rule().name, "org.gnome.Platform \u00B7 x86_64 \u00B7 45");
    EXPECT_EQ(rows[0].rule().summary,
              "Unused runtime in the user installation. Installed size is an estimate; shared "
              "repository objects may reduce actual space freed. Flatpak handles removal, not "
              "Trash.");
    EXPECT_EQ(rows[0].sizeBytes(), 734003200);
    EXPECT_TRUE(rows[0].rule().isActionable);
    EXPECT_FALSE(rows[0].isSelected());
    EXPECT_TRUE(rows[1].isSelected());
    // One entry after two scans: the first scan stopped at the missing flatpak command without
    // running the lister, and the second ran only the lister, not flatpak itself.
    EXPECT_EQ(calls(), std::vector<std::string>{"lister"});

    tool("lister", "exit 0");
    EXPECT_TRUE(LinuxCommandCatalog::scanFlatpak({}, system_).empty()) << "nothing unused";

    // A non-zero exit is what separates this from the empty output above: it gives a single status
    // row carrying the stderr text.
    tool("lister", "echo 'user: No such file or directory' >&2; exit 1");
    rows = LinuxCommandCatalog::scanFlatpak({}, system_);
    ASSERT_EQ(ids(rows), std::vector<std::string>{"flatpak.status"});
    EXPECT_EQ(rows.front().rule().name, "Runtime Status");
    EXPECT_EQ(rows.front().rule().summary,
              "Unused Flatpak runtimes could not be listed: user: No such file or directory");
}

}  // namespace
}  // namespace quorvel
