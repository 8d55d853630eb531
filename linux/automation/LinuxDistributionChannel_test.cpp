/*
 * Checks how the delivery channel is decided on three levels: the pure choice between the file
 * text and APPIMAGE, the reading of a real channel file laid out in a temporary home, and the
 * lookup of the running program through /proc. The first two tests pass the texts, the environment
 * and the executable path explicitly, so their results don't depend on where the test program
 * itself is installed.
 */
#include <gtest/gtest.h>

#include "linux/automation/LinuxDistributionChannel.hpp"
#include "linux/base/RunningProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using Channel = LinuxDistributionChannel;

TEST(LinuxDistributionChannel, AValidFileWinsOverAppImageWhichWinsOverTheDefault) {
    struct Case {
        std::optional<std::string> file;
        std::optional<std::string> appImage;
        Channel expected;
    };
    // The file must name a channel exactly: "APT" has the wrong case, so APPIMAGE decides, and
    // "apt-get" merely starts like a channel, so without APPIMAGE the default remains. A file
    // naming the default "deb" still beats APPIMAGE.
    const Case cases[] = {
        {"apt\n", std::nullopt, Channel::apt},
        {"  appimage ", std::nullopt, Channel::appimage},
        {"deb", "/tmp/Quorvel.AppImage", Channel::deb},
        {"APT", "/tmp/Quorvel.AppImage", Channel::appimage},
        {"apt-get", std::nullopt, Channel::deb},
        {std::nullopt, "   ", Channel::deb},
        {std::nullopt, "/tmp/Quorvel.AppImage", Channel::appimage},
        {std::nullopt, std::nullopt, Channel::deb},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Channel::resolve(c.file, c.appImage), c.expected)
            << c.file.value_or("<none>") << " / " << c.appImage.value_or("<none>");
    }
    EXPECT_EQ(Channel(Channel::apt).rawValue(), "apt");
    EXPECT_EQ(Channel::fromRawValue("appimage"), Channel(Channel::appimage));
    EXPECT_FALSE(Channel::fromRawValue("Deb"));
}

TEST(LinuxDistributionChannel, TheFileIsReadOnlyBesideTheBinFolderOfTheProgram) {
    testing::TempHome home;
    home.write("prefix/distribution-channel", "apt\n");
    home.write("prefix/bin/quorvel", "", 0755);
    home.write("prefix/lib/distribution-channel", "appimage");
    home.write("prefix/lib/quorvel", "", 0755);

    EXPECT_EQ(Channel::channelFilePath(home.path("prefix/bin/quorvel")),
              home.path("prefix/distribution-channel"));
    EXPECT_FALSE(Channel::channelFilePath(home.path("prefix/lib/quorvel")));
    EXPECT_FALSE(Channel::channelFilePath(""));

    EXPECT_EQ(Channel::current({}, home.path("prefix/bin/quorvel")), Channel::apt);
    // A file beside a program outside "bin" is never read.
    EXPECT_EQ(Channel::current({}, home.path("prefix/lib/quorvel")), Channel::deb);
    EXPECT_EQ(Channel::current({{"APPIMAGE", "/x.AppImage"}}, home.path("prefix/lib/quorvel")),
              Channel::appimage);
    // The bytes ff fe can't occur in UTF-8, so the file counts as naming no channel, and the empty
    // environment leaves the default.
    home.write("prefix/distribution-channel", "\xff\xfe");
    EXPECT_EQ(Channel::current({}, home.path("prefix/bin/quorvel")), Channel::deb);
}

TEST(LinuxDistributionChannel, TheRunningProgramIsFoundThroughProc) {
    std::string self = RunningProgram::executablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self[0], '/');
    // The name of the test executable is part of the expectation, so renaming that build target
    // breaks this line.
    EXPECT_NE(self.find("linux_automation_tests"), std::string::npos) << self;
}

}  // namespace
}  // namespace quorvel
