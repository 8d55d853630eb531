/*
 * Measures, cuts, cleans and formats UTF-8 text, with ICU supplying the Unicode rules. The
 * grapheme functions share one boundary walker that reports byte offsets, so a cut never needs a
 * conversion to UTF-16. The scanning functions decode one code point at a time, and a negative
 * code point marks an invalid sequence: trimming and splitting treat it as ordinary content,
 * validation rejects it, and cleaning replaces it. Formatting of numbers ignores the user's
 * locale. The functions keep no state between calls, and whiteSpaceFields is the one that returns
 * views into its argument instead of copies.
 */
#include "platform/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace quorvel::text {

namespace {

// Calls fn(byteOffset) for every grapheme boundary after the start, in order,
// until fn returns false.
template <class F>
void forEachBoundary(std::string_view utf8, F&& fn) {
    // Empty text has no boundary after its start, so fn is not called at all.
    if (utf8.empty()) {
        return;
    }
    // ASCII breaks after every byte but the CR of a CR LF, with no break
    // iterator to make: paths are mostly ASCII, and a scan of thousands of
    // projects measures each one's.
    if (std::all_of(utf8.begin(), utf8.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // For "a\r\nb" the reported offsets are 1, 3 and 4: the CR is skipped and its pair counts
        // once, at the end of the LF. The last offset is the size of the text.
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
                continue;
            }
            if (!fn(i + 1)) {
                return;
            }
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Opening the text as UTF-8 makes the iterator's positions byte offsets into the caller's
    // buffer, which is what fn expects. ICU calls do nothing once status holds a failure, so the
    // single check below covers both steps.
    UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    std::unique_ptr<UText, decltype(&utext_close)> text(ut, &utext_close);
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // No break data: fall back to code points.
        int32_t i = 0;
        const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
        auto length = static_cast<int32_t>(utf8.size());
        while (i < length) {
            UChar32 c;
            U8_NEXT(s, i, length, c);
            (void)c;
            if (!fn(static_cast<std::size_t>(i))) {
                return;
            }
        }
        return;
    }
    it->setText(text.get(), status);
    // Position 0 is skipped on purpose, so the number of calls equals the number of graphemes.
    it->first();
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        if (!fn(static_cast<std::size_t>(b))) {
            return;
        }
    }
}

}  // namespace

