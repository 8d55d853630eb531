#include "platform/JsonSax.hpp"

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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

// Parses a text given whole or in pieces. A piece may end anywhere: a token
// it cuts short is parsed again from its start at the next call, so every
// event comes once and as the whole text gives it.
class Parser {
public:
    enum class Outcome { refused, accepted, more };

    explicit Parser(Sax& sax) : sax_(sax) {}

    // The text from where the last call stopped (the bytes it did not take
    // first); last when the text ends with it. With more, taken() bytes of it
    // were parsed.
    Outcome parse(std::string_view text, bool last) {
        at_ = text.data();
        end_ = text.data() + text.size();
        begin_ = at_;
        taken_ = at_;
        last_ = last;
        if (first_) {
            if (at_ != end_ && static_cast<unsigned char>(*at_) == 0xEF) {
                if (end_ - at_ < 3 && !ended()) {
                    return Outcome::more;
                }
                if (end_ - at_ < 3 || static_cast<unsigned char>(at_[1]) != 0xBB ||
                    static_cast<unsigned char>(at_[2]) != 0xBF) {
                    return Outcome::refused;
                }
                at_ += 3;
            } else if (at_ == end_ && !ended()) {
                return Outcome::more;
            }
            first_ = false;
        }
        for (;;) {
            skipSpace();
            taken_ = at_;
            if (at_ == end_) {
                if (!ended()) {
                    return Outcome::more;
                }
                return next_ == Next::afterValue && open_.empty() ? Outcome::accepted
                                                                  : Outcome::refused;
            }
            Step step = Step::refused;
            switch (next_) {
                case Next::value:
                    step = value();
                    break;
                case Next::firstMember:
                    if (*at_ == '}') {
                        step = close();
                        break;
                    }
                    [[fallthrough]];
                case Next::member:
                    step = key();
                    break;
                case Next::colon:
                    step = *at_++ == ':' ? (next_ = Next::value, Step::done) : Step::refused;
                    break;
                case Next::firstElement:
                    if (*at_ == ']') {
                        step = close();
                        break;
                    }
                    step = value();
                    break;
                case Next::afterValue:
                    step = afterValue();
                    break;
            }
            if (step == Step::refused) {
                return Outcome::refused;
            }
            if (step == Step::cut) {
                return Outcome::more;  // the token again, from taken_
            }
        }
    }

    std::size_t taken() const { return static_cast<std::size_t>(taken_ - begin_); }

private:
    // What comes next: a value (after "[", ":" or "," in an array), a key or
    // the close of an empty object, a key (after "," in an object), the colon
    // after a key, a value or the close of an empty array, and after a whole
    // value the next member or element, the close of its container or the end.
    enum class Next { value, firstMember, member, colon, firstElement, afterValue };
    // A token parsed, the text refused, or the piece cut the token short.
    enum class Step { done, refused, cut };

    // Whether the text ends where this piece does (or at a NUL byte in it).
    bool ended() const { return last_ || nulEnded_; }

    // A token that ran to the end of the piece: wait for the rest, unless the
    // text ends there.
    Step shortToken() const { return ended() ? Step::refused : Step::cut; }

    static Step answer(bool ok) { return ok ? Step::done : Step::refused; }

    Step value() {
        switch (*at_) {
            case '{':
            case '[': {
                const bool object = *at_++ == '{';
                if (!(object ? sax_.start_object(kUnknownSize) : sax_.start_array(kUnknownSize))) {
                    return Step::refused;
                }
                open_.push_back(object);
                next_ = object ? Next::firstMember : Next::firstElement;
                return Step::done;
            }
            case '"': {
                const Step step = string(buffer_);
                if (step != Step::done) {
                    return step;
                }
                next_ = Next::afterValue;
                return answer(sax_.string(buffer_));
            }
            case 't':
                return literal("true", [this] { return sax_.boolean(true); });
            case 'f':
                return literal("false", [this] { return sax_.boolean(false); });
            case 'n':
                return literal("null", [this] { return sax_.null(); });
            default:
                return number();
        }
    }

