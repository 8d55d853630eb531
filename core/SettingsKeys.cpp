/*
 * Splits and extends semicolon-separated path lists and maps a font size name to a scale factor.
 */
#include "core/SettingsKeys.hpp"

#include "platform/Text.hpp"

namespace quorvel::settings {

std::vector<std::string> pathList(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t semicolon = text.find(';', start);
        std::string_view piece =
            text.substr(start, semicolon == std::string_view::npos ? std::string_view::npos
                                                                   : semicolon - start);
        std::string trimmed = text::trim(piece);
        if (!trimmed.empty()) {
            out.push_back(std::move(trimmed));
        }
        // Tested after the piece is stored, so the text behind the last semicolon still counts.
        if (semicolon == std::string_view::npos) {
            return out;
        }
        // At most text.size(), where substr still gives an empty piece: "/a;" yields "/a" and then
        // "", which is dropped.
        start = semicolon + 1;
    }
}

std::string appendingPath(std::string_view list, std::string_view path) {
    if (list.empty()) {
        return std::string(path);
    }
    std::string out(list);
    out += "; ";
    out += path;
    return out;
}

double textScale(std::string_view fontSizePreference) {
    if (fontSizePreference == "large") {
        return 1.2;
    }
    if (fontSizePreference == "extraLarge") {
        return 1.4;
    }
    return 1.0;
}

}  // namespace quorvel::settings
