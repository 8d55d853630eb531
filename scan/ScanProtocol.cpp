/*
 * Builds record lines; record joins its fields unchecked, so free text must go through text first,
 * or a TAB in it would shift the later fields.
 */
#include "scan/ScanProtocol.hpp"

#include "platform/Text.hpp"

namespace quorvel {

std::string ScanProtocol::record(std::string_view word, std::initializer_list<std::string> fields) {
    std::string line(word);
    // The TAB precedes each field, so a record without fields is the bare word.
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
    return quorvel::text::oneLine(value);
}

}  // namespace quorvel