std::size_t graphemeCount(std::string_view utf8) {
    std::size_t count = 0;
    forEachBoundary(utf8, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

// When count equals the number of graphemes, the offset found is the end of the text and the
// result is empty; a larger count never finds an offset and is empty too. The walk stops at the
// boundary it needs.
std::string dropGraphemes(std::string_view utf8, std::size_t count) {
    if (count == 0) {
        return std::string(utf8);
    }
    std::size_t seen = 0;
    std::size_t offset = std::string_view::npos;
    forEachBoundary(utf8, [&](std::size_t b) {
        if (++seen == count) {
            offset = b;
            return false;
        }
        return true;
    });
    if (offset == std::string_view::npos) {
        return {};
    }
    return std::string(utf8.substr(offset));
}

// Only line feeds separate lines, and a line of blanks counts as non-empty. For "\n\nab\nc" the
// two empty lines are passed over and "ab" is returned without its line feed. Text with nothing
// but line feeds gives nullopt.
std::optional<std::string> firstNonEmptyLine(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            return std::string(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Moves inward from both ends over Unicode white space, stopping at an invalid sequence so that
// its bytes are kept. The backward scan is bounded by start, so text made of white space alone
// comes out empty.
std::string trim(std::string_view utf8) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    auto length = static_cast<int32_t>(utf8.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        end = previous;
    }
    return std::string(
        utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// The root locale keeps the result the same for every user: a Turkish locale would turn "I" into a
// dotless i. The byte length may change, so offsets into the input do not carry over.
std::string lowercase(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Returns -1 for anything but a hex digit, so the result must be checked before it is combined
// into a byte.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Bytes outside A to Z, including those of multi-byte characters, stay as they are, so length and
// offsets are preserved.
std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// For example "A.b C/d" becomes "ab-c-d". Neighbouring separators are not merged, so two spaces
// give two hyphens.
std::string iconSlug(std::string_view name) {
    std::string slug;
    for (char c : lowercase(name)) {
        if (c == ' ' || c == '/') {
            slug += '-';
        } else if (c != '.') {
            slug += c;
        }
    }
    return slug;
}

// The views point into the caller's buffer, which must outlive them. Runs of white space produce
// no empty fields: " a  b" gives "a" and "b".
std::vector<std::string_view> whiteSpaceFields(std::string_view utf8) {
    std::vector<std::string_view> fields;
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t start = 0;
    int32_t i = 0;
    while (i < length) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (at > start) {
                fields.push_back(utf8.substr(static_cast<std::size_t>(start),
                                             static_cast<std::size_t>(at - start)));
            }
            start = i;
        }
    }
    if (length > start) {
        fields.push_back(utf8.substr(static_cast<std::size_t>(start)));
    }
    return fields;
}

std::string groupedCount(std::int64_t count) {
    // The magnitude as unsigned, so that the lowest value has one too.
    const std::uint64_t magnitude =
        count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    std::string digits = std::to_string(magnitude);
    // Works from the right so that earlier insertions do not shift the places still to come:
    // "1234567" becomes "1234,567" and then "1,234,567".
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return count < 0 ? "-" + digits : digits;
}

std::string formatByteCount(std::int64_t bytes) {
    if (bytes < 0) {
        bytes = 0;
    }
    auto size = static_cast<std::uint64_t>(bytes);
    if (size < 1000) {
        return std::to_string(size) + (size == 1 ? " byte" : " bytes");
    }
    struct Unit {
        std::uint64_t factor;
        const char* name;
    };
    static constexpr Unit units[] = {
        {1000ULL, "kB"},
        {1000ULL * 1000, "MB"},
        {1000ULL * 1000 * 1000, "GB"},
        {1000ULL * 1000 * 1000 * 1000, "TB"},
        {1000ULL * 1000 * 1000 * 1000 * 1000, "PB"},
        {1000ULL * 1000 * 1000 * 1000 * 1000 * 1000, "EB"},
    };
    // Picks the largest unit not above the size, so 1500000 stops at MB and prints 1.5. The bound
    // on pick ends the search at EB, which suffices because the largest 64-bit signed value is
    // about 9.2 EB.
    std::size_t pick = 0;
    while (pick + 1 < std::size(units) && size >= units[pick + 1].factor) {
        ++pick;
    }
    char number[64];
    double value = static_cast<double>(size) / static_cast<double>(units[pick].factor);
    // printf("%.1f") without the locale: always "." as decimal point.
    auto [end, ec] =
        std::to_chars(number, number + sizeof number - 1, value, std::chars_format::fixed, 1);
    (void)ec;
    *end = '\0';
    // to_chars writes no terminator, hence the byte held back above. The no-break space keeps
    // number and unit on one line; the plain byte form has an ordinary space.
    return std::string(number) + "\u00A0" + units[pick].name;
}

bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    auto length = static_cast<int32_t>(bytes.size());
    // A size that does not survive the narrowing to 32 bits is reported as invalid instead of
    // being checked only in part.
    if (static_cast<std::size_t>(length) != bytes.size()) {
        return false;
    }
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

namespace {
// Copies UTF-8 with each invalid sequence as U+FFFD and, when asked, each
// control character (line breaks included) as one space.
std::string cleanedUtf8(std::string_view bytes, bool controlsAsSpaces) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    std::string out;
    out.reserve(bytes.size());
    int64_t i = 0;
    while (i < length) {
        int64_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            // One U+FFFD stands for each invalid sequence, and the decoder has already moved past
            // it, so the loop always advances. Valid characters are copied from the source bytes
            // unchanged.
            out += "\xEF\xBF\xBD";
        } else if (controlsAsSpaces && u_charType(c) == U_CONTROL_CHAR) {
            out += ' ';
        } else {
            out.append(
                bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}
}  // namespace

std::string replacingInvalidUtf8(std::string_view bytes) {
    return cleanedUtf8(bytes, false);
}

// Each control character gives its own space, so "a\r\nb" becomes "a", two spaces and "b".
std::string oneLine(std::string_view utf8) {
    return cleanedUtf8(utf8, true);
}

}  // namespace quorvel::text
