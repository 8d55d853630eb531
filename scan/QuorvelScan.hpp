#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "scan/ScanArguments.hpp"
#include "scan/ScanPipeline.hpp"

namespace quorvel {

// The window-less program: its entry, the read-only report and the desktop
// notification it raises. Everything it says goes to standard output; it
// always ends with status 0.
struct QuorvelScan {
    static constexpr const char* kCancelledLine =
        "Quick Clean cancelled: confirmation was not provided.";

    static int main(int argc, char** argv);

    // Reads one line from input (its terminator removed) and tells whether it
    // is the confirmation line of the Quick Clean mode; false at end of input.
    static bool confirmationReceived(std::istream& input, ScanArguments::CleaningMode mode);

    // The report lines for a finished pipeline.
    static std::vector<std::string> reportLines(const ScanPipeline::Result& result);

    // Runs /usr/bin/notify-send directly with the program's name and icon,
    // inheriting the standard streams, and waits for it: true exactly when it
    // ran and exited with status 0.
    static bool sendNotification(const std::string& title, const std::string& body);
    // The same with another notifier program (tests use a fake one).
    static bool sendNotification(const std::string& notifier, const std::string& title,
                                 const std::string& body);
};

}  // namespace quorvel
