// A /proc/<pid>/stat line, as the running-app and project checks read it. Its
// second field is the command name, which a process chooses itself.
#include <string>

#include "fuzz/FuzzTarget.hpp"
#include "linux/base/LinuxProcessStat.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::text(data, size);
    (void)LinuxProcessStat::parse(text);
    // Whatever the name holds, the fields after it read the same.
    std::string line = "4242 (" + std::string(text) +
                       ") S 7 4242 4242 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0 98765 123 45\n";
    auto stat = LinuxProcessStat::parse(line);
    if (!stat || stat->state != 'S' || stat->parent != 7 || stat->flags != 4194560 ||
        stat->startTicks != 98765) {
        fuzz::fail("a command name never changes the fields after it");
    }
    return 0;
}
