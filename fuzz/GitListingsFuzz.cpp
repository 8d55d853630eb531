// The kept Git answers of a home, read back as every project check of the
// scanner and the desktop program does.
#include "fuzz/FuzzTarget.hpp"
#include "linux/projects/LinuxGitListings.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string home = "/home/fuzz";
    auto table = LinuxGitListings::parse(fuzz::text(data, size), home);
    if (!table) {
        return 0;
    }
    // What was read writes back whole and reads back the same.
    auto written = LinuxGitListings::serialize(*table, home);
    if (!written || LinuxGitListings::parse(*written, home) != table) {
        fuzz::fail("answers read from a file read back from the file written for them");
    }
    return 0;
}
