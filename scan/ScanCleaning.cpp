#include "scan/ScanCleaning.hpp"

#include <signal.h>

#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxQuickClean.hpp"
#include "linux/run/LinuxCleanRun.hpp"
#include "platform/rt/ProcessJobs.hpp"

namespace quorvel {

LinuxCleanupPlan QuorvelScan::safePlan(const std::vector<FileScanSnapshot>& rows,
                                       const std::vector<FileScanRule>& allowedRules,
                                       const std::string& home) {
    std::vector<FileScanSnapshot> selected;
    for (const FileScanSnapshot& row : LinuxQuickClean::eligible(rows)) {
        selected.push_back(row.selecting(true));
    }
    return LinuxCleanup::plan(selected, allowedRules, home, {});
}

LinuxCleanupResult QuorvelScan::cleanAndRecord(const LinuxCleanupPlan& plan, LinuxCleanupMode mode,
                                               const std::string& home,
                                               const std::optional<Date>& notNewerThan,
                                               bool& saved) {
    LinuxCleanRun::Outcome outcome = LinuxCleanRun::run(
        {.plan = plan, .mode = mode, .home = home, .notNewerThan = notNewerThan});
    saved = outcome.saved;
    return std::move(outcome.files);
}

namespace {

extern "C" void noteStopSignal(int) {
    rt::ProcessJobs::requestStop();
}

}  // namespace

void QuorvelScan::stopOnSignals() {
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        ::sigaction(signal, &action, nullptr);
    }
}

bool QuorvelScan::stopRequested() {
    return rt::ProcessJobs::stopRequested();
}

}  // namespace quorvel