    // The close of the innermost container, its character in hand.
    Step close() {
        const bool object = open_.back();
        ++at_;
        open_.pop_back();
        next_ = Next::afterValue;
        return answer(object ? sax_.end_object() : sax_.end_array());
    }

    Step afterValue() {
        if (open_.empty()) {
            return Step::refused;  // more than one value
        }
        const char c = *at_;
        if (c == ',') {
            ++at_;
            next_ = open_.back() ? Next::member : Next::value;
            return Step::done;
        }
        if (c != (open_.back() ? '}' : ']')) {
            return Step::refused;
        }
        return close();
    }

    // A member's key; its colon comes next.
    Step key() {
        if (*at_ != '"') {
            return Step::refused;
        }
        const Step step = string(buffer_);
        if (step != Step::done) {
            return step;
        }
        next_ = Next::colon;
        return answer(sax_.key(buffer_));
    }

    template <class Event>
    Step literal(std::string_view word, Event event) {
        const auto room = static_cast<std::size_t>(end_ - at_);
        if (std::memcmp(at_, word.data(), std::min(room, word.size())) != 0) {
            return Step::refused;
        }
        if (room < word.size()) {
            return shortToken();
        }
        at_ += word.size();
        next_ = Next::afterValue;
        return answer(event());
    }

    // White space up to the next token. A NUL byte where a token would begin
    // ends the text, as the library takes it.
    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) {
            ++at_;
        }
        if (at_ != end_ && *at_ == '\0') {
            end_ = at_;
            nulEnded_ = true;
        }
    }

    // Four hex digits after "\u".
    Step hex4(std::uint32_t& value) {
        if (end_ - at_ < 4) {
            return shortToken();
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = text::hexDigitValue(at_[i]);
            if (digit < 0) {
                return Step::refused;
            }
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        at_ += 4;
        return Step::done;
    }

    Step escape(std::string& out) {
        if (at_ == end_) {
            return shortToken();
        }
        switch (*at_++) {
            case '"':
                out += '"';
                return Step::done;
            case '\\':
                out += '\\';
                return Step::done;
            case '/':
                out += '/';
                return Step::done;
            case 'b':
                out += '\b';
                return Step::done;
            case 'f':
                out += '\f';
                return Step::done;
            case 'n':
                out += '\n';
                return Step::done;
            case 'r':
                out += '\r';
                return Step::done;
            case 't':
                out += '\t';
                return Step::done;
            case 'u': {
                std::uint32_t unit = 0;
                if (const Step step = hex4(unit); step != Step::done) {
                    return step;
                }
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return Step::refused;  // a low surrogate alone
                }
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (end_ - at_ < 2) {
                        return shortToken();
                    }
                    if (at_[0] != '\\' || at_[1] != 'u') {
                        return Step::refused;
                    }
                    at_ += 2;
                    std::uint32_t low = 0;
                    if (const Step step = hex4(low); step != Step::done) {
                        return step;
                    }
                    if (low < 0xDC00 || low > 0xDFFF) {
                        return Step::refused;
                    }
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, unit);
                return Step::done;
            }
            default:
                return Step::refused;
        }
    }

    // One UTF-8 character of two to four bytes, as RFC 3629 allows them.
    Step multiByte(std::string& out) {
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
            return Step::refused;
        }
        if (end_ - at_ <= continuation) {
            return shortToken();
        }
        for (int i = 1; i <= continuation; ++i) {
            const auto byte = static_cast<unsigned char>(at_[i]);
            if (i == 1 ? (byte < low || byte > high) : (byte < 0x80 || byte > 0xBF)) {
                return Step::refused;
            }
        }
        out.append(at_, static_cast<std::size_t>(continuation + 1));
        at_ += continuation + 1;
        return Step::done;
    }

    // A string from its opening quote.
    Step string(std::string& out) {
        ++at_;
        out.clear();
        for (;;) {
            const char* run = at_;
            while (at_ != end_ && kPlain[static_cast<unsigned char>(*at_)]) {
                ++at_;
            }
            out.append(run, static_cast<std::size_t>(at_ - run));
            if (at_ == end_) {
                return shortToken();
            }
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"') {
                ++at_;
                return Step::done;
            }
            Step step = Step::refused;
            if (c == '\\') {
                ++at_;
                step = escape(out);
            } else if (c >= 0x20) {
                step = multiByte(out);
            }
            if (step != Step::done) {
                return step;
            }
        }
    }

    static bool isNumberCharacter(char c) {
        return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    // A number: an integer that fits 64 bits is one (signed when negative),
    // anything else a double, which must be finite.
    Step number() {
        const char* start = at_;
        // A number that reaches the end of the piece may go on in the next.
        const char* stop = at_;
        while (stop != end_ && isNumberCharacter(*stop)) {
            ++stop;
        }
        if (stop == end_ && !ended()) {
            return Step::cut;
        }
        if (*at_ == '-') {
            ++at_;
        }
        if (at_ == end_ || !isDigit(*at_)) {
            return Step::refused;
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
                return Step::refused;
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
                return Step::refused;
            }
            while (at_ != end_ && isDigit(*at_)) {
                ++at_;
            }
            whole = false;
        }
        next_ = Next::afterValue;
        if (whole) {
            if (*start == '-') {
                std::int64_t value = 0;
                if (std::from_chars(start, at_, value).ec == std::errc{}) {
                    return answer(sax_.number_integer(value));
                }
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(start, at_, value).ec == std::errc{}) {
                    return answer(sax_.number_unsigned(value));
                }
            }
        }
        buffer_.assign(start, static_cast<std::size_t>(at_ - start));
        const double value = cDouble(buffer_);
        return answer(std::isfinite(value) && sax_.number_float(value, buffer_));
    }

    Sax& sax_;
    const char* begin_ = nullptr;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    // Where the piece's parse stopped: the start of a token it cut short.
    const char* taken_ = nullptr;
    bool last_ = false;
    bool nulEnded_ = false;
    bool first_ = true;  // before the text's first byte: a byte order mark may come
    Next next_ = Next::value;
    // Open containers, innermost last: true for an object.
    std::vector<bool> open_;
    std::string buffer_;
};

}  // namespace

