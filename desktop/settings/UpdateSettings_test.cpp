// The Updates tab against a loopback HTTPS server that answers for our update
// host with a test authority, a feed signed by a key made here and the real
// update service: its openssl check, its verified download and its AppImage
// replacement, with a fake uname and dpkg.
#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/BuildSettings.hpp"
#include "desktop/settings/SettingsWindow_test.hpp"
#include "tests/support/LoopbackHttpServer.hpp"
#include "tests/support/RunProgram.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HttpReply;
using testing::HttpRequest;

const std::string kHost = build::kServiceHost;
const std::string kFeedPath = "/updates/linux-beta.json";
const std::string kAppImagePath = "/downloads/Quorvel-1.2.0-x86_64.AppImage";

// Each test gets its own keys, folders, server and open window. The window's services forward to
// the real update service with the settings in system_, which they read at every call, so a test
// can change system_ after SetUp and the open window follows.
class UpdatesTab : public SettingsWindowTest {
protected:
    void SetUp() override {
        SettingsWindowTest::SetUp();
        const std::string tools = home.root() + "/update-tools";
        // A fixed answer keeps the tests independent of the machine they run on.
        system_.uname = testing::writeExecutable(tools + "/uname", "echo x86_64");
        // The architecture is faked to agree with uname, but version comparison goes to the real
        // dpkg, so 1.1.1 against 1.2.0 is judged by its own rules. Any other option exits with 2,
        // so an unexpected use fails visibly.
        system_.dpkg =
            testing::writeExecutable(tools + "/dpkg",
                                     "case $1 in\n"
                                     "  --print-architecture) echo amd64 ;;\n"
                                     "  --compare-versions) exec /usr/bin/dpkg \"$@\" ;;\n"
                                     "  *) exit 2 ;;\n"
                                     "esac\n");
        key_ = home.root() + "/feed.pem";
        // A new key pair for every test. The service is given only the public half; sign() uses
        // the private one.
        openssl({"genpkey", "-algorithm", "ed25519", "-out", key_});
        system_.publicKey = key_ + ".pub";
        openssl({"pkey", "-in", key_, "-pubout", "-out", system_.publicKey});
        server_ = std::make_unique<testing::LoopbackHttpServer>(
            [this](const HttpRequest& request) {
                // The server's handler and serve() share replies_, so both take this lock.
                std::lock_guard lock(mutex_);
                // Only the path is looked up; the query plays no part in the choice. A path that
                // was never served answers 404, which is how the tests stand for a feed that is
                // not yet published.
                auto found = replies_.find(request.path);
                return found != replies_.end() ? found->second : HttpReply{404, {}, "missing"};
            },
            authority_.issue({kHost}));
        system_.channel = LinuxDistributionChannel::appimage;
        // The file an update will replace. Its content differs from every new AppImage in the
        // tests, so a comparison tells whether the replacement happened.
        system_.appImage = home.write("Apps/Quorvel.AppImage", "#!/bin/sh\necho old\n", 0755);
        system_.temporaryFolder = home.mkdirs("update-tmp");
        system_.stagingFolder = home.mkdirs("update-staging");
        // Requests for the update host go to the loopback server, and the test authority's file
        // lets its certificate pass verification.
        system_.connectTo = server_->address();
        system_.caFile = authority_.caFile();

        services.installedVersion = [] { return std::string("1.1.1"); };
        // Reads system_ at each call instead of copying the channel, which is what lets the apt
        // test switch it after the window is open.
        services.channel = [this] { return system_.channel; };
        services.checkForUpdates = [this](const std::string& version,
                                          LinuxDistributionChannel channel) {
            return LinuxUpdateService::check(version, on(channel));
        };
        services.downloadVerified = [this](const LinuxReleaseFeed::Release& release,
                                           const LinuxReleaseFeed::Artifact& artifact,
                                           LinuxDistributionChannel channel) {
            return LinuxUpdateService::downloadVerified(release, artifact, on(channel));
        };
        services.install = [this](const LinuxUpdateService::StagedPackage& package,
                                  LinuxDistributionChannel channel) {
            LinuxUpdateService::install(package, on(channel));
        };
        services.restart = [this](LinuxDistributionChannel channel) {
            LinuxUpdateService::restart(on(channel));
        };
        // The window is opened last, once all services and the server are in place.
        open();
        showTab("Updates");
    }
    void TearDown() override {
        SettingsWindowTest::TearDown();
        // Every signature check and download cleaned up after itself.
        EXPECT_TRUE(fs::is_empty(system_.temporaryFolder));
        EXPECT_TRUE(fs::is_empty(system_.stagingFolder));
    }

