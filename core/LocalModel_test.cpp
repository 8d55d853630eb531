/*
 * Pins down the texts shown for a local model: byte counts in powers of 1000, the summary line,
 * and the text of the listed kinds, which must convert back to the same kind.
 */
#include <gtest/gtest.h>

#include "core/LocalModel.hpp"

namespace quorvel {
namespace {

TEST(LocalModel, ByteTextsUseDecimalUnits) {
    // From 1 KB up, values below ten units get one decimal and larger ones none, decided before
    // rounding: 9999999 is 9.999999 MB and reads "10.0 MB", while 10000000 reads "10 MB".
    struct Case {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 KB"},
        {1536, "1.5 KB"},
        {9999999, "10.0 MB"},
        {10000000, "10 MB"},
        {123456789, "123 MB"},
        {9960000000, "10.0 GB"},
        {10000000000, "10 GB"},
        {4700000000000, "4.7 TB"},
        {-5, "-5 B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalModel::format(c.bytes), c.text) << c.bytes;
    }
}

TEST(LocalModel, SummaryTellsSizesOrThatTheModelIsLoaded) {
    LocalModel model;
    model.logicalBytes = 4700000000;
    model.exclusiveBytes = 1200000000;
    model.activity = "Pulled or changed 2024-05-17";
    EXPECT_EQ(model.summary(),
              "4.7 GB model \u00B7 frees 1.2 GB alone \u00B7 Pulled or changed 2024-05-17");
    // The freed size and the activity are still set, but a model that is not actionable leaves
    // both out.
    model.isActionable = false;
    EXPECT_EQ(model.summary(), "Loaded in Ollama \u00B7 4.7 GB model");
}

TEST(LocalModel, KindsReadFromTheirTextOnly) {
    for (auto kind : {LocalModel::Kind::ollama, LocalModel::Kind::lmStudio,
                      LocalModel::Kind::huggingFace, LocalModel::Kind::torch}) {
        EXPECT_EQ(localModelKindFromString(toString(kind)), kind);
    }
    // Unmatched text, the empty string included, gives nullopt instead of a fallback kind.
    EXPECT_EQ(localModelKindFromString("lmstudio"), std::nullopt);
    EXPECT_EQ(localModelKindFromString(""), std::nullopt);
}

}  // namespace
}  // namespace quorvel
