/*
 * Checks base64 in both directions against fixed pairs, then the refusal of malformed text.
 */
#include <gtest/gtest.h>

#include "platform/Base64.hpp"

namespace quorvel {
namespace {

TEST(Base64, StandardVectorsRoundTripAndMalformedTextIsRefused) {
    // The explicit length 3 keeps the leading zero byte, at which a plain literal would end.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(base64::encode(bytes), text);
        EXPECT_EQ(base64::decode(text), bytes) << text;
    }
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg=="}) {
        EXPECT_FALSE(base64::decode(bad)) << bad;
    }
}

}  // namespace
}  // namespace quorvel
