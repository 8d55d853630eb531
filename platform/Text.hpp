#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode text helpers over UTF-8 strings (ICU). Invalid UTF-8 sequences count
// as one replacement character each.
namespace quorvel::text {

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view utf8);

// The text without its first count grapheme clusters; "" when it has fewer.
std::string dropGraphemes(std::string_view utf8, std::size_t count);

// Well-formed UTF-8: no stray, overlong or surrogate sequences.
bool isValidUtf8(std::string_view bytes);
// The bytes with every invalid sequence replaced by U+FFFD.
std::string replacingInvalidUtf8(std::string_view bytes);

// The text on one line, for outside text shown as a title or label: every
// control character (line feeds, tabs and C1 controls too) becomes one space,
// every invalid sequence U+FFFD.
std::string oneLine(std::string_view utf8);

// The first line (ended by "\n" or the end) that is not empty, untrimmed.
std::optional<std::string> firstNonEmptyLine(std::string_view text);

// Unicode white space (including line breaks) removed from both ends.
std::string trim(std::string_view utf8);

// Full Unicode lower case, in no particular language ("Ä" gives "ä").
std::string lowercase(std::string_view utf8);
// "A" to "Z" lowered, every other byte kept: for protocol words and hex digits.
std::string asciiLowercase(std::string_view text);

// The value of a hexadecimal digit ("0" to "9", "a" to "f", "A" to "F"), or -1.
int hexDigitValue(char c);

// The name a tool's icon file is known by: lowercase(name) with each " " and
// "/" turned into "-" and each "." removed ("Node.js" gives "nodejs").
std::string iconSlug(std::string_view name);

// The fields of utf8 between runs of Unicode white space, empty ones dropped;
// invalid bytes belong to the fields.
std::vector<std::string_view> whiteSpaceFields(std::string_view utf8);

// The byte count in words, decimal units, as g_format_size does by default:
// "0 bytes", "1 byte", "999 bytes", then one decimal with kB, MB, GB, TB, PB or
// EB after a no-break space ("1.5\u00A0MB"). Always "." as decimal point, so
// every program prints the same text. Negative counts read as 0.
std::string formatByteCount(std::int64_t bytes);

// A count as the windows show it: decimal with "," between groups of three
// digits ("7,322", "1,234,567"), whatever the locale.
std::string groupedCount(std::int64_t count);

}  // namespace quorvel::text
