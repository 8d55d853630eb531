#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quorvel {

// The scanner's machine-readable lines: a record word in capitals, then each
// field after one TAB; the caller adds the line feed. Every record is valid
// UTF-8 on one line, so a reader may decode it strictly and split at line feeds.
struct ScanProtocol {
    // The record word and its fields, already formatted.
    static std::string record(std::string_view word, std::initializer_list<std::string> fields);

    // A decimal integer: no grouping, no leading zeros, a minus sign only when
    // negative.
    static std::string integer(std::int64_t value);
    // 1 or 0.
    static std::string flag(bool value);

    // Free text made safe for one field: each invalid UTF-8 sequence becomes
    // U+FFFD; TAB, carriage return, line feed and every other control
    // character become one space each.
    static std::string text(std::string_view value);
};

}  // namespace quorvel
