// The scanner's line protocol with the tray: its output as the tray reads it
// (the panel snapshot, a Quick Clean report and the protocol's integer
// fields) and its arguments as the scanner reads them.
#include <string>
#include <vector>

#include "fuzz/FuzzTarget.hpp"
#include "scan/ScanArguments.hpp"
#include "tray/TrayProtocol.hpp"

using namespace quorvel;

namespace {

// The input's lines as arguments; an empty input is no argument at all.
std::vector<std::string> argumentsOf(std::string_view text) {
    std::vector<std::string> arguments;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        arguments.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
        if (text.empty()) {
            arguments.emplace_back();
        }
    }
    return arguments;
}

// The one argument list that asks for what parsed asks for.
std::vector<std::string> canonical(const ScanArguments& parsed) {
    using Mode = ScanArguments::Mode;
    switch (parsed.mode) {
        case Mode::report:
            return {};
        case Mode::watchAppQuits:
            return {"--watch-app-quits"};
        case Mode::panelSnapshot:
            return {"--panel-snapshot"};
        case Mode::quickClean:
            return {"--quick-clean-safe", std::string(toString(parsed.cleaningMode))};
        case Mode::notifyThreshold:
            return {"--notify-threshold-gb", std::to_string(parsed.gigabytes)};
        case Mode::backgroundCycle:
            return {"--background-cycle", std::to_string(parsed.gigabytes)};
    }
    return {};
}

void scannerArguments(std::string_view text) {
    const std::vector<std::string> arguments = argumentsOf(text);
    for (const std::string& argument : arguments) {
        if (auto value = ScanArguments::gigabytesValue(argument);
            value && (*value < 0 || *value > 1000)) {
            fuzz::fail("a gigabyte value lies within 0 to 1000");
        }
    }
    const auto parsed = ScanArguments::parse(arguments);
    if (!parsed) {
        return;
    }
    const auto again = ScanArguments::parse(canonical(*parsed));
    if (!again || again->mode != parsed->mode || again->cleaningMode != parsed->cleaningMode ||
        again->gigabytes != parsed->gigabytes ||
        (parsed->mode == ScanArguments::Mode::report) != arguments.empty()) {
        fuzz::fail("what the arguments ask for is what its plain form asks for");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view output = fuzz::text(data, size);
    if (auto snapshot = tray::parsePanelSnapshot(output);
        snapshot && snapshot->categories.size() > tray::kMaxCategoryRows) {
        fuzz::fail("a snapshot keeps at most kMaxCategoryRows categories");
    }
    (void)tray::parseQuickCleanResult(output);
    tray::ScannerRun run{.readOk = true, .exited = true, .exitStatus = 0, .output = output};
    (void)tray::snapshotFromRun(run);
    (void)tray::quickCleanFromRun(run);
    const std::string field(output);  // up to its first NUL, as a C string
    if (tray::parse_bytes(field.c_str()) < 0) {
        fuzz::fail("a field is never negative");
    }
    scannerArguments(output);
    return 0;
}
