#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "platform/Dates.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"
#include "platform/UserError.hpp"
#include "platform/Uuid.hpp"

namespace quorvel {
namespace {

TEST(Date, CountsSecondsFrom2001) {
    EXPECT_EQ(Date::fromUnix(978307200.0).sinceReferenceDate, 0.0);
    EXPECT_EQ(Date{1.5}.unixTime(), 978307201.5);
    double drift = Date::now().unixTime() - static_cast<double>(std::time(nullptr));
    EXPECT_LT(std::abs(drift), 2.0);
    EXPECT_LT(Date{1}, Date{2});
    EXPECT_EQ(Date{5}.secondsSince(Date{2}), 3.0);
}

TEST(Uuid, UpperCaseTextAndStrictParsing) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string text = Uuid::random().string();
        ASSERT_EQ(text.size(), 36u);
        for (char c : text) {
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-') << text;
        }
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 50u);

    auto parsed = Uuid::parse("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->string(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(Uuid::parse(parsed->string()), parsed);
    for (const char* bad :
         {"", "3F2504E0-4F89-11D3-9A0C-0305E82C330", "3F2504E0-4F89-11D3-9A0C-0305E82C3301X",
          "3F2504E04F8911D39A0C0305E82C3301", "ZF2504E0-4F89-11D3-9A0C-0305E82C3301"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
}

TEST(Json, TypedGettersAreStrict) {
    auto doc = json::parse(
        R"({"i":3,"f":1.5,"t":true,"s":"x","n":null,"big":9223372036854775807,)"
        R"("huge":9223372036854775808,"neg":-4,"one":1,"arr":[{"k":1},{"k":"no"}],"extra":{}})");
    json::Value v(doc);
    EXPECT_EQ(v.int64("i"), 3);
    EXPECT_EQ(v.int64("big"), INT64_MAX);
    EXPECT_EQ(v.int64("neg"), -4);
    EXPECT_EQ(v.number("i"), 3.0);
    EXPECT_EQ(v.number("f"), 1.5);
    EXPECT_TRUE(v.boolean("t"));
    EXPECT_EQ(v.string("s"), "x");
    EXPECT_EQ(v.optionalString("n"), std::nullopt);
    EXPECT_EQ(v.optionalString("absent"), std::nullopt);
    EXPECT_EQ(v.optionalInt64("i"), 3);

    struct Bad {
        const char* key;
        int kind;  // 0 int, 1 bool, 2 string, 3 double
    } bad[] = {{"f", 0}, {"t", 0}, {"s", 0},      {"huge", 0}, {"one", 1}, {"s", 1},
               {"i", 2}, {"n", 2}, {"absent", 2}, {"s", 3},    {"t", 3}};
    for (const auto& b : bad) {
        try {
            switch (b.kind) {
                case 0:
                    v.int64(b.key);
                    break;
                case 1:
                    v.boolean(b.key);
                    break;
                case 2:
                    v.string(b.key);
                    break;
                default:
                    v.number(b.key);
                    break;
            }
            ADD_FAILURE() << b.key << " as kind " << b.kind << " decoded";
        } catch (const json::DecodeError& e) {
            EXPECT_EQ(e.path(), b.key);
            EXPECT_NE(std::string(e.what()).find(b.key), std::string::npos) << e.what();
        }
    }

    auto arr = v.at("arr");
    EXPECT_EQ(arr.size(), 2u);
    EXPECT_EQ(arr[0].int64("k"), 1);
    try {
        arr[1].int64("k");
        ADD_FAILURE();
    } catch (const json::DecodeError& e) {
        EXPECT_EQ(e.path(), "arr[1].k");
    }
    EXPECT_THROW(v.at("s").size(), json::DecodeError);
    for (const char* text : {"{\"a\":", "1e400", "{\"a\": [-1e400]}", "{\"a\": 1E+999999}"}) {
        EXPECT_THROW(json::parse(text), json::DecodeError) << text;
    }
}

TEST(Json, NestingDeeperThanOurFilesIsADecodeError) {
    auto nested = [](std::size_t depth, const std::string& inner = "1") {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) {
            text += i % 2 ? "[" : "{\"k\":";
        }
        text += inner;
        for (std::size_t i = depth; i-- > 0;) {
            text += i % 2 ? "]" : "}";
        }
        return text;
    };
    const std::size_t limit = json::kMaxNestingDepth;
    EXPECT_NO_THROW(json::parse(nested(limit)));
    EXPECT_TRUE(json::tryParse(nested(limit)));
    // Brackets inside strings, escaped quotes among them, are text.
    EXPECT_NO_THROW(json::parse(nested(limit, "\"[[{\\\"[{\"")));
    for (const std::string& text :
         {nested(limit + 1), std::string(1 << 20, '['), "[" + nested(limit) + "]"}) {
        EXPECT_THROW(json::parse(text), json::DecodeError) << text.substr(0, 80);
        EXPECT_FALSE(json::tryParse(text));
    }
    try {
        json::parse(std::string(1 << 20, '['));
    } catch (const json::DecodeError& e) {
        EXPECT_EQ(e.path(), "");
        EXPECT_STREQ(e.what(), "malformed JSON: nested more than 64 levels deep");
    }
}

TEST(Log, LinesGoToTheSinkAndUserErrorsKeepTheirMessage) {
    std::vector<std::string> lines;
    auto old = log::setSink([&](log::Level level, std::string_view line) {
        lines.push_back(std::string(log::levelName(level)) + " " + std::string(line));
    });
    log::warning("disk almost full");
    log::info("scan done");
    log::setSink(old);
    EXPECT_EQ(lines, (std::vector<std::string>{"warning disk almost full", "info scan done"}));

    try {
        throw UserError("The folder could not be read.");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The folder could not be read.");
    }
}

}  // namespace
}  // namespace quorvel
