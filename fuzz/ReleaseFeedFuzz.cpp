// Version texts: the update host's release feed, decoded and searched for a
// release to offer; the version numbers of install folder names; and a
// .tool-versions file, as the version-manager rows read it.
#include <string>

#include "fuzz/FuzzTarget.hpp"
#include "linux/automation/LinuxReleaseFeed.hpp"
#include "linux/automation/LinuxVersionOrder.hpp"
#include "linux/scan/LinuxInstallFolders.hpp"
#include "linux/scan/LinuxVersionManagerCatalog.hpp"
#include "platform/Json.hpp"

using namespace quorvel;

namespace {

void folderVersions(std::string_view text) {
    const LinuxInstallFolders::Version version = LinuxInstallFolders::parseVersion(text);
    for (std::int64_t number : version) {
        if (number < 0) {
            fuzz::fail("a folder name's numbers are never negative");
        }
    }
    if (!version.empty() && LinuxInstallFolders::firstNumberOffset(text) >= text.size()) {
        fuzz::fail("a name with a number has a first number");
    }
}

void toolVersions(std::string_view text) {
    for (const auto& [tool, version] : LinuxVersionManagerCatalog::parseToolVersions(text)) {
        // Both are single fields of one line.
        if (tool.empty() || tool.find_first_of(" \t\n\r") != std::string::npos ||
            version.find_first_of(" \t\n\r") != std::string::npos) {
            fuzz::fail("a tool and its version are one field each");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    folderVersions(text);
    toolVersions(text);
    LinuxReleaseFeed feed;
    try {
        feed = LinuxReleaseFeed::decode(text);
    } catch (const json::DecodeError&) {
        return 0;
    }
    auto isNewer = [](const std::string& candidate, const std::string& installed) {
        return LinuxVersionOrder::isNewer(candidate, installed);
    };
    for (const char* architecture : {"amd64", "arm64", "i386"}) {
        (void)feed.newestCompatible(architecture, "0", isNewer);
        (void)feed.newestAppImage(architecture, "0", isNewer);
    }
    for (const auto& release : feed.releases) {
        (void)LinuxVersionOrder::components(release.version);
    }
    return 0;
}
