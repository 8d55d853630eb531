// The scanner's output as the tray reads it: the panel snapshot, a Quick Clean
// report and the protocol's integer fields.
#include <string>

#include "fuzz/FuzzTarget.hpp"
#include "tray/TrayProtocol.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view output = fuzz::text(data, size);
    if (auto snapshot = tray::parsePanelSnapshot(output);
        snapshot && snapshot->categories.size() > tray::kMaxCategoryRows) {
        fuzz::fail("a snapshot keeps at most kMaxCategoryRows categories");
    }
    (void)tray::parseQuickCleanResult(output);
    tray::ScannerRun run{.readOk = true, .exited = true, .exitStatus = 0, .output = output};
    (void)tray::snapshotFromRun(run);
    (void)tray::quickCleanFromRun(run);
    const std::string field(output);  // up to its first NUL, as a C string
    if (tray::parse_bytes(field.c_str()) < 0) {
        fuzz::fail("a field is never negative");
    }
    return 0;
}
