#include "scan/ScanProtocol.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quorvel {

std::string ScanProtocol::record(std::string_view word, std::initializer_list<std::string> fields) {
    std::string line(word);
    for (const std::string& field : fields) {
        line += '\t';
        line += field;
    }
    return line;
}

std::string ScanProtocol::integer(std::int64_t value) {
    return std::to_string(value);
}

std::string ScanProtocol::flag(bool value) {
    return value ? "1" : "0";
}

std::string ScanProtocol::text(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    const auto length = static_cast<std::int32_t>(value.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            out += "\uFFFD";
        } else if (u_charType(c) == U_CONTROL_CHAR) {
            out += ' ';
        } else {
            out.append(
                value.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

}  // namespace quorvel
