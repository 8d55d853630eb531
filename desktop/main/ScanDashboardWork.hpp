#pragma once

#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardModel.hpp"

namespace quorvel {

// The window's own part of a transition's work: what is not the clean-up's
// or the app-data removal's. The window's tasks run it (ScanDashboardTasks);
// a test records it.
class ScanDashboardWork {
public:
    virtual ~ScanDashboardWork() = default;

    virtual void run(scan_effect::RunScan effect) = 0;
    virtual void run(scan_effect::RunEstimate effect) = 0;
    virtual void run(scan_effect::SaveScanCache effect) = 0;
    virtual void run(scan_effect::Notify effect) = 0;
    virtual void run(scan_effect::ReloadFooter effect) = 0;
    virtual void run(scan_effect::NameDisclosures effect) = 0;
    virtual void run(scan_effect::Launch effect) = 0;
    virtual void run(scan_effect::Log effect) = 0;
    virtual void run(scan_effect::Timing effect) = 0;
};

// The one runner of a transition's work, the window's and its clean-up
// flow's answers alike: each effect in its order, by its type, the clean-up's
// by the flow (CleanupFlow::run), the rest by the window. A case for every
// alternative: an effect that nothing runs does not build.
void runEffects(const CleanupFlow& flow, ScanDashboardWork& window, ScanDashboardEffects effects);

}  // namespace quorvel
