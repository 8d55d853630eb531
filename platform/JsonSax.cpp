#include "platform/JsonSax.hpp"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Text.hpp"

namespace quorvel::json {

namespace {

using Sax = nlohmann::json_sax<nlohmann::json>;
constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);

// Bytes a string takes as they are: printable ASCII but the quote and the
// backslash.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) {
        plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    }
    return plain;
}();

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

void appendUtf8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// strtod in the C locale, whatever the program's: the decimal point is ".".
double cDouble(const std::string& text) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text.c_str(), nullptr, c);
}

class Parser {
public:
    Parser(std::string_view text, Sax& sax)
        : at_(text.data()), end_(text.data() + text.size()), sax_(sax) {}

    bool run() {
        if (at_ != end_ && static_cast<unsigned char>(*at_) == 0xEF) {
            if (end_ - at_ < 3 || static_cast<unsigned char>(at_[1]) != 0xBB ||
                static_cast<unsigned char>(at_[2]) != 0xBF) {
                return false;
            }
            at_ += 3;
        }
        // Open containers, innermost last: true for an object.
        std::vector<bool> open;
        for (;;) {
            // A value.
            skipSpace();
            if (at_ == end_) {
                return false;
            }
            bool done = true;  // the value is whole (not a container opened)
            switch (*at_) {
                case '{':
                case '[': {
                    const bool object = *at_++ == '{';
                    if (!(object ? sax_.start_object(kUnknownSize)
                                 : sax_.start_array(kUnknownSize))) {
                        return false;
                    }
                    skipSpace();
                    if (at_ != end_ && *at_ == (object ? '}' : ']')) {
                        ++at_;
                        if (!(object ? sax_.end_object() : sax_.end_array())) {
                            return false;
                        }
                    } else {
                        open.push_back(object);
                        if (object && !key()) {
                            return false;
                        }
                        done = false;
                    }
                    break;
                }
                case '"':
                    if (!string(buffer_) || !sax_.string(buffer_)) {
                        return false;
                    }
                    break;
                case 't':
                    if (!literal("true") || !sax_.boolean(true)) {
                        return false;
                    }
                    break;
                case 'f':
                    if (!literal("false") || !sax_.boolean(false)) {
                        return false;
                    }
                    break;
                case 'n':
                    if (!literal("null") || !sax_.null()) {
                        return false;
                    }
                    break;
                default:
                    if (!number()) {
                        return false;
                    }
                    break;
            }
            if (!done) {
                continue;
            }
            // What follows a whole value: the end, the next member or element,
            // or the close of its container (and of the containers it closes).
            for (;;) {
                skipSpace();
                if (open.empty()) {
                    return at_ == end_;
                }
                if (at_ == end_) {
                    return false;
                }
                const char c = *at_++;
                if (c == ',') {
                    if (open.back() && !key()) {
                        return false;
                    }
                    break;
                }
                if (c != (open.back() ? '}' : ']')) {
                    return false;
                }
                open.pop_back();
                if (!(c == '}' ? sax_.end_object() : sax_.end_array())) {
                    return false;
                }
            }
        }
    }

private:
    // White space up to the next token. A NUL byte where a token would begin
    // ends the text, as the library takes it.
    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) {
            ++at_;
        }
        if (at_ != end_ && *at_ == '\0') {
            end_ = at_;
        }
    }

    // A member's key and its colon.
    bool key() {
        skipSpace();
        if (at_ == end_ || *at_ != '"' || !string(buffer_) || !sax_.key(buffer_)) {
            return false;
        }
        skipSpace();
        if (at_ == end_ || *at_ != ':') {
            return false;
        }
        ++at_;
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() ||
            std::memcmp(at_, word.data(), word.size()) != 0) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    // Four hex digits after "\u".
    bool hex4(std::uint32_t& value) {
        if (end_ - at_ < 4) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = text::hexDigitValue(at_[i]);
            if (digit < 0) {
                return false;
            }
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        at_ += 4;
        return true;
    }

    bool escape(std::string& out) {
        if (at_ == end_) {
            return false;
        }
        switch (*at_++) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u': {
                std::uint32_t unit = 0;
                if (!hex4(unit)) {
                    return false;
                }
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return false;  // a low surrogate alone
                }
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') {
                        return false;
                    }
                    at_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                        return false;
                    }
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, unit);
                return true;
            }
            default:
                return false;
        }
    }

    // One UTF-8 character of two to four bytes, as RFC 3629 allows them.
    bool multiByte(std::string& out) {
        const auto lead = static_cast<unsigned char>(*at_);
        int continuation = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (end_ - at_ <= continuation) {
            return false;
        }
        for (int i = 1; i <= continuation; ++i) {
            const auto byte = static_cast<unsigned char>(at_[i]);
            if (i == 1 ? (byte < low || byte > high) : (byte < 0x80 || byte > 0xBF)) {
                return false;
            }
        }
        out.append(at_, static_cast<std::size_t>(continuation + 1));
        at_ += continuation + 1;
        return true;
    }

    // A string from its opening quote.
    bool string(std::string& out) {
        ++at_;
        out.clear();
        for (;;) {
            const char* run = at_;
            while (at_ != end_ && kPlain[static_cast<unsigned char>(*at_)]) {
                ++at_;
            }
            out.append(run, static_cast<std::size_t>(at_ - run));
            if (at_ == end_) {
                return false;
            }
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c == '\\') {
                ++at_;
                if (!escape(out)) {
                    return false;
                }
            } else if (c < 0x20 || !multiByte(out)) {
                return false;
            }
        }
    }

    // A number: an integer that fits 64 bits is one (signed when negative),
    // anything else a double, which must be finite.
    bool number() {
        const char* start = at_;
        if (*at_ == '-') {
            ++at_;
        }
        if (at_ == end_ || !isDigit(*at_)) {
            return false;
        }
        if (*at_++ != '0') {
            while (at_ != end_ && isDigit(*at_)) {
                ++at_;
            }
        }
        bool whole = true;
        if (at_ != end_ && *at_ == '.') {
            ++at_;
            if (at_ == end_ || !isDigit(*at_)) {
                return false;
            }
            while (at_ != end_ && isDigit(*at_)) {
                ++at_;
            }
            whole = false;
        }
        if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
            ++at_;
            if (at_ != end_ && (*at_ == '+' || *at_ == '-')) {
                ++at_;
            }
            if (at_ == end_ || !isDigit(*at_)) {
                return false;
            }
            while (at_ != end_ && isDigit(*at_)) {
                ++at_;
            }
            whole = false;
        }
        if (whole) {
            if (*start == '-') {
                std::int64_t value = 0;
                if (std::from_chars(start, at_, value).ec == std::errc{}) {
                    return sax_.number_integer(value);
                }
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(start, at_, value).ec == std::errc{}) {
                    return sax_.number_unsigned(value);
                }
            }
        }
        buffer_.assign(start, static_cast<std::size_t>(at_ - start));
        const double value = cDouble(buffer_);
        return std::isfinite(value) && sax_.number_float(value, buffer_);
    }

    const char* at_;
    const char* end_;
    Sax& sax_;
    std::string buffer_;
};

}  // namespace

bool saxParse(std::string_view text, nlohmann::json_sax<nlohmann::json>& sax) {
    return Parser(text, sax).run();
}

}  // namespace quorvel::json
