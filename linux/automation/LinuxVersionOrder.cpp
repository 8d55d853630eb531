/*
 * Orders package version strings without asking dpkg. compare splits both versions into epoch,
 * upstream and revision, then lets the first part that differs decide. compareFragment does the
 * work for the two text parts: it cuts them into user-perceived characters with ICU and alternates
 * between a non-digit phase, ruled by the weights from order, and a digit phase, ruled by the
 * length and then the digits of each run. Nothing is kept between calls.
 */
#include "linux/automation/LinuxVersionOrder.hpp"

#include <charconv>
#include <memory>
#include <optional>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quorvel {

namespace {

// One user-perceived character: first decides its class (numeric, letter or other), scalars holds
// all its code points for exact comparison.
struct Character {
    UChar32 first = 0;
    std::u32string scalars;
};

std::vector<Character> characters(std::string_view text) {
    std::vector<Character> out;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        // Without break rules every code point stands alone.
        for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
            UChar32 c = unicode.char32At(i);
            out.push_back({c, std::u32string(1, static_cast<char32_t>(c))});
        }
        return out;
    }
    breaks->setText(unicode);
    // Two neighbouring boundaries enclose at least one code point, so front() below has something
    // to return. Empty text yields DONE at once and an empty vector.
    for (int32_t start = breaks->first(), end = breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks->next()) {
        Character c;
        for (int32_t i = start; i < end; i = unicode.moveIndex32(i, 1)) {
            c.scalars.push_back(static_cast<char32_t>(unicode.char32At(i)));
        }
        c.first = static_cast<UChar32>(c.scalars.front());
        out.push_back(std::move(c));
    }
    return out;
}

bool isNumeric(const Character& c) {
    // This takes in every character with a Unicode numeric type, not just ASCII 0 to 9.
    return u_getIntPropertyValue(c.first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLetter(const Character& c) {
    return u_hasBinaryProperty(c.first, UCHAR_ALPHABETIC);
}

// The ASCII code of a character made of one ASCII scalar (CR LF counts as a
// line feed); nothing for every other character.
std::optional<int> asciiValue(const Character& c) {
    if (c.scalars == U"\r\n") {
        return '\n';
    }
    if (c.scalars.size() == 1 && c.first < 128) {
        return static_cast<int>(c.first);
    }
    return std::nullopt;
}

// The weight of a character in the non-digit phase; nullptr is the end.
int order(const Character* c) {
    // The end and a numeric character both weigh 0, so "~" (-1) sorts before the end and ASCII
    // letters (65 to 122) after it.
    if (c == nullptr || isNumeric(*c)) {
        return 0;
    }
    if (isLetter(*c)) {
        return asciiValue(*c).value_or(0);
    }
    if (c->scalars == U"~") {
        return -1;
    }
    // Adding 256 lifts other characters above the ASCII letters: "+" weighs 43 + 256 = 299, "a"
    // only 97. A non-ASCII character here weighs 256.
    return asciiValue(*c).value_or(0) + 256;
}

LinuxVersionOrder::Ordering ordering(bool less) {
    return less ? LinuxVersionOrder::Ordering::ascending : LinuxVersionOrder::Ordering::descending;
}

}  // namespace

LinuxVersionOrder::Components LinuxVersionOrder::components(std::string_view version) {
    Components out;
    std::string_view rest = version;
    // A colon at position 0 has no epoch before it, so ":1.0" keeps its colon in the upstream
    // part.
    if (std::size_t colon = version.find(':'); colon != std::string_view::npos && colon > 0) {
        std::string_view digits = version.substr(0, colon);
        std::int64_t epoch = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), epoch);
        // from_chars would take a leading minus sign; this check keeps "-1:2" from being read as
        // an epoch. A number too large for 64 bits is caught by error instead.
        bool allDigits = digits.find_first_not_of("0123456789") == std::string_view::npos;
        if (allDigits && error == std::errc() && end == digits.data() + digits.size()) {
            out.epoch = epoch;
            rest = version.substr(colon + 1);
        }
    }
    if (std::size_t hyphen = rest.rfind('-'); hyphen != std::string_view::npos) {
        out.upstream = std::string(rest.substr(0, hyphen));
        out.revision = std::string(rest.substr(hyphen + 1));
    } else {
        out.upstream = std::string(rest);
        // Built, not assigned from a literal: g++ 12 at -O2 sees a false overlap
        // (-Wrestrict) in that assignment.
        out.revision = std::string(1, '0');
    }
    return out;
}

LinuxVersionOrder::Ordering LinuxVersionOrder::compareFragment(std::string_view a,
                                                               std::string_view b) {
    const std::vector<Character> left = characters(a);
    const std::vector<Character> right = characters(b);
    std::size_t i = 0, j = 0;
    auto at = [](const std::vector<Character>& text, std::size_t k) {
        return k < text.size() ? &text[k] : nullptr;
    };
    auto nonNumeric = [&](const std::vector<Character>& text, std::size_t k) {
        return k < text.size() && !isNumeric(text[k]);
    };
    auto numeric = [&](const std::vector<Character>& text, std::size_t k) {
        return k < text.size() && isNumeric(text[k]);
    };
    for (;;) {
        if (i >= left.size() && j >= right.size()) {
            return Ordering::same;
        }
        // The phase runs until both sides stand at a digit or the end. For "1.0~rc1" against "1.0"
        // the left "~" weighs -1 and the right end 0, so the left sorts first. A side already at a
        // digit or the end stays put while the other moves on.
        while (nonNumeric(left, i) || nonNumeric(right, j)) {
            int wa = order(at(left, i));
            int wb = order(at(right, j));
            if (wa != wb) {
                return ordering(wa < wb);
            }
            if (nonNumeric(left, i)) {
                ++i;
            }
            if (nonNumeric(right, j)) {
                ++j;
            }
        }
        // Leading zeros carry no value. A number made only of zeros becomes an empty run, which is
        // why "1.0" equals "1.00".
        while (i < left.size() && left[i].scalars == U"0") {
            ++i;
        }
        while (j < right.size() && right[j].scalars == U"0") {
            ++j;
        }
        std::size_t runA = i, runB = j;
        while (numeric(left, runA)) {
            ++runA;
        }
        while (numeric(right, runB)) {
            ++runB;
        }
        // With the leading zeros gone the longer run is the larger number: "10" beats "2" by two
        // digits to one. No conversion takes place, so length cannot overflow.
        if (runA - i != runB - j) {
            return ordering(runA - i < runB - j);
        }
        // Runs of equal length are decided by their first different digit. When none differs, i
        // and j both stand at the end of their runs and the next round begins.
        for (; i < runA; ++i, ++j) {
            if (left[i].scalars != right[j].scalars) {
                return ordering(left[i].scalars < right[j].scalars);
            }
        }
    }
}

LinuxVersionOrder::Ordering LinuxVersionOrder::compare(std::string_view a, std::string_view b) {
    Components left = components(a);
    Components right = components(b);
    if (left.epoch != right.epoch) {
        return ordering(left.epoch < right.epoch);
    }
    // The revision counts only when the upstream parts tie. A missing one is "0", so "1.0-1" sorts
    // after "1.0" and "1.0-0" equals it.
    if (Ordering upstream = compareFragment(left.upstream, right.upstream);
        upstream != Ordering::same) {
        return upstream;
    }
    return compareFragment(left.revision, right.revision);
}

bool LinuxVersionOrder::isNewer(std::string_view candidate, std::string_view installed) {
    return compare(candidate, installed) == Ordering::descending;
}

}  // namespace quorvel
