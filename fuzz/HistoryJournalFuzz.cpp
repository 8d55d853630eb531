// A clean-up's journal: the lines a history load folds into a record.
#include "fuzz/FuzzTarget.hpp"
#include "linux/cleanup/LinuxCleanupJournal.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const LinuxCleanupJournal::Contents contents =
        LinuxCleanupJournal::parse(fuzz::text(data, size));
    if (!contents.record) {
        if (!contents.lines.empty()) {
            fuzz::fail("entry lines without the journal's first line");
        }
        return 0;
    }
    // Every line kept is written back to the same line.
    for (const auto& line : contents.lines) {
        const std::string head =
            "{\"record\":\"" + contents.record->string() + "\",\"mode\":\"trash\",\"date\":0}\n";
        const auto again =
            LinuxCleanupJournal::parse(head + LinuxCleanupJournal::encode(*contents.record, line));
        if (again.lines.size() != 1 || again.lines[0] != line) {
            fuzz::fail("a journal line reads back as written");
        }
    }
    return 0;
}
