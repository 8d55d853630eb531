/*
 * Exercises the speed estimate with a fake nmcli and, in all but the last test, a made-up
 * measurement whose calls are counted. This shows separately whether measuring was skipped,
 * whether it ran and what reached the file. The last test replaces the made-up value with a real
 * probe transfer from a local HTTPS server. Each fixture has its own home and tool folder, so no
 * stored sample carries over from one to the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "core/NetworkSpeedProbe.hpp"
#include "linux/automation/LinuxNetworkEstimate.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/LoopbackHttpServer.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

// The order of the fields matters: tools is built from the root of home, so home must be declared
// before it.
struct EstimateHome {
    testing::TempHome home;
    testing::FakeToolFolder tools{home.root() + "/bin"};
    int measurements = 0;

    // The returned function holds a pointer to this fixture to count its calls, so the fixture
    // must outlive it and must not be moved.
    LinuxNetworkEstimate::Measure fixed(double bytesPerSecond) {
        return [this, bytesPerSecond] {
            ++measurements;
            return DownloadSpeedSample{bytesPerSecond, Date::fromUnix(1'700'000'000)};
        };
    }
    std::string file() const { return home.path(".local/state/quorvel-linux/network-speed.json"); }
};

TEST(LinuxNetworkEstimate, AMeteredConnectionIsNeverMeasured) {
    EstimateHome fixture;
    const std::string log = fixture.home.root() + "/nmcli-args";
    // The fake tool records its arguments, then prints "no", an empty line and "yes (guessed)".
    // The match comes last, so the test passes only if the search goes on past the lines before
    // it.
    fixture.tools.add("nmcli", "echo \"$@\" > " + log + "\nprintf 'no\\n\\nyes (guessed)\\n'\n");
    LinuxNetworkEstimate::refresh(fixture.home.home(), true, fixture.fixed(1e6));
    EXPECT_EQ(fixture.measurements, 0);
    EXPECT_EQ(testing::readFile(log), "-g GENERAL.METERED device show\n");
    EXPECT_FALSE(LinuxNetworkEstimate::sample(fixture.home.home()));

    // Off: not even nmcli runs.
    ::unlink(log.c_str());
    LinuxNetworkEstimate::refresh(fixture.home.home(), false, fixture.fixed(1e6));
    // The log was removed just before, so its absence shows that the fake nmcli didn't run again.
    EXPECT_NE(::access(log.c_str(), F_OK), 0);
}

TEST(LinuxNetworkEstimate, UnmeteredOrUnknownConnectionsStoreTheMeasurement) {
    // The first tool answers without any "yes"; the second prints nothing to standard output and
    // exits with 8. A failed query counts as not metered, so both lead to one measurement.
    for (const char* nmcli : {"printf 'no\\nunknown\\n'", "echo broken >&2; exit 8"}) {
        EstimateHome fixture;
        fixture.tools.add("nmcli", nmcli);
        LinuxNetworkEstimate::refresh(fixture.home.home(), true, fixture.fixed(2.5e6));
        EXPECT_EQ(fixture.measurements, 1) << nmcli;
        std::optional<DownloadSpeedSample> stored =
            LinuxNetworkEstimate::sample(fixture.home.home());
        ASSERT_TRUE(stored) << nmcli;
        EXPECT_EQ(stored->bytesPerSecond, 2.5e6);
        struct stat st {};
        ASSERT_EQ(::stat(fixture.file().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(fixture.home.path(".local/state/quorvel-linux").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST(LinuxNetworkEstimate, AFailedMeasurementOrALinkedFileKeepsWhatWasThere) {
    EstimateHome fixture;
    fixture.tools.add("nmcli", "echo no");
    fixture.home.write(".local/state/quorvel-linux/network-speed.json",
                       R"({"bytesPerSecond":1000,"measuredAt":5})");
    // The measurement throws before anything is written, so the speed of 1000 stored above must
    // still be readable.
    LinuxNetworkEstimate::refresh(fixture.home.home(), true, []() -> DownloadSpeedSample {
        throw std::runtime_error("no network");
    });
    ASSERT_TRUE(LinuxNetworkEstimate::sample(fixture.home.home()));
    EXPECT_EQ(LinuxNetworkEstimate::sample(fixture.home.home())->bytesPerSecond, 1000);

    const std::string target = fixture.home.write("elsewhere.json", "untouched");
    ::unlink(fixture.file().c_str());
    // The link takes the place of the state file. The refresh must neither replace the contents of
    // its target nor report a failure to the caller.
    fixture.home.symlink(target, ".local/state/quorvel-linux/network-speed.json");
    LinuxNetworkEstimate::refresh(fixture.home.home(), true, fixture.fixed(1e6));
    EXPECT_EQ(testing::readFile(target), "untouched");
    EXPECT_FALSE(LinuxNetworkEstimate::sample(fixture.home.home()));
}

TEST(LinuxNetworkEstimate, OnlyPlausibleSpeedsCountAndTheFileStaysBelowHome) {
    EstimateHome fixture;
    // The variable is set to show that it has no effect: the path is built from the given home
    // folder alone.
    fixture.home.env().set("XDG_STATE_HOME", fixture.home.root() + "/state");
    EXPECT_EQ(LinuxNetworkEstimate::file(fixture.home.home()), fixture.file());
    struct Case {
        const char* text;
        bool counts;
    };
    // Both limits belong to the range: 1 and 1e12 count, while 0.5 and 1.5e12 don't. A negative
    // measuredAt is accepted, but a missing one makes the whole sample invalid.
    const Case cases[] = {
        {R"({"bytesPerSecond":0.5,"measuredAt":0})", false},
        {R"({"bytesPerSecond":1,"measuredAt":0})", true},
        {R"({"bytesPerSecond":1e12,"measuredAt":-3})", true},
        {R"({"bytesPerSecond":1.5e12,"measuredAt":0})", false},
        {R"({"bytesPerSecond":100})", false},
        {"garbage", false},
    };
    for (const Case& c : cases) {
        fixture.home.write(".local/state/quorvel-linux/network-speed.json", c.text);
        EXPECT_EQ(LinuxNetworkEstimate::sample(fixture.home.home()).has_value(), c.counts)
            << c.text;
    }
}

TEST(LinuxNetworkEstimate, ARealProbeTransferOverHttpsBecomesTheStoredSample) {
    EstimateHome fixture;
    fixture.tools.add("nmcli", "echo no");
    // A proxy named in the environment could draw the transfer away from the local server.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        fixture.home.env().unset(name);
    }
    testing::TestCertificateAuthority authority(fixture.home.root());
    NetworkSpeedProbe::Endpoint endpoint;
    const std::string probe = NetworkSpeedProbe::probeFile();
    testing::LoopbackHttpServer server(
        [&](const testing::HttpRequest& request) {
            testing::HttpReply reply;
            // A request for another path gets 404, so the test also fixes the path that the probe
            // asks for.
            if (request.path != "/network-probe.bin") {
                reply.status = 404;
                return reply;
            }
            reply.headers = {{"Content-Type", "application/octet-stream"},
                             {"Content-Length", std::to_string(probe.size())}};
            // Paced: a loopback transfer at full speed can end sooner than the
            // shortest duration a sample may have, and would be refused.
            reply.stream = testing::pacedBody(probe);
            return reply;
        },
        authority.issue({endpoint.host}));
    // The connection goes to the local server while the endpoint keeps its host name. The
    // certificate was issued for that name, and caFile names the test authority that vouches for
    // it.
    endpoint.connectTo = server.address();
    endpoint.caFile = authority.caFile();

    LinuxNetworkEstimate::refresh(fixture.home.home(), true,
                                  [&] { return NetworkSpeedProbe::measure(endpoint); });
    std::optional<DownloadSpeedSample> stored = LinuxNetworkEstimate::sample(fixture.home.home());
    ASSERT_TRUE(stored);
    EXPECT_GE(stored->bytesPerSecond, 1);
    // One refresh makes exactly one request.
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace quorvel