    // Gives the service the channel the window passed, not the one in system_, so a wrong channel
    // from the window would show up in the result. All other settings are as they stand at the
    // call.
    LinuxUpdateService::System on(LinuxDistributionChannel channel) const {
        LinuxUpdateService::System system = system_;
        system.channel = channel;
        return system;
    }
    std::string openssl(const std::vector<std::string>& arguments) const {
        testing::ProgramRun run = testing::runProgram("/usr/bin/openssl", arguments);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void. After a failure the output is still returned.
        EXPECT_TRUE(run.exitedWith(0)) << run.err;
        return run.out;
    }
    // Returns the raw signature bytes. The input and signature files are overwritten by each call,
    // so the result is read back at once.
    std::string sign(const std::string& bytes) const {
        const std::string in = home.root() + "/signed";
        testing::writeFile(in, bytes);
        // Ed25519 signs the message itself and not a digest of it, hence -rawin.
        openssl({"pkeyutl", "-sign", "-rawin", "-inkey", key_, "-in", in, "-out", in + ".sig"});
        return testing::readFile(in + ".sig");
    }
    std::string sha256(const std::string& bytes) const {
        const std::string in = home.root() + "/digested";
        testing::writeFile(in, bytes);
        // With -r the line starts with the digest, followed by the file name. SHA-256 in hex is 64
        // characters, so the cut leaves the digest alone.
        return openssl({"dgst", "-sha256", "-r", in}).substr(0, 64);
    }
    // A later reply for the same path replaces the earlier one. The failure cases rely on this:
    // they publish a good feed and then override one path.
    void serve(const std::string& path, HttpReply reply) {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }
    // A feed of the AppImage of release 1.2.0 with this digest, and its signature.
    void publish(const std::string& digest,
                 const std::string& notesURL = "https://" + kHost + "/notes/1.2.0") {
        json release = {{"version", "1.2.0"},
                        {"platform", "linux"},
                        {"publishedAt", "2025-05-01"},
                        {"notes", "Faster scans."},
                        {"notesURL", notesURL},
                        {"artifacts",
                         {{"appimage-amd64",
                           {{"url", "https://" + kHost + kAppImagePath}, {"sha256", digest}}}}}};
        // Serialised once and kept, because the signature must cover exactly the bytes that are
        // served.
        const std::string feed =
            json{{"format", 1}, {"channel", "beta"}, {"releases", {release}}}.dump();
        serve(kFeedPath, HttpReply{200, {{"Content-Type", "application/json"}}, feed});
        serve(kFeedPath + ".sig", HttpReply{200, {}, sign(feed)});
    }
    // An empty answer means the line is not on screen, which matches the tab leaving out an empty
    // status.
    std::string status() const {
        auto shown = screen().findNamed("update-status");
        return shown ? shown->text() : "";
    }
    // False for a missing button as well as for a disabled one.
    bool enabled(const std::string& label) const {
        auto found = screen().findButton(label);
        return found && found->enabled();
    }
    // Finds 1.2.0 and confirms it in the sheet; returns once the update ended.
    void installOffered() {
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks
        // after installOffered() still run.
        ASSERT_TRUE(press("Check for updates"));
        ASSERT_TRUE(press("Review update 1.2.0…"));
        ASSERT_EQ(view->host().presentedSheets().size(), 1u);
        ui::Query sheet(view->host().presentedSheets()[0]->content);
        EXPECT_TRUE(sheet.showsText("Install Quorvel 1.2.0?"));
        // The notes read from the top leading corner of their scroll area.
        const auto notes = sheet.findText("Faster scans.");
        ASSERT_TRUE(notes);
        EXPECT_EQ(notes->node->modifiers.frame.alignment, ui::Alignment::leading);
        EXPECT_EQ(notes->node->modifiers.frame.verticalAlignment, ui::VerticalAlignment::top);
        EXPECT_TRUE(
            sheet.showsText("The signed AppImage will be downloaded and verified, then it "
                            "replaces this AppImage. Quorvel then restarts."));
        // Pressed through the query, which does not wait for the task, so the state in the middle
        // of the update can be examined before settle() lets it finish.
        ASSERT_TRUE(sheet.press("Download and install"));
        // While it runs neither button can start another check or install.
        view->host().render();
        EXPECT_EQ(status(), "Downloading and verifying 1.2.0…");
        EXPECT_FALSE(enabled("Check for updates"));
        EXPECT_FALSE(enabled("Updating…"));
        settle();
        EXPECT_TRUE(view->host().presentedSheets().empty());
    }

