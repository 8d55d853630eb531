/*
 * Checks the streaming reader against the document reader by giving both the same texts and
 * comparing the records or error messages. The texts are built by small edits to one encoded
 * record or by joining hand-written JSON pieces, and sorted into those that must be accepted and
 * those that must be refused. Each goes through the stream reader from memory and from a file, and
 * through the one-pass summary. A second test covers a long text, the size bound and a failed
 * read.
 */
#include "core/CleanupRecordReader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/CleanupRecordSummary.hpp"
#include "platform/Json.hpp"

namespace quorvel {
namespace {

using State = CleanupRecord::State;

// A record of every field, the text our writer gives of it.
std::string written() {
    // Many cases below find and replace pieces of this text, so a value changed here must be
    // changed in their search strings too.
    CleanupRecord record;
    record.id = *Uuid::parse("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    // The literal has more digits than a double can hold, so the stored value is the nearest
    // double, and that must survive encoding and reading unchanged.
    record.date = Date{787654321.123456789};
    // Between them the two items cover each optional field both set and left out; the second also
    // has a negative size, quotes, a newline and a non-ASCII letter.
    record.items = {
        {.id = *Uuid::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"),
         .categoryID = "node.npm",
         .categoryName = "npm cache",
         .originalPath = "/home/u/.npm/_cacache",
         .estimatedBytes = 123456789012,
         .trashIdentifier = "Quorvel-_cacache",
         .state = State::trashed},
        {.id = *Uuid::parse("6BA7B811-9DAD-11D1-80B4-00C04FD430C8"),
         .categoryID = "rust.cargo",
         .categoryName = "Cargo \"registry\"\n",
         .originalPath = "/home/u/.cargo/registry/\u00fcber",
         .estimatedBytes = -3,
         .state = State::failed,
         .message = "Permission denied",
         .freedBytes = 4096},
    };
    record.commands = {{"docker.images", "Unused images", 1000, false, "docker: not running"},
                       {"brew.cleanup", "Homebrew", 5, true, std::nullopt}};
    record.skipped = {"Skipped ~/.ssh: credentials", "second line"};
    return record.encode();
}

// The text with the first from replaced by to.
std::string replaced(const std::string& from, const std::string& to) {
    std::string text = written();
    const std::size_t at = text.find(from);
    // Without this check a search string that no longer matches would leave the text valid, and
    // the case would test nothing. The return below then avoids calling replace with npos, which
    // would throw.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Ends in a comma and leaves the object open, so what follows must hold at least one member.
const char* const kHead =
    R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","date":1,"mode":"trash",)";
// Holds only the required fields, with no trashIdentifier, message or freedBytes.
const char* const kItem =
    R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","categoryID":"a","categoryName":"A",)"
    R"("originalPath":"/p","estimatedBytes":5,"state":"deleted"})";

// A record of the given members after the head.
std::string record(const std::string& members) {
    return kHead + members + "}";
}

std::string items(const std::string& elements) {
    // The elements are pasted in as they are, so they may close the array and start another: an
    // item followed by ],"items":[ gives a full array and then an empty one that replaces it.
    return record(R"("commands":[],"skipped":[],"items":[)" + elements + "]");
}

// Texts both readers take.
std::vector<std::string> taken() {
    const std::string item = kItem;
    // The 63 brackets under "unknown" and the object around them make 64 levels, the deepest
    // accepted; refused() holds the same text with one more. Where a key is repeated, the faulty
    // value stands first and the good one last.
    return {
        written(),
        CleanupRecord{}.encode(),
        "\xEF\xBB\xBF " + written() + " \n",
        // A NUL byte ends the text.
        written() + std::string(1, '\0') + "garbage" + std::string(70, '['),
        replaced(R"("id":"3F25)", R"("more":{"a":[1,{"b":null}]},"id":"3f25)"),
        replaced(R"("state":"trashed")", R"("state":"trashed","x":[[],{}],"message":null)"),
        replaced(R"("trashIdentifier":"Quorvel-_cacache")", R"("trashIdentifier":null)"),
        replaced(R"("succeeded":true)", R"("succeeded":true,"message":null)"),
        replaced(R"("freedBytes":4096)", R"("freedBytes":null)"),
        record(R"("commands":[],"skipped":[],"items":[],"unknown":)" + std::string(63, '[') +
               std::string(63, ']')),
        // Of two equal keys the last counts, whatever the first was.
        record(R"("items":[1,{}],"commands":[],"skipped":[7],"items":[)" + item +
               R"(],"skipped":["s"],"mode":"Trash","mode":"permanent")"),
        items(R"({"state":"gone","estimatedBytes":1.5,"id":"x",)" + item.substr(1)),
        items(item + R"(],"items":[)"),
        items(item + "," + item),
    };
}

// Texts both refuse, each for its own fault.
std::vector<std::string> refused() {
    const std::string item = kItem;
    // The item without its closing brace, so that a case can add another field to it.
    const std::string open = item.substr(0, item.size() - 1);
    // Where an array is swapped for another value, the old one is moved under the unknown key
    // "was". The text stays well-formed JSON, and the only fault is the one meant. In the case
    // with four faults, "mode" is the one to be named.
    return {
        "",
        "[]",
        "\"record\"",
        "5",
        "null",
        written().substr(0, written().size() - 1),
        written() + "x",
        written() + written(),
        std::string(65, '[') + std::string(65, ']'),
        record(R"("commands":[],"skipped":[],"items":[],"unknown":)" + std::string(64, '[') +
               std::string(64, ']')),
        replaced(R"("id":"3F25)", R"("id":"3F25-)"),
        replaced(R"(,"id":"3F25)", R"(,"di":"3F25)"),
        record(R"("commands":[],"skipped":[],"items":[],"date":"1")"),
        replaced(R"("mode":"trash")", R"("mode":"Trash")"),
        replaced(R"("mode":"trash")", R"("mode":null)"),
        replaced(R"("items":[)", R"("items":{},"was":[)"),
        replaced(R"("items":[)", R"("items":null,"was":[)"),
        replaced(R"("commands":[)", R"("commandz":[)"),
        replaced(R"("skipped":[)", R"("skipped":[1,)"),
        replaced(R"("skipped":[)", R"("skipped":"one","was":[)"),
        items("1"),
        items("[]"),
        items(item + ",null"),
        replaced(R"("estimatedBytes":123456789012)", R"("estimatedBytes":1.5)"),
        replaced(R"("estimatedBytes":123456789012)", R"("estimatedBytes":true)"),
        replaced(R"("estimatedBytes":123456789012)", R"("estimatedBytes":"5")"),
        replaced(R"("estimatedBytes":123456789012)", R"("estimatedBytes":18446744073709551615)"),
        replaced(R"("estimatedBytes":123456789012)", R"("estimatedBytes":1e400)"),
        replaced(R"("originalPath":"/home/u/.npm)", R"("originalPat":"/home/u/.npm)"),
        replaced(R"("state":"trashed")", R"("state":"gone")"),
        replaced(R"("state":"trashed")", R"("state":["trashed"])"),
        replaced(R"("trashIdentifier":"Quorvel-_cacache")", R"("trashIdentifier":false)"),
        replaced(R"("message":"Permission denied")", R"("message":7)"),
        replaced(R"("freedBytes":4096)", R"("freedBytes":"4096")"),
        replaced(R"("freedBytes":4096)", R"("freedBytes":4096.5)"),
        replaced(R"("succeeded":true)", R"("succeeded":1)"),
        replaced(R"("estimatedBytes":1000)", R"("estimatedBytes":1000.0)"),
        replaced(R"("name":"Homebrew")", R"("nam":"Homebrew")"),
        // The last of two equal keys is at fault.
        items(item + R"(],"items":[{"state":"gone"})"),
        items(open + R"(,"estimatedBytes":1.5})"),
        // Several faults: the document reader's first is named.
        record(R"("commands":[{}],"skipped":[3],"items":[1],"mode":"x")"),
        items(item + R"(,{"id":"y"},{"state":"z"})"),
    };
}

// The record as the document reader gives it, or its error.
struct Read {
    // Set on success, with error left empty; on a refusal it is the other way round.
    std::optional<CleanupRecord> record;
    std::string error;
};

Read byDocument(const std::string& text) {
    // Only DecodeError counts as a refusal. Another exception passes through and fails the test.
    try {
        return {CleanupRecord::fromJson(json::parse(text)), ""};
    } catch (const json::DecodeError& error) {
        return {std::nullopt, error.what()};
    }
}

template <class Reading>
Read byStream(Reading reading) {
    // The reading is passed as a callable so that it runs inside this try, whether it decodes a
    // string or reads a file.
    try {
        return {reading(), ""};
    } catch (const json::DecodeError& error) {
        return {std::nullopt, error.what()};
    }
}

// What the document reader says of a text the stream reader must say too,
// save the library's own words for a text that is not JSON.
void expectAlike(const Read& document, const Read& stream, const std::string& text,
                 const char* how) {
    SCOPED_TRACE(std::string(how) + ": " + text.substr(0, 300));
    // The assertion leaves this function on a mismatch, so the lines below may dereference the
    // stream's record whenever the document has one.
    ASSERT_EQ(stream.record.has_value(), document.record.has_value())
        << document.error << " / " << stream.error;
    if (document.record) {
        EXPECT_EQ(*stream.record, *document.record);
        EXPECT_EQ(stream.record->date.sinceReferenceDate, document.record->date.sinceReferenceDate);
    } else if (document.error.rfind("malformed JSON", 0) == 0) {
        EXPECT_EQ(stream.error.rfind("malformed JSON", 0), 0u) << stream.error;
    } else {
        EXPECT_EQ(stream.error, document.error);
    }
}

// A file of the text, open for reading.
class TextFile {
public:
    explicit TextFile(const std::string& text) {
        // An array and not a literal, because mkstemp writes the chosen name over the X
        // characters. The name is unlinked at once, so no file stays behind even if the test stops
        // early; the descriptor keeps the content alive.
        char name[] = "/tmp/quorvel-record-XXXXXX";
        fd_ = ::mkstemp(name);
        ::unlink(name);
        // Writing leaves the offset at the end of the text, so it must be set back to 0 or the
        // reader would find nothing.
        EXPECT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::lseek(fd_, 0, SEEK_SET);
    }
    // The file has no name any more, so closing its descriptor also frees its space.
    ~TextFile() { ::close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

TEST(CleanupRecordReader, TakesAndRefusesWhatTheDocumentReaderDoes) {
    for (const bool takes : {true, false}) {
        for (const std::string& text : takes ? taken() : refused()) {
            const Read document = byDocument(text);
            // Holds the document reader to the list first; otherwise two readers wrong in the same
            // way would still agree. It also guarantees the record that the summary check
            // dereferences.
            ASSERT_EQ(document.record.has_value(), takes) << text << ": " << document.error;
            expectAlike(document, byStream([&text] { return CleanupRecordReader::decode(text); }),
                        text, "decoded");
            // The bound of 1u << 20 is 1048576 bytes, far above these texts, so the bound plays no
            // part here.
            TextFile file(text);
            expectAlike(document, byStream([&file] {
                            return CleanupRecordReader::read(file.fd(), 1u << 20);
                        }),
                        text, "read from a file");
            // The one-pass summary refuses the same, and counts what the
            // record holds.
            std::istringstream in(text);
            try {
                const CleanupRecordSummary summary = CleanupRecordSummary::read(in);
                // For a text that should be refused there is no document record, so the test must
                // stop here before the next line uses it.
                ASSERT_TRUE(takes) << text;
                EXPECT_EQ(summary, CleanupRecordSummary::of(*document.record)) << text;
            } catch (const json::DecodeError& error) {
                EXPECT_FALSE(takes) << text << ": " << error.what();
            }
        }
    }
}

TEST(CleanupRecordReader, ReadsARecordOfManyPiecesAndRefusesAFailedRead) {
    CleanupRecord record;
    // The number i goes into the path, the size and the trash identifier, so a lost, doubled or
    // swapped item would break the comparison.
    for (int i = 0; i < 20000; ++i) {
        record.items.push_back({.categoryID = "node.npm",
                                .categoryName = "npm cache",
                                .originalPath = "/home/u/.npm/_cacache/" + std::to_string(i),
                                .estimatedBytes = i,
                                .trashIdentifier = "Quorvel-" + std::to_string(i),
                                .state = State::trashed});
    }
    const std::string text = record.encode();
    // Guards the point of the test: 3u << 20 is 3145728 bytes, which takes more than 157 bytes for
    // each of the 20000 items.
    ASSERT_GT(text.size(), 3u << 20);
    TextFile file(text);
    // The bound equals the length of the text, which shows that it is inclusive; the next read
    // allows one byte less and must fail.
    EXPECT_EQ(CleanupRecordReader::read(file.fd(), text.size()), record);

    // A fresh file, because the first one's offset has been moved by reading.
    TextFile again(text);
    try {
        (void)CleanupRecordReader::read(again.fd(), text.size() - 1);
        ADD_FAILURE() << "a text past its bound was read";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EFBIG);
    }
    // A directory can be opened for reading, but reading from it fails with EISDIR. That gives a
    // real read error, which must arrive as a system_error and not as malformed JSON.
    const int folder = ::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    try {
        (void)CleanupRecordReader::read(folder, 1u << 20);
        ADD_FAILURE() << "a folder was read as a record";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EISDIR);
    }
    ::close(folder);
}

}  // namespace
}  // namespace quorvel
