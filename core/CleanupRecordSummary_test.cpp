/*
 * Checks that a summary agrees with the record it stands for, whichever way it was made: from the
 * record in memory, from the record's JSON text or from its own stored form. The first test works
 * out figures by hand for one sample record and also compares them with the record's own sums. The
 * second alters that record's text in many ways and asks whether the streaming read and the full
 * decoding agree on refusing each one.
 */
#include "core/CleanupRecordSummary.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "core/CleanupRecordReader.hpp"

namespace quorvel {
namespace {

using State = CleanupRecord::State;

// The ID is built before name is moved from; the other way round it would use a string whose
// content is no longer certain.
CleanupRecord::Item item(std::int64_t bytes, State state, std::string name) {
    CleanupRecord::Item entry;
    entry.categoryID = "test." + name;
    entry.categoryName = std::move(name);
    entry.originalPath = "/home/u/x";
    entry.estimatedBytes = bytes;
    entry.state = state;
    return entry;
}

CleanupRecord sample() {
    CleanupRecord record;
    record.date = Date{812'345'678.25};
    record.mode = CleanupMode::permanent;
    // The name npm comes from two items and a command, pip has spaces to trim, one estimate is
    // negative, and the two failed items differ in whether they freed anything.
    record.items = {item(100, State::deleted, "npm"),  item(50, State::trashed, " pip "),
                    item(20, State::restored, "npm"),  item(7, State::failed, "failing"),
                    item(-40, State::deleted, "yarn"), item(900, State::failed, "partly")};
    // back() is the item named partly, so this line depends on the order of the list above.
    record.items.back().freedBytes = 300;
    record.items[1].trashIdentifier = "Quorvel-x";
    record.commands = {{"docker.images", "Docker images", 9, true, std::nullopt},
                       {"brew", "Homebrew", 3, false, std::string("exit 1")},
                       {"npm.cache", "npm", 1, true, std::nullopt}};
    record.skipped = {"one"};
    return record;
}

CleanupRecordSummary streamed(const std::string& text) {
    std::istringstream in(text);
    return CleanupRecordSummary::read(in);
}

TEST(CleanupRecordSummary, CountsEachStateAndNamesAsTheRecordDoes) {
    const CleanupRecord record = sample();
    const CleanupRecordSummary summary = CleanupRecordSummary::of(record);
    EXPECT_EQ(summary.id, record.id);
    EXPECT_EQ(summary.date, record.date);
    EXPECT_EQ(summary.mode, record.mode);
    EXPECT_EQ(summary.deleted, (CleanupRecordSummary::Tally{2, 100}));  // -40 counts 0
    EXPECT_EQ(summary.trashed, (CleanupRecordSummary::Tally{1, 50}));
    EXPECT_EQ(summary.restored, (CleanupRecordSummary::Tally{1, 20}));
    // 7 + 900: failed items count with their whole estimate here, and the 300 bytes freed are kept
    // apart in partlyFreed.
    EXPECT_EQ(summary.failed, (CleanupRecordSummary::Tally{2, 907}));
    EXPECT_EQ(summary.partlyFreed, 300);
    // npm is listed once for its three uses. The names failing, partly and Homebrew are absent
    // because those items and that command failed.
    EXPECT_EQ(summary.categories,
              (std::vector<std::string>{"npm", "pip", "yarn", "Docker images"}));
    EXPECT_EQ(summary.processedBytes(), record.processedBytes());
    EXPECT_EQ(summary.freedBytes(), record.freedBytes());
    EXPECT_EQ(summary.knownFreedBytes(), record.knownFreedBytes());
    // 50 trashed + 100 deleted + 20 restored. Fixed numbers are checked too, since comparing with
    // the record alone would pass if both sums were wrong in the same way.
    EXPECT_EQ(summary.processedBytes(), 170);
    // 50 trashed + 100 deleted + 300 partly freed; the restored 20 are out.
    EXPECT_EQ(summary.freedBytes(), 450);
    EXPECT_TRUE(summary.movedAnythingToTrash());

    // Read in one pass from the text, in the stored form and back.
    EXPECT_EQ(streamed(record.encode()), summary);
    EXPECT_EQ(CleanupRecordSummary::fromJson(json::Value(summary.toJson())), summary);
    // One stored before partly freed bytes counted is not taken: it is made again.
    nlohmann::json older = summary.toJson();
    older.erase("partlyFreed");
    EXPECT_THROW(CleanupRecordSummary::fromJson(json::Value(older)), json::DecodeError);

    // Starts from a record without items, so each figure comes from add alone. The failed item is
    // counted but its name is not listed.
    CleanupRecordSummary added = CleanupRecordSummary::of(CleanupRecord{});
    added.add(item(5, State::trashed, "cargo"));
    added.add(item(5, State::failed, "nope"));
    EXPECT_EQ(added.trashed, (CleanupRecordSummary::Tally{1, 5}));
    EXPECT_EQ(added.categories, std::vector<std::string>{"cargo"});
}

// The one-pass read refuses exactly what decoding the whole record refuses.
TEST(CleanupRecordSummary, TheOnePassReadRefusesWhatDecodingRefuses) {
    const CleanupRecord record = sample();
    const std::string good = record.encode();
    // Changes the first match in a copy of the valid text. If the wanted text is not there, the
    // expectation names it before replace throws std::out_of_range for the position npos.
    auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // The first field only labels a failure. In the last case 1e400 is more than a double can
    // hold, and the added key old takes over the original date value, so the text around it stays
    // well formed.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"valid", good},
        {"with white space", " \n" + good + "\n "},
        {"trailing text", good + "x"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"not an object", "[1, 2]"},
        {"empty", ""},
        {"no items", replaced("\"items\":", "\"itemz\":")},
        {"items not an array", replaced("\"items\":[", "\"items\":{\"a\":[")},
        {"bad state", replaced("\"deleted\"", "\"gone\"")},
        {"fractional bytes", replaced("\"estimatedBytes\":100", "\"estimatedBytes\":100.5")},
        {"boolean as a number", replaced("\"succeeded\":true", "\"succeeded\":1")},
        {"an item that is no object", replaced("\"items\":[", "\"items\":[3,")},
        {"a command without a name", replaced("\"name\":\"Homebrew\",", "")},
        {"skipped not text", replaced("\"skipped\":[\"one\"]", "\"skipped\":[1]")},
        {"bad id", replaced("\"id\":\"" + record.id.string(), "\"id\":\"x")},
        {"too deep",
         replaced("\"skipped\":[\"one\"]",
                  "\"skipped\":[\"one\"],\"x\":" + std::string(70, '[') + std::string(70, ']'))},
        {"number overflow", replaced("\"date\":", "\"date\":1e400,\"old\":")},
    };
    for (const auto& [name, text] : cases) {
        // Only a json::DecodeError counts as a refusal; any other exception leaves the loop and
        // fails the test.
        bool decodes = true;
        try {
            (void)CleanupRecordReader::decode(text);
        } catch (const json::DecodeError&) {
            decodes = false;
        }
        bool reads = true;
        try {
            (void)streamed(text);
        } catch (const json::DecodeError&) {
            reads = false;
        }
        // The two outcomes are compared with each other, not with a fixed answer, so a change to
        // the rules must reach both ways of reading.
        EXPECT_EQ(reads, decodes) << name;
    }
}

}  // namespace
}  // namespace quorvel
