/*
 * Provides the text for a stored model's row: byte counts in decimal units, the one-line summary
 * built from them, and the names of the model kinds. toString() holds the only spelling of each
 * kind, and the reverse lookup compares against it, so the two directions cannot drift apart.
 */
#include "core/LocalModel.hpp"

#include <charconv>

namespace quorvel {

std::string LocalModel::format(std::int64_t bytes) {
    double value = bytes < 1 ? 0.0 : static_cast<double>(bytes);
    struct Unit {
        double threshold;
        const char* name;
    };
    // Largest first, because the loop takes the first unit that fits: 1,500 becomes "1.5 KB" and
    // 123,000,000 becomes "123 MB".
    static constexpr Unit units[] = {
        {1e12, "TB"},
        {1e9, "GB"},
        {1e6, "MB"},
        {1e3, "KB"},
    };
    for (const auto& unit : units) {
        if (unit.threshold <= value) {
            double scaled = value / unit.threshold;
            char number[64];
            // Fixed-point without the locale, so "." is always the decimal point.
            auto result = std::to_chars(number, number + sizeof number, scaled,
                                        std::chars_format::fixed, scaled < 10 ? 1 : 0);
            return std::string(number, result.ptr) + " " + unit.name;
        }
    }
    // Counts below 1000 are printed as given, including zero and negative ones.
    return std::to_string(bytes) + " B";
}

std::string LocalModel::summary() const {
    if (!isActionable) {
        return "Loaded in Ollama \u00B7 " + format(logicalBytes) + " model";
    }
    return format(logicalBytes) + " model \u00B7 frees " + format(exclusiveBytes) +
           " alone \u00B7 " + activity;
}

std::string_view toString(LocalModel::Kind kind) {
    switch (kind) {
        case LocalModel::Kind::ollama:
            return "ollama";
        case LocalModel::Kind::lmStudio:
            return "lmStudio";
        case LocalModel::Kind::huggingFace:
            return "huggingFace";
        case LocalModel::Kind::torch:
            return "torch";
    }
    // Reached only by a value outside the enumerators.
    return "ollama";
}

std::optional<LocalModel::Kind> localModelKindFromString(std::string_view text) {
    // A new kind must be added here as well as to the switch, or its name will not be recognised.
    // Matching is exact, including case.
    for (auto kind : {LocalModel::Kind::ollama, LocalModel::Kind::lmStudio,
                      LocalModel::Kind::huggingFace, LocalModel::Kind::torch}) {
        if (toString(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace quorvel
