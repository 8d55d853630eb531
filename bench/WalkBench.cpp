// Measures the given folders once with the parallel walker and prints their
// allocated bytes: the program bench/run times against du and gdu.

#include <cstdio>
#include <string>
#include <vector>

#include "linux/scan/LinuxDirectorySize.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> folders(argv + 1, argv + argc);
    if (folders.empty()) {
        std::fputs("usage: quorvel-bench-walk FOLDER...\n", stderr);
        return 2;
    }
    long long bytes = quorvel::LinuxDirectorySize::allocatedBytes(folders);
    std::printf("%lld\n", bytes);
    return 0;
}