    testing::TestCertificateAuthority authority_{home.root(), "update"};
    std::string key_;
    std::mutex mutex_;
    std::map<std::string, HttpReply> replies_;
    // Declared after the mutex and the replies its handler uses. Members are destroyed in reverse
    // order, so the server goes first, while both still exist.
    std::unique_ptr<testing::LoopbackHttpServer> server_;
    LinuxUpdateService::System system_;
};

TEST_F(UpdatesTab, ACheckShowsWhatTheSignedFeedOffersAndWhyItFailed) {
    EXPECT_TRUE(screen().showsText("Linux 1.1.1"));
    EXPECT_TRUE(
        screen().showsText("Quorvel checks the signed Linux feed. A newer AppImage is downloaded, "
                           "verified, and used to replace this AppImage. The app then restarts."));
    // Opening the tab alone starts no check.
    EXPECT_EQ(status(), "");

    // Nothing has been served yet, so the feed answers 404 and the tab reports that no package is
    // published.
    ASSERT_TRUE(press("Check for updates"));
    EXPECT_EQ(status(),
              "No Linux beta package has been published yet. The installed version remains "
              "usable.");

    // Has the length of a digest but belongs to no file. This test never downloads, so it is never
    // compared.
    publish(std::string(64, 'b'));
    ASSERT_TRUE(press("Check for updates"));
    EXPECT_EQ(status(),
              "Version 1.2.0 is available. Review the release notes, then authorize "
              "installation.");
    EXPECT_TRUE(screen().showsText("What's new in 1.2.0"));
    EXPECT_TRUE(screen().showsText("Faster scans."));
    EXPECT_TRUE(enabled("Review update 1.2.0…"));
    ASSERT_TRUE(press("Release notes"));
    EXPECT_EQ(openedOnce(1), std::vector<std::string>{"https://" + kHost + "/notes/1.2.0"});
    // Covers the requests of both checks so far: each one carries the platform and the installed
    // version.
    for (const HttpRequest& request : server_->requests()) {
        EXPECT_EQ(request.query, "platform=linux&version=1.1.1") << request.path;
    }

    // A new check takes the found release away at once, before its answer.
    ASSERT_TRUE(screen().press("Check for updates"));
    view->host().render();
    EXPECT_EQ(status(), "Checking the Linux beta feed…");
    EXPECT_FALSE(enabled("Checking…"));
    EXPECT_FALSE(screen().findButton("Release notes"));
    EXPECT_FALSE(screen().showsText("What's new in 1.2.0"));
    // Lets the pending check end before the cases below change the replies.
    settle();

    struct Case {
        const char* what;
        std::function<void()> serveIt;
        std::string status;
    };
    // Each case changes one thing on top of a correctly published feed, so the status can have
    // only that cause. In the first, installed and published version are both 1.2.0, so nothing
    // newer is on offer.
    const std::vector<Case> cases = {
        {"the installed version is the newest",
         [&] { services.installedVersion = [] { return std::string("1.2.0"); }; },
         "This is the latest Linux beta available for this architecture."},
        {"signature of other bytes",
         [&] {
             // Made with the right key but over different bytes, so it is a genuine signature that
             // does not fit this feed.
             serve(kFeedPath + ".sig", HttpReply{200, {}, sign("other bytes")});
         },
         "Could not check for updates: The update feed could not be authenticated. Nothing was "
         "installed."},
        {"feed unavailable",
         [&] {
             // The signature stays in place; only the feed itself fails.
             serve(kFeedPath, HttpReply{503, {}, "busy"});
         },
         "Could not check for updates: The Linux update feed is unavailable or invalid. Try "
         "again later."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Publishing again restores both the feed and its signature, which undoes the override of
        // the case before.
        publish(std::string(64, 'b'));
        c.serveIt();
        // A new window is opened after the change, so it starts with the case's services and
        // without the status or offer of an earlier check.
        view.reset();
        open();
        showTab("Updates");
        ASSERT_TRUE(press("Check for updates"));
        EXPECT_EQ(status(), c.status);
        EXPECT_FALSE(screen().showsText("What's new in 1.2.0"));
        EXPECT_FALSE(screen().findButton("Release notes"));
        EXPECT_TRUE(enabled("Check for updates"));
        // Undoes the first case, so the following ones start from 1.1.1 again.
        services.installedVersion = [] { return std::string("1.1.1"); };
    }
}

TEST_F(UpdatesTab, AptInstallationsAreToldSoAndNeverAskTheFeed) {
    // The window was opened on the appimage channel. Changing system_ and rendering again is
    // enough, since the tab asks for the channel each time it is built.
    system_.channel = LinuxDistributionChannel::apt;
    settle();
    view->host().render();
    EXPECT_TRUE(screen().showsText("Updates via apt."));
    EXPECT_FALSE(screen().findButton("Check for updates"));
    // Counts from SetUp on, so it also shows that opening the tab sent no request.
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(UpdatesTab, AConfirmedUpdateIsDownloadedVerifiedInstalledAndRestarted) {
    const std::string marker = home.root() + "/relaunched";
    // When run, the script writes "new" and its number of arguments to the marker file, which
    // proves both that it was started and how.
    const std::string next = "#!/bin/sh\necho \"new $#\" > '" + marker + "'\n";
    // The feed carries the digest of exactly the bytes served below, so the download passes
    // verification.
    publish(sha256(next));
    serve(kAppImagePath, HttpReply{200, {}, next});
    installOffered();
    EXPECT_EQ(status(), "Installed 1.2.0. Restarting Quorvel…");
    EXPECT_EQ(testing::readFile(*system_.appImage), next);
    // The exit hook ran once, after the restart. The status above stays because nothing overwrites
    // it on this path.
    EXPECT_EQ(exits, 1);
    // The restart started the new AppImage.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The relaunched script is a separate process, so its file may appear after the update has
    // ended. The loop looks every 10 ms for at most 10 seconds; if the file never comes, the check
    // below fails.
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Zero arguments: the new AppImage was started without any.
    EXPECT_EQ(testing::readFile(marker), "new 0\n");
}

TEST_F(UpdatesTab, AFailedDownloadOrInstallStopsTheUpdateAndKeepsItOnOffer) {
    const std::string next = "#!/bin/sh\nexit 0\n";
    // Kept to compare with the file after each case.
    const std::string old = testing::readFile(*system_.appImage);
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"download that does not match the signed digest",
         [&] {
             // The digest in the feed is that of the script alone, so the eight added characters
             // make the download differ from it.
             serve(kAppImagePath, HttpReply{200, {}, next + "tampered"});
         },
         "Update stopped: The download did not match the signed release. Nothing was "
         "installed."},
        {"no AppImage to replace",
         [&] {
             serve(kAppImagePath, HttpReply{200, {}, next});
             // The download itself matches its digest here; what is missing is the installed file
             // to replace.
             system_.appImage.reset();
         },
         "Update stopped: Updates require the installed Ubuntu package and system "
         "authorization tools."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied before prepare(), since the second case empties the setting. The path is needed
        // afterwards to read the file and to put the setting back.
        const std::optional<std::string> appImage = system_.appImage;
        publish(sha256(next));
        c.prepare();
        // Both cases use the same window, so the second also shows that a new check and
        // installation can follow a stopped update.
        installOffered();
        EXPECT_EQ(status(), c.status);
        // The release is still on offer and both buttons work again, so the user can retry without
        // reopening the window.
        EXPECT_TRUE(enabled("Review update 1.2.0…"));
        EXPECT_TRUE(enabled("Check for updates"));
        // The restart and the exit hook lie behind a successful installation, so neither case may
        // reach them.
        EXPECT_EQ(exits, 0);
        // Checked after each case as well as in TearDown, so leftovers are traced to the case that
        // caused them.
        EXPECT_TRUE(fs::is_empty(system_.stagingFolder));
        EXPECT_EQ(testing::readFile(*appImage), old);
        system_.appImage = appImage;
    }
}

}  // namespace
}  // namespace quorvel