bool saxParse(std::string_view text, nlohmann::json_sax<nlohmann::json>& sax) {
    return Parser(sax).parse(text, true) == Parser::Outcome::accepted;
}

bool saxParse(const ReadSome& read, nlohmann::json_sax<nlohmann::json>& sax,
              std::size_t pieceBytes) {
    Parser parser(sax);
    std::vector<char> piece(std::max<std::size_t>(pieceBytes, 1));
    std::size_t held = 0;
    bool end = false;
    for (;;) {
        while (!end && held < piece.size()) {
            const std::ptrdiff_t n = read(piece.data() + held, piece.size() - held);
            if (n < 0) {
                return false;
            }
            end = n == 0;
            held += static_cast<std::size_t>(n);
        }
        const Parser::Outcome outcome = parser.parse({piece.data(), held}, end);
        if (outcome != Parser::Outcome::more) {
            return outcome == Parser::Outcome::accepted;
        }
        const std::size_t taken = parser.taken();
        if (taken == 0) {
            piece.resize(piece.size() * 2);  // one token longer than the piece
        } else {
            std::memmove(piece.data(), piece.data() + taken, held - taken);
            held -= taken;
        }
    }
}

bool saxParse(int fd, std::size_t maxBytes, nlohmann::json_sax<nlohmann::json>& sax, int& error) {
    error = 0;
    std::size_t total = 0;
    return saxParse(
        [fd, maxBytes, &error, &total](char* into, std::size_t room) -> std::ptrdiff_t {
            ssize_t n = 0;
            do {
                n = ::read(fd, into, room);
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                error = errno;
                return -1;
            }
            total += static_cast<std::size_t>(n);
            if (total > maxBytes) {
                error = EFBIG;
                return -1;
            }
            return n;
        },
        sax);
}

}  // namespace quorvel::json
