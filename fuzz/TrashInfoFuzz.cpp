// A ".trashinfo" file's Path= value, as restoring from the history reads it.
#include "fuzz/FuzzTarget.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::text(data, size);
    (void)LinuxProjectTrash::infoPath(text);
    // Any path we trash reads back from the file written for it.
    auto path = LinuxProjectTrash::infoPath(LinuxProjectTrash::infoText(text, 0));
    if (!path || *path != text) {
        fuzz::fail("a trashed path reads back from its .trashinfo");
    }
    return 0;
}
