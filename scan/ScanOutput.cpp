#include "scan/ScanOutput.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <optional>

#include "platform/ChildProcess.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

// Every line reaches its reader at once: the tray reads records as they come,
// and the watcher's lines go to the journal while it keeps running.
void QuorvelScan::printLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool QuorvelScan::sendNotification(const std::string& title, const std::string& body) {
    return sendNotification("/usr/bin/notify-send", title, body);
}

bool QuorvelScan::sendNotification(const std::string& notifier, const std::string& title,
                                   const std::string& body) {
    if (!paths::isExecutableFile(notifier)) {
        return false;
    }
    ChildProcess::Options options;
    options.cleanSignals();
    pid_t pid = -1;
    if (ChildProcess::start(notifier,
                            {"--app-name=Quorvel Linux", "--icon=app.quorvel.Linux", title, body},
                            options, pid) != 0) {
        return false;
    }
    std::optional<int> status = ChildProcess::wait(pid);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace quorvel
