/*
 * Turns bytes into base64 text and back by packing three bytes, or four characters, into a 24-bit
 * number and cutting it up again. encode looks the 6-bit pieces up in kAlphabet and decode
 * reverses that through valueOf, so the two must agree on the order of the characters.
 */
#include "platform/Base64.hpp"

#include <cstdint>

namespace quorvel::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Going through uint8_t keeps a byte such as 0xFF from being sign-extended over its
        // neighbours. "foo" gives 0x666F6F, cut into 25, 38, 61 and 47, which is "Zm9v".
        std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                          (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                          std::uint32_t(std::uint8_t(bytes[i + 2]));
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing low bytes count as zero: "f" gives 0x660000, so 25 and 32, and the text
        // "Zg==".
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) {
            n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        }
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        // Only the last group may be padded; anywhere else "=" reaches valueOf, gets -1 and the
        // whole text is refused.
        if (last && text[i + 3] == '=') {
            pad = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t n = 0;
        for (int k = 0; k < 4; ++k) {
            int v = 0;
            if (k < 4 - pad) {
                v = valueOf(text[i + k]);
                if (v < 0) {
                    return std::nullopt;
                }
            }
            // A padded place still shifts in six zero bits, so the byte positions below hold:
            // "Zm8=" gives 0x666F00 and yields two bytes.
            n = (n << 6) | std::uint32_t(v);
        }
        out += char((n >> 16) & 0xFF);
        if (pad < 2) {
            out += char((n >> 8) & 0xFF);
        }
        if (pad < 1) {
            out += char(n & 0xFF);
        }
    }
    return out;
}

}  // namespace quorvel::base64
