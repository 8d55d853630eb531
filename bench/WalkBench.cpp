// Measures the given folders once and prints their allocated bytes: with the
// parallel walker, or with --sequential the sequential engine's measurement.
// The program bench/run times both against du, gdu and the reference walk.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/DiskUsageCalculator.hpp"
#include "linux/scan/LinuxDirectorySize.hpp"

int main(int argc, char** argv) {
    bool sequential = argc > 1 && std::strcmp(argv[1], "--sequential") == 0;
    std::vector<std::string> folders(argv + 1 + (sequential ? 1 : 0), argv + argc);
    if (folders.empty()) {
        std::fputs("usage: quorvel-bench-walk [--sequential] FOLDER...\n", stderr);
        return 2;
    }
    long long bytes = sequential ? quorvel::DiskUsageCalculator::size(folders)
                                 : quorvel::LinuxDirectorySize::allocatedBytes(folders);
    std::printf("%lld\n", bytes);
    return 0;
}
