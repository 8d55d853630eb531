// The last scan's cache file, read back as the main window does at launch.
#include "fuzz/FuzzTarget.hpp"
#include "linux/scan/LinuxScanCache.hpp"
#include "platform/Dates.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& home = fuzz::scratchFolder();
    fuzz::writeFile(LinuxScanCache::filePath(home), fuzz::text(data, size));
    auto cached = LinuxScanCache::load(home);
    if (!cached) {
        return 0;
    }
    (void)LinuxScanCache::relativeAge(cached->savedAt, Date::now());
    (void)LinuxScanCache::relativeAge(Date::now(), cached->savedAt);
    return 0;
}
