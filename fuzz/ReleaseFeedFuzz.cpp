// The update host's release feed, decoded and searched for a release to offer.
#include "fuzz/FuzzTarget.hpp"
#include "linux/automation/LinuxReleaseFeed.hpp"
#include "linux/automation/LinuxVersionOrder.hpp"
#include "platform/Json.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LinuxReleaseFeed feed;
    try {
        feed = LinuxReleaseFeed::decode(fuzz::text(data, size));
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
