/*
 * Checks where the version and distribution come from and how they end up in the User-Agent
 * header. Environment changes go through scoped helpers and release files are written to a
 * temporary home.
 */
#include <gtest/gtest.h>

#include "linux/automation/LinuxClientIdentity.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

TEST(LinuxClientIdentity, TheVersionComesFromTheEnvironmentWhenItHoldsOne) {
    testing::ScopedEnv env;
    env.unset("QUORVEL_VERSION");
    // The literal has to change together with build::kVersion.
    EXPECT_EQ(LinuxClientIdentity::version(), "1.1.1");
    env.set("QUORVEL_VERSION", "   \n");
    EXPECT_EQ(LinuxClientIdentity::version(), "1.1.1");
    env.set("QUORVEL_VERSION", " 2.0.1~beta\n");
    EXPECT_EQ(LinuxClientIdentity::version(), "2.0.1~beta");
    // Only the beginning and the end are compared, because the distribution between them depends
    // on the machine running the test.
    EXPECT_EQ(LinuxClientIdentity::userAgent().rfind("Quorvel/2.0.1~beta (Linux; ", 0), 0u);
    EXPECT_TRUE(LinuxClientIdentity::userAgent().ends_with("; amd64)"));

    http::Request request = LinuxClientIdentity::request("https://example.invalid/x");
    // The request already carries its own header, so this makes two that differ in case; apply
    // must leave one.
    request.headers.emplace_back("user-agent", "stale");
    LinuxClientIdentity::apply(request);
    ASSERT_EQ(request.headers.size(), 1u);
    EXPECT_EQ(request.headers[0].first, "User-Agent");
    EXPECT_EQ(request.headers[0].second, LinuxClientIdentity::userAgent());
}

TEST(LinuxClientIdentity, TheDistributionIsReadFromTheReleaseFile) {
    testing::TempHome home;
    struct Case {
        const char* text;
        const char* distribution;
    };
    // The cases cover fallback and parsing together. An empty NAME, quoted or not, yields to ID;
    // ID_LIKE is not taken for ID, which leaves "Ubuntu". Single quotes are kept, a lone double
    // quote survives, and "élan" shows that the first character may take more than one byte.
    const Case cases[] = {
        {"ID=ubuntu\nNAME=\"Ubuntu Noble  Numbat\"\n", "Ubuntu Noble  Numbat"},
        {"NAME=\nID=debian\n", "Debian"},
        {"NAME=\"\"\r\nID=fedora", "Fedora"},
        {"PRETTY_NAME=\"X\"\nID_LIKE=arch\n", "Ubuntu"},
        {"=NAME\nNAME = spaced\nNAME=Mint\n", "Mint"},
        {"NAME='Single'\n", "'Single'"},
        {"NAME=\"\n", "\""},
        {"ID=élan\n", "Élan"},
    };
    for (const Case& c : cases) {
        const std::string file = home.write("os-release", c.text);
        EXPECT_EQ(LinuxClientIdentity::distribution(file), c.distribution) << c.text;
    }
    EXPECT_EQ(LinuxClientIdentity::distribution(home.path("missing")), "Ubuntu");
    EXPECT_EQ(LinuxClientIdentity::osRelease("ID", home.write("r", "ID=arch  \n")), "arch");
}

}  // namespace
}  // namespace quorvel
