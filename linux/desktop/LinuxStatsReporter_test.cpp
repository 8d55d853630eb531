/*
 * Runs the reporter against a loopback HTTPS server and checks what arrives, then checks
 * separately how the install identifier is kept in a file and in the settings store. ReportServer
 * gives a reporter test its own home, certificate authority, server and store, and prepares an
 * endpoint that connects to that server. Posts happen on background threads, so requests are read
 * through received(), which waits for them to end first.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/BuildSettings.hpp"
#include "core/SettingsKeys.hpp"
#include "linux/automation/LinuxInstallIdentity.hpp"
#include "linux/desktop/LinuxInstallIdentityAccessor.hpp"
#include "linux/desktop/LinuxStatsReporter.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/Uuid.hpp"
#include "tests/support/LoopbackHttpServer.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

// A loopback HTTPS server standing in for our service, with its own authority.
struct ReportServer {
    // The order of these members matters: the authority and the store are built from the home
    // folder, and the server from a certificate the authority issues. Destruction runs the other
    // way round, so the folder goes last.
    testing::TempHome home;
    testing::TestCertificateAuthority authority{home.root()};
    LinuxStatsReporter::Endpoint endpoint;
    testing::LoopbackHttpServer server{
        [](const testing::HttpRequest&) { return testing::HttpReply{.status = 200, .body = "ok"}; },
        authority.issue({build::kServiceHost})};
    SettingsStore store{home.root() + "/settings.json"};

    ReportServer() {
        // A proxy set in the environment of whoever runs the tests could draw the requests away
        // from the loopback server.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            home.env().unset(name);
        }
        home.env().set("QUORVEL_VERSION", "9.8.7");
        // Only the connection is redirected. The URL keeps the service host name, which is the
        // name the server's certificate was issued for.
        endpoint.connectTo = server.address();
        endpoint.caFile = authority.caFile();
    }
    std::vector<testing::HttpRequest> received() {
        EXPECT_TRUE(LinuxStatsReporter::waitForPendingReports(30));
        return server.requests();
    }
};

TEST(LinuxStatsReporter, ReportsArePostedAsJsonWithTheDevice) {
    ReportServer fixture;
    EXPECT_EQ(fixture.endpoint.url,
              std::string("https://") + build::kServiceHost + "/api/stats.php");
    LinuxStatsReporter::reportLaunch(fixture.store, fixture.endpoint);
    LinuxStatsReporter::reportPermanentlyDeleted(0, fixture.store, fixture.endpoint);
    LinuxStatsReporter::reportPermanentlyDeleted(-5, fixture.store, fixture.endpoint);
    // Zero and negative byte counts send nothing, so one request is expected after three calls.
    // Waiting here also fixes the order: each post has its own thread, and without the pause the
    // deletion could arrive before the launch and swap requests[0] and requests[1].
    ASSERT_EQ(fixture.received().size(), 1u);
    LinuxStatsReporter::reportPermanentlyDeleted(123456789, fixture.store, fixture.endpoint);
    std::vector<testing::HttpRequest> requests = fixture.received();
    ASSERT_EQ(requests.size(), 2u);

    const std::string id = LinuxInstallIdentity::installID(fixture.store);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/stats.php");
        EXPECT_EQ(request.header("content-type"), "application/json");
        // rfind with start position 0 is a prefix test: it returns 0 only when the text begins
        // with the given string.
        EXPECT_EQ(request.header("user-agent").value_or("").rfind("Quorvel/9.8.7 (Linux; ", 0), 0u);
        nlohmann::json device = nlohmann::json::parse(request.body)["device"];
        EXPECT_EQ(device["installId"], id);
        EXPECT_EQ(device["platform"], "Linux");
        EXPECT_EQ(device["appVersion"], "9.8.7");
        EXPECT_EQ(device["osVersion"].get<std::string>().rfind("Linux ", 0), 0u);
        EXPECT_EQ(device["model"], "Linux");
        EXPECT_EQ(device["arch"], "x86_64");
        EXPECT_TRUE(device["locale"].is_string());
    }
    nlohmann::json launch = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(launch["event"], "run");
    // Two keys, "event" and "device", are all that a launch report holds; a field added later
    // makes this fail.
    EXPECT_EQ(launch.size(), 2u);
    nlohmann::json deleted = nlohmann::json::parse(requests[1].body);
    EXPECT_EQ(deleted["bytes"], 123456789);
    EXPECT_EQ(deleted.size(), 2u);
}

TEST(LinuxStatsReporter, AStoredFalseStopsEveryReport) {
    ReportServer fixture;
    // Nothing has been stored yet, which counts as sharing; a stored true must give the same
    // answer.
    EXPECT_TRUE(LinuxStatsReporter::isSharing(fixture.store));
    fixture.store.set(settings::shareAnonymousStats, true);
    EXPECT_TRUE(LinuxStatsReporter::isSharing(fixture.store));
    fixture.store.set(settings::shareAnonymousStats, false);
    LinuxStatsReporter::reportLaunch(fixture.store, fixture.endpoint);
    LinuxStatsReporter::reportPermanentlyDeleted(1000, fixture.store, fixture.endpoint);
    EXPECT_TRUE(fixture.received().empty());
}

TEST(LinuxStatsReporter, AnUnreachableServerIsSilent) {
    ReportServer fixture;
    LinuxStatsReporter::Endpoint nowhere = fixture.endpoint;
    // Nothing is expected to listen on port 1, so the request fails. The wait must still return
    // true, which shows that a failed report lowers the pending count too.
    nowhere.connectTo = "127.0.0.1:1";
    LinuxStatsReporter::reportLaunch(fixture.store, nowhere);
    EXPECT_TRUE(LinuxStatsReporter::waitForPendingReports(30));
}

TEST(LinuxInstallIdentityAccessor, TheFileAndTheSettingsStoreAgree) {
    testing::TempHome home;
    SettingsStore store(home.root() + "/settings.json");
    // The first call finds neither a file nor a stored value, so it has to create an identifier
    // and write it to both places.
    const std::string first = LinuxInstallIdentity::installID(store);
    EXPECT_TRUE(Uuid::parse(first));
    EXPECT_EQ(store.text(settings::linuxInstallID), first);
    EXPECT_EQ(testing::readFile(home.path(".config/quorvel/install-id")), first);

    // An identity lost from the file comes back from the store.
    home.write(".config/quorvel/install-id", "garbage");
    // The unusable file text is replaced by the stored identifier, so the identity survives damage
    // to one of its two copies.
    EXPECT_EQ(LinuxInstallIdentity::installID(store), first);
    EXPECT_EQ(testing::readFile(home.path(".config/quorvel/install-id")), first);

    // The file wins over a different stored value, which is then corrected.
    store.setText(settings::linuxInstallID, "7E57A000-0000-4000-8000-000000000000");
    EXPECT_EQ(LinuxInstallIdentity::installID(store), first);
    EXPECT_EQ(store.text(settings::linuxInstallID), first);
}

}  // namespace
}  // namespace quorvel
