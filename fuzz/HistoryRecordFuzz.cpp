// A history file: one clean-up record as JSON.
#include "core/CleanupRecord.hpp"
#include "fuzz/FuzzTarget.hpp"
#include "platform/Json.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CleanupRecord record;
    try {
        record = CleanupRecord::decode(fuzz::text(data, size));
    } catch (const json::DecodeError&) {
        return 0;
    }
    (void)record.processedBytes();
    (void)record.knownFreedBytes();
    // The scanner and the desktop program rewrite records they read.
    if (CleanupRecord::decode(record.encode()) != record) {
        fuzz::fail("a record reads back as written");
    }
    return 0;
}
