/*
 * Pins down the JSON form of a cleanup record and the byte sums drawn from its items. The first
 * two tests encode a sample and decode it again, then alter its JSON to see what decoding lets
 * through and which key path an error names. The others build small records in code and check
 * which item states count as processed, as freed and as known to be freed. Several of them add a
 * successful command of 1000 bytes, which the sums must leave out. Each test makes its own
 * records, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "core/CleanupRecord.hpp"
#include "core/CleanupRecordReader.hpp"
#include "platform/Json.hpp"

namespace quorvel {
namespace {

using Item = CleanupRecord::Item;
using Command = CleanupRecord::Command;
using State = CleanupRecord::State;

// Both are in upper case because the tests compare them with encoded text, and ids are written in
// upper case.
const char* kId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
const char* kItemId = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";

// Between them the two items show each optional field both set and unset, and the two commands do
// so for message. The second item's id is not given, so it is a fresh one on each call; compare
// against the same sample, not a second one.
CleanupRecord sample() {
    CleanupRecord r;
    r.id = *Uuid::parse(kId);
    r.date = Date{787654321.123456789};
    r.mode = CleanupMode::permanent;
    r.items = {
        Item{.id = *Uuid::parse(kItemId),
             .categoryID = "node.npm",
             .categoryName = "npm cache",
             .originalPath = "/home/u/.npm/_cacache",
             .estimatedBytes = 123456789012,
             .trashIdentifier = "_cacache.2",
             .state = State::trashed,
             .message = std::nullopt},
        Item{.categoryID = "rust.cargo",
             .categoryName = "Cargo \"registry\"\n",
             .originalPath = "/home/u/.cargo/registry/\u00fcber",
             .estimatedBytes = 0,
             .state = State::failed,
             .message = "Permission denied",
             .freedBytes = 8192},
    };
    r.commands = {
        Command{.id = "docker.images",
                .name = "Unused images",
                .estimatedBytes = 1000,
                .succeeded = false,
                .message = "docker: not running"},
        Command{.id = "brew.cleanup", .name = "Homebrew", .estimatedBytes = 5, .succeeded = true}};
    r.skipped = {"Skipped ~/.ssh: credentials", "second line"};
    return r;
}

TEST(CleanupRecord, RoundTripsItsCompactJsonForm) {
    CleanupRecord r = sample();
    std::string text = r.encode();
    // Compact: exactly what a plain dump of the same document gives.
    EXPECT_EQ(text, nlohmann::json::parse(text).dump());
    // The second item's category name ends in a line break, so this also shows that it is written
    // as an escape and not as it stands.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    CleanupRecord back = CleanupRecordReader::decode(text);
    EXPECT_EQ(back, r);
    // Compared exactly, without a tolerance, so the text must carry enough digits to give back the
    // same double. Near 787654321 neighbouring doubles are about 0.00000012 apart.
    EXPECT_EQ(back.date.sinceReferenceDate, r.date.sinceReferenceDate);

    auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j["id"], kId);
    EXPECT_TRUE(j["date"].is_number_float());
    EXPECT_EQ(j["mode"], "permanent");
    EXPECT_EQ(j["items"][0]["state"], "trashed");
    // More than 32 bits can hold (4294967295 at most), so a narrowing anywhere on the way would
    // show here.
    EXPECT_EQ(j["items"][0]["estimatedBytes"], 123456789012);
    // An optional without a value is left out altogether, not written as null.
    EXPECT_FALSE(j["items"][0].contains("message"));
    EXPECT_FALSE(j["items"][1].contains("trashIdentifier"));
    EXPECT_EQ(j["items"][1]["freedBytes"], 8192);
    EXPECT_FALSE(j["items"][0].contains("freedBytes"));
    EXPECT_EQ(j["items"][1]["id"].get<std::string>(), r.items[1].id.string());
    EXPECT_FALSE(j["commands"][1].contains("message"));
    EXPECT_EQ(j["commands"][0]["succeeded"], false);

    // Written out exactly as the document dumps, odd names too.
    CleanupRecord odd = r;
    // Holds quotes, a backslash, a line break, a control character and a byte that is not valid
    // UTF-8. That last byte cannot survive encoding, so this record is compared as text only and
    // is not decoded back.
    odd.items[0].originalPath = "/home/u/\"q\"\\\n\x01\xff";
    odd.items[0].message = "caf\u00e9";
    odd.skipped = {"tab\there", ""};
    for (const CleanupRecord* each : {&r, &odd}) {
        // dump throws on invalid UTF-8 by default; the replace handler puts U+FFFD in its place,
        // and encode must do the same. The -1 asks for no indentation, and false keeps characters
        // such as é as they are instead of escaping them.
        EXPECT_EQ(each->encode(),
                  each->toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }

    CleanupRecord empty;
    EXPECT_EQ(empty.encode(), empty.toJson().dump());
    auto e = nlohmann::json::parse(empty.encode());
    // Empty lists are still written. They have to be, since decoding refuses a record that lacks
    // one, as the missing skipped case of the next test shows.
    EXPECT_EQ(e["items"], nlohmann::json::array());
    EXPECT_EQ(e["commands"], nlohmann::json::array());
    EXPECT_EQ(e["skipped"], nlohmann::json::array());
    EXPECT_EQ(CleanupRecordReader::decode(empty.encode()), empty);
}

TEST(CleanupRecord, DecodingIsStrictAboutKnownKeysOnly) {
    const std::string good = sample().encode();
    // Parses the valid text anew on each call, so the changes of one case do not carry over into
    // the next.
    auto mutate = [&](auto&& change) {
        auto j = nlohmann::json::parse(good);
        change(j);
        return j.dump();
    };
    // Accepted: unknown keys at any level, null optionals, lower-case UUIDs,
    // integer dates.
    std::string lenient = mutate([](nlohmann::json& j) {
        j["future"] = {{"x", 1}};
        j["items"][0]["extra"] = true;
        j["commands"][0]["more"] = nullptr;
        // A null in an optional field reads as no value; the null required case below shows that a
        // required field refuses it.
        j["items"][0]["trashIdentifier"] = nullptr;
        j["id"] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
        j["date"] = 100;
    });
    CleanupRecord decoded = CleanupRecordReader::decode(lenient);
    EXPECT_EQ(decoded.items[0].trashIdentifier, std::nullopt);
    // The id was given in lower case, and string() returns it in upper case.
    EXPECT_EQ(decoded.id.string(), kId);
    EXPECT_EQ(decoded.date.sinceReferenceDate, 100.0);

    // Each case breaks one thing in an otherwise valid record. List positions in the key path
    // count from 0, so a wrong state in the second item is items[1].state. 18446744073709551615
    // fits an unsigned 64-bit integer but is beyond the signed maximum of 9223372036854775807, and
    // {1} makes a list holding the number 1.
    struct Bad {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        const char* key;  // the key path the error names
    } bad[] = {
        {"missing skipped", [](auto& j) { j.erase("skipped"); }, "skipped"},
        {"mode in other case", [](auto& j) { j["mode"] = "Trash"; }, "mode"},
        {"fractional bytes", [](auto& j) { j["items"][0]["estimatedBytes"] = 1.5; },
         "items[0].estimatedBytes"},
        {"bytes beyond int64",
         [](auto& j) { j["items"][1]["estimatedBytes"] = 18446744073709551615ULL; },
         "items[1].estimatedBytes"},
        {"bytes as text", [](auto& j) { j["commands"][0]["estimatedBytes"] = "5"; },
         "commands[0].estimatedBytes"},
        {"unknown state", [](auto& j) { j["items"][1]["state"] = "gone"; }, "items[1].state"},
        {"bad uuid", [](auto& j) { j["items"][0]["id"] = "not-a-uuid"; }, "items[0].id"},
        {"succeeded as 1", [](auto& j) { j["commands"][1]["succeeded"] = 1; },
         "commands[1].succeeded"},
        {"date as text", [](auto& j) { j["date"] = "2024-01-01"; }, "date"},
        {"null required", [](auto& j) { j["items"][0]["originalPath"] = nullptr; },
         "items[0].originalPath"},
        {"skipped not strings", [](auto& j) { j["skipped"] = {1}; }, "skipped[0]"},
        {"items not an array", [](auto& j) { j["items"] = nlohmann::json::object(); }, "items"},
    };
    for (const auto& b : bad) {
        try {
            CleanupRecordReader::decode(mutate(b.change));
            // Reached only when decode returned without throwing. It records the failure and lets
            // the loop go on, so one run reports every case that goes wrong.
            ADD_FAILURE() << b.what << " decoded";
        } catch (const json::DecodeError& e) {
            EXPECT_EQ(e.path(), b.key) << b.what << ": " << e.what();
        }
    }
    // Valid JSON, but a list where the record's object should be.
    EXPECT_THROW(CleanupRecordReader::decode("[]"), json::DecodeError);
    // Drops the closing brace, the last character of the compact form, so the object never ends.
    EXPECT_THROW(CleanupRecordReader::decode(good.substr(0, good.size() - 1)), json::DecodeError);
}

TEST(CleanupRecord, ProcessedBytesCountEveryItemThatDidNotFail) {
    CleanupRecord r;
    int n = 0;
    for (auto [bytes, state] : {std::pair{10, State::trashed}, std::pair{20, State::deleted},
                                std::pair{30, State::restored}, std::pair{40, State::failed}}) {
        r.items.push_back(Item{.categoryID = "c" + std::to_string(n++),
                               .categoryName = "",
                               .originalPath = "/p",
                               .estimatedBytes = bytes,
                               .state = state});
    }
    r.commands.push_back(
        Command{.id = "docker.images", .name = "x", .estimatedBytes = 1000, .succeeded = true});
    // 10 trashed + 20 deleted + 30 restored. The failed 40 and the command's 1000 stay out.
    EXPECT_EQ(r.processedBytes(), 60);
    // Fresh records and items get their own identities and the current time.
    EXPECT_NE(r.items[0].id, r.items[1].id);
    EXPECT_NE(CleanupRecord().id, CleanupRecord().id);
    // The clock is read again after the record took its date, so a small difference is normal.
    // std::abs keeps a date far off in either direction from passing.
    EXPECT_LT(std::abs(CleanupRecord().date.secondsSince(Date::now())), 5.0);
}

TEST(CleanupRecord, KnownFreedBytesCountOnlyDeletedItems) {
    auto item = [](std::int64_t bytes, State state) {
        Item i;
        i.originalPath = "/p";
        i.estimatedBytes = bytes;
        i.state = state;
        return i;
    };
    CleanupRecord r;
    for (auto [bytes, state] : {std::pair{10, State::trashed}, std::pair{20, State::deleted},
                                std::pair{30, State::restored}, std::pair{40, State::failed},
                                std::pair{50, State::deleted}}) {
        r.items.push_back(item(bytes, state));
    }
    r.commands.push_back(
        Command{.id = "docker.images", .name = "x", .estimatedBytes = 1000, .succeeded = true});
    // 20 + 50, the two deleted items. The failed one carries no freedBytes and so adds nothing;
    // the next test covers one that does.
    EXPECT_EQ(r.knownFreedBytes(), 70);
    EXPECT_EQ(CleanupRecord().knownFreedBytes(), 0);
    // A record that only moved things to the Trash has freed nothing for sure.
    CleanupRecord trashed;
    trashed.items.push_back(item(99, State::trashed));
    EXPECT_EQ(trashed.knownFreedBytes(), 0);
}

// What a folder partly removed freed counts as freed, and known to be free,
// beside its failure; only on a failed item (a hand-edited record's
// negative figure counts 0).
TEST(CleanupRecord, WhatAFailedItemFreedCountsWhereverFreedBytesCount) {
    auto item = [](std::int64_t bytes, State state, std::optional<std::int64_t> freed) {
        Item i;
        i.estimatedBytes = bytes;
        i.state = state;
        i.freedBytes = freed;
        return i;
    };
    CleanupRecord r;
    // The failed 5000 differs from the 1200 it freed, so using the wrong field shows at once. The
    // last item was deleted whole, and its 999 must be ignored in favour of its estimate of 30.
    r.items = {item(100, State::deleted, std::nullopt), item(5000, State::failed, 1200),
               item(10, State::trashed, std::nullopt), item(7, State::failed, -4),
               item(30, State::deleted, 999)};
    // 1340 in all: the -4 adds nothing instead of lowering the sum.
    EXPECT_EQ(r.freedBytes(), 100 + 1200 + 10 + 30);
    // The same sum without the 10 in the Trash.
    EXPECT_EQ(r.knownFreedBytes(), 100 + 1200 + 30);
    // 100 + 10 + 30: partly freed bytes do not count as processed.
    EXPECT_EQ(r.processedBytes(), 140);
}

TEST(CleanupRecord, FreedBytesLeaveOutWhatWasPutBackOrFailed) {
    auto record = [](std::vector<std::pair<std::int64_t, State>> items) {
        CleanupRecord r;
        for (auto [bytes, state] : items) {
            Item item;
            item.estimatedBytes = bytes;
            item.state = state;
            r.items.push_back(item);
        }
        r.commands.push_back(
            Command{.id = "docker.images", .name = "x", .estimatedBytes = 1000, .succeeded = true});
        return r;
    };
    const CleanupRecord mixed = record({{10, State::trashed},
                                        {20, State::deleted},
                                        {30, State::restored},
                                        {40, State::failed},
                                        {50, State::deleted}});
    // 10 + 20 + 50; the restored 30 and the failed 40 are out.
    EXPECT_EQ(mixed.freedBytes(), 80);
    // Restoring an item takes it off what the run freed.
    CleanupRecord partly = record({{217, State::trashed}, {118, State::trashed}});
    // Only the state changes, and the sum follows because it is taken from the items: 217 + 118
    // becomes 217.
    partly.items[1].state = State::restored;
    EXPECT_EQ(partly.freedBytes(), 217);
    EXPECT_EQ(record({{5, State::restored}}).freedBytes(), 0);

    EXPECT_EQ(CleanupRecord::freedBytes({}), 0);
    // 80 from the first record + 217 from the second.
    EXPECT_EQ(CleanupRecord::freedBytes({mixed, partly}), 297);
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // Adding 80 to the largest value would overflow a signed integer, which C++ leaves undefined;
    // the sum must stay at that largest value.
    EXPECT_EQ(CleanupRecord::freedBytes({record({{most, State::deleted}}), mixed}), most);
}

}  // namespace
}  // namespace quorvel
