#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/CleanupMode.hpp"

namespace quorvel {

// What one run of the scanner does, from its arguments (the program name
// dropped). Options are case-sensitive and nothing may follow them.
struct ScanArguments {
    enum class Mode {
        report,           // no arguments
        watchAppQuits,    // --watch-app-quits
        panelSnapshot,    // --panel-snapshot
        quickClean,       // --quick-clean-safe trash|permanent
        notifyThreshold,  // --notify-threshold-gb N
        backgroundCycle,  // --background-cycle N
    };

    static constexpr const char* kUsage =
        "Usage: quorvel-scan [--background-cycle 0…1000 | --watch-app-quits | "
        "--notify-threshold-gb 0…1000 | --panel-snapshot | --quick-clean-safe trash|permanent]";

    Mode mode = Mode::report;
    CleanupMode cleaningMode = CleanupMode::trash;  // Quick Clean only
    int gigabytes = 0;  // N of the threshold modes: whole decimal GB, 0 to 1000

    // Nothing for any other argument list: the caller prints kUsage.
    static std::optional<ScanArguments> parse(const std::vector<std::string>& arguments);

    // A base-10 integer: an optional "+" or "-" and decimal digits, nothing
    // else; nothing when it does not parse or lies outside 0 to 1000.
    static std::optional<int> gigabytesValue(const std::string& text);
};

}  // namespace quorvel
