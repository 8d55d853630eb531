// A history file: one clean-up record as JSON, decoded whole and read in one
// pass for its summary.
#include <sstream>

#include "core/CleanupRecord.hpp"
#include "core/CleanupRecordSummary.hpp"
#include "fuzz/FuzzTarget.hpp"
#include "platform/Json.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::text(data, size));
    std::optional<CleanupRecordSummary> summary;
    try {
        std::istringstream in(text);
        summary = CleanupRecordSummary::read(in);
    } catch (const json::DecodeError&) {
    }
    CleanupRecord record;
    try {
        record = CleanupRecord::decode(text);
    } catch (const json::DecodeError&) {
        if (summary) {
            fuzz::fail("the one-pass read takes a record that decoding refuses");
        }
        return 0;
    }
    if (!summary) {
        fuzz::fail("the one-pass read refuses a record that decodes");
    }
    (void)record.processedBytes();
    (void)record.knownFreedBytes();
    // The scanner and the desktop program rewrite records they read.
    if (CleanupRecord::decode(record.encode()) != record) {
        fuzz::fail("a record reads back as written");
    }
    return 0;
}
