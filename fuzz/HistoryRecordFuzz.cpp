// A history file: one clean-up record as JSON, read as the history reads it
// (its events, item by item, from the text and from the file) against the
// document reader, and in one pass for its summary.
#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "core/CleanupRecord.hpp"
#include "core/CleanupRecordReader.hpp"
#include "core/CleanupRecordSummary.hpp"
#include "fuzz/FuzzTarget.hpp"
#include "platform/Json.hpp"

using namespace quorvel;

namespace {

bool malformed(const std::string& message) {
    return message.rfind("malformed JSON", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::text(data, size));
    std::optional<CleanupRecord> document;
    std::string documentError;
    try {
        document = CleanupRecord::fromJson(json::parse(text));
    } catch (const json::DecodeError& error) {
        documentError = error.what();
    }
    std::optional<CleanupRecord> record;
    try {
        record = CleanupRecordReader::decode(text);
    } catch (const json::DecodeError& error) {
        if (document) {
            fuzz::fail("the record reader refuses a record the document reader takes");
        }
        // The same fault named, but for the library's words on a text that
        // is not JSON.
        if (malformed(documentError) ? !malformed(error.what()) : documentError != error.what()) {
            fuzz::fail("the record reader names the document reader's fault");
        }
    }
    if (record && !document) {
        fuzz::fail("the record reader takes a record the document reader refuses");
    }
    if (record && *record != *document) {
        fuzz::fail("the record reader gives the document reader's record");
    }
    // As the history reads a record file: from its descriptor, a piece at a
    // time.
    const std::string path = fuzz::scratchFolder() + "/record.json";
    fuzz::writeFile(path, text);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::optional<CleanupRecord> fromFile;
    try {
        fromFile = CleanupRecordReader::read(fd, text.size());
    } catch (const json::DecodeError&) {
    }
    ::close(fd);
    if (fromFile != record) {
        fuzz::fail("a record file reads as its text decodes");
    }
    std::optional<CleanupRecordSummary> summary;
    try {
        std::istringstream in(text);
        summary = CleanupRecordSummary::read(in);
    } catch (const json::DecodeError&) {
    }
    if (summary.has_value() != record.has_value()) {
        fuzz::fail("the one-pass read takes what the record reader takes");
    }
    if (!record) {
        return 0;
    }
    if (*summary != CleanupRecordSummary::of(*record)) {
        fuzz::fail("the one-pass read counts what the record holds");
    }
    (void)record->processedBytes();
    (void)record->knownFreedBytes();
    // The scanner and the desktop program rewrite records they read.
    if (CleanupRecordReader::decode(record->encode()) != *record) {
        fuzz::fail("a record reads back as written");
    }
    return 0;
}
