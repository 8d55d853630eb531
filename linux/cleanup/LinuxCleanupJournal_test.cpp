#include "linux/cleanup/LinuxCleanupJournal.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/Descriptor.hpp"
#include "platform/DirectoryHandle.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using Line = LinuxCleanupJournal::Line;

LinuxCleanupJournal::Found found(const std::string& folder, const Uuid& record) {
    int error = 0;
    auto dir = DirectoryHandle::open(folder, error);
    EXPECT_TRUE(dir) << error;
    auto journal = LinuxCleanupJournal::read(*dir, LinuxCleanupJournal::fileName(record));
    EXPECT_TRUE(journal);
    return std::move(*journal);
}

std::vector<Line> linesOf(const LinuxCleanupJournal::Found& journal) {
    std::vector<Line> lines;
    EXPECT_TRUE(LinuxCleanupJournal::forEachLine(journal,
                                                 [&](const Line& line) { lines.push_back(line); }));
    return lines;
}

// A journal is read a piece at a time, in bounded memory: lines across the
// pieces' edges, one cut short, a last one without its line break and one
// longer than any entry writes (passed over) come out as a reading of the
// whole text gives them, each with the mark that follows it (a mark after
// another entry's line is passed over).
TEST(LinuxCleanupJournal, ReadsLineByLineAsTheWholeTextReads) {
    testing::TempHome home;
    const std::string folder = home.mkdirs("history");
    const Uuid record = Uuid::random();
    std::string text =
        "{\"record\":\"" + record.string() + "\",\"mode\":\"permanent\",\"date\":12.5}\n";
    std::vector<Line> written;
    for (int i = 0; i < 3000; ++i) {
        Line line;
        line.item = Uuid::random();
        line.categoryID = "node.npm";
        line.categoryName = "npm \"cache\"";
        line.originalPath =
            "/home/u/.cache/x/" + std::string(i % 97, 'a') + " " + std::to_string(i);
        line.estimatedBytes = i;
        if (i % 3 == 0) {
            line.staging = "/home/u/.cache/x/" + LinuxCleanupJournal::stagingName();
            line.stagingID = LinuxFileID{2049, static_cast<std::uint64_t>(i) << 40};
        } else if (i % 3 == 1) {
            line.trash = "/home/u/.local/share/Trash";
            line.trashIdentifier = "Quorvel-" + std::to_string(i);
        }
        if (i % 5 == 0) {
            line.removing = LinuxFileID{2049, static_cast<std::uint64_t>(i)};
        }
        written.push_back(line);
        text += LinuxCleanupJournal::encode(record, line) + "\n";
        if (i % 7 == 1 && i > 1) {
            Line earlier = written[written.size() - 2];
            earlier.removing = LinuxFileID{1, 1};
            const std::string both = LinuxCleanupJournal::encode(record, earlier);
            text += both.substr(both.find('\n') + 1) + "\n";
        }
        if (i == 1500) {
            text += std::string(std::size_t{3} << 20, 'x') + "\n";
        }
        if (i == 2000) {
            text += "{\"record\":\"" + record.string() + "\",\"item\":\"cut short\n";
        }
    }
    text.pop_back();
    testing::writeFile(folder + "/" + LinuxCleanupJournal::fileName(record), text);

    const LinuxCleanupJournal::Found journal = found(folder, record);
    EXPECT_TRUE(journal.ended);
    EXPECT_EQ(journal.head.record, record);
    EXPECT_EQ(journal.head.mode, CleanupMode::permanent);
    EXPECT_EQ(journal.head.date, 12.5);
    const std::vector<Line> lines = linesOf(journal);
    EXPECT_EQ(lines, written);
    EXPECT_EQ(LinuxCleanupJournal::parse(text).lines, lines);
}

// A line whose write failed part-way (a full disk) leaves a fragment that
// the next line does not join: that one reads, and the journal is dated by
// the start of its run.
TEST(LinuxCleanupJournal, ALineAfterAFailedWriteStillReads) {
    testing::TempHome home;
    const std::string folder = home.mkdirs("history");
    const Uuid record = Uuid::random();
    int writes = 0;
    LinuxCleanupJournal journal(record, CleanupMode::trash, folder, Date{5},
                                [&](int fd, std::string_view bytes) {
                                    if (++writes == 2) {  // the first entry: half of it
                                        Descriptor::writeAll(fd, bytes.substr(0, bytes.size() / 2));
                                        errno = ENOSPC;
                                        return false;
                                    }
                                    return Descriptor::writeAll(fd, bytes);
                                });
    Line first;
    first.originalPath = "/home/u/.cache/a";
    Line second;
    second.originalPath = "/home/u/.cache/b";
    EXPECT_FALSE(journal.append(first));
    EXPECT_EQ(journal.error(), std::strerror(ENOSPC));
    EXPECT_TRUE(journal.append(second));
    journal.close(false);

    const LinuxCleanupJournal::Found read = found(folder, record);
    EXPECT_EQ(read.head.date, 5);
    EXPECT_EQ(linesOf(read), std::vector<Line>{second});
}

}  // namespace
}  // namespace quorvel
