#pragma once

#include <string>

// What the scanner's modes say: their lines on standard output and desktop
// notifications.
namespace quorvel::QuorvelScan {

// Writes line and a line feed to standard output and flushes it.
void printLine(const std::string& line);

// Runs /usr/bin/notify-send directly with the program's name and icon,
// inheriting the standard streams, and waits for it: true exactly when it
// ran and exited with status 0.
bool sendNotification(const std::string& title, const std::string& body);
// The same with another notifier program (tests use a fake one).
bool sendNotification(const std::string& notifier, const std::string& title,
                      const std::string& body);

}  // namespace quorvel::QuorvelScan
