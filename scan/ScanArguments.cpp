/*
 * Maps an argument list to a single mode with its value, or to nothing when no shape fits exactly.
 * parse compares the number of arguments as well as their text, so an extra argument is refused,
 * and gigabytesValue checks the number for both threshold modes.
 */
#include "scan/ScanArguments.hpp"

#include <algorithm>

namespace quorvel {

std::optional<int> ScanArguments::gigabytesValue(const std::string& text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Catches the empty string and a sign with no digits after it.
    if (at == text.size()) {
        return std::nullopt;
    }
    long long value = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Anything past the range is out of it, however many digits follow.
        value = std::min(value * 10 + (c - '0'), 1'000'000LL);
    }
    // The range check comes after the sign is applied, so "-0" is accepted as 0 while "-1" is
    // refused.
    if (negative) {
        value = -value;
    }
    if (value < 0 || value > 1000) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<ScanArguments> ScanArguments::parse(const std::vector<std::string>& arguments) {
    ScanArguments parsed;
    if (arguments.size() == 1 && arguments[0] == "--watch-app-quits") {
        parsed.mode = Mode::watchAppQuits;
        return parsed;
    }
    if (arguments.size() == 2 && arguments[0] == "--quick-clean-safe") {
        // An unknown mode word falls through; none of the shapes below match this option, so the
        // result is nothing.
        if (std::optional<CleanupMode> mode = cleanupModeFromString(arguments[1])) {
            parsed.mode = Mode::quickClean;
            parsed.cleaningMode = *mode;
            return parsed;
        }
    }
    if (arguments.empty()) {
        return parsed;
    }
    if (arguments.size() == 1 && arguments[0] == "--panel-snapshot") {
        parsed.mode = Mode::panelSnapshot;
        return parsed;
    }
    if (arguments.size() == 2 &&
        (arguments[0] == "--notify-threshold-gb" || arguments[0] == "--background-cycle")) {
        if (auto value = gigabytesValue(arguments[1])) {
            parsed.mode = arguments[0] == "--notify-threshold-gb" ? Mode::notifyThreshold
                                                                  : Mode::backgroundCycle;
            parsed.gigabytes = *value;
            return parsed;
        }
    }
    return std::nullopt;
}

}  // namespace quorvel
