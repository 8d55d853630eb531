#include "desktop/main/CleanupSheets.hpp"

#include <variant>

#include "desktop/main/AppDataLeftovers.hpp"
#include "desktop/main/AppDataSheets.hpp"
#include "desktop/main/CleanupPhases.hpp"
#include "desktop/main/CleanupResultSheet.hpp"
#include "desktop/main/CleanupReviewSheet.hpp"
#include "desktop/main/RunningAppSheet.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/main/SelectionWarningSheet.hpp"
#include "desktop/ui/Binding.hpp"
#include "linux/cleanup/LinuxAppDataProduct.hpp"

namespace quorvel {

namespace {

// While the clean-up is in phase P; a close ends the phase through leave.
template <class P>
ui::Binding<bool> phase(CleanupFlow flow, void (CleanupFlow::*leave)()) {
    return {[flow] { return std::holds_alternative<P>(flow.model().cleanupPhase()); },
            [flow, leave](const bool& shown) mutable {
                if (!shown) {
                    (flow.*leave)();
                }
            }};
}

// While the app-data removal is in phase P; a close ends the phase through
// leave.
template <class P>
ui::Binding<bool> appDataPhase(CleanupFlow flow, void (*leave)(CleanupFlow)) {
    return {[flow] { return std::holds_alternative<P>(flow.model().appDataPhase()); },
            [flow, leave](const bool& shown) {
                if (!shown) {
                    leave(flow);
                }
            }};
}

}  // namespace

void CleanupSheets::attach(ui::Node& page, CleanupFlow flow, std::function<void()> openHistory) {
    page.onChange<bool>(flow.model().state().appDataPickerRequest,
                        [flow](const bool&) { AppDataLeftovers::consumeAppDataRequest(flow); });
    // In the page's order, which also decides which shows on top when two
    // are up at once.
    page.sheet(phase<cleanup_phase::Review>(flow, &CleanupFlow::reviewDismissed),
               [flow] { return CleanupReviewSheet::body(flow.model(), flow); });
    page.sheet({[flow] { return flow.model().showingSelectionWarning(); },
                [flow](const bool& shown) mutable {
                    if (!shown) {
                        flow.selectionWarningDismissed();
                    }
                }},
               [flow] { return SelectionWarningSheet::body(flow.model(), flow); });
    page.sheet(phase<cleanup_phase::AppConflict>(flow, &CleanupFlow::appConflictDismissed),
               [flow] { return RunningAppSheet::body(flow.model(), flow); });
    page.sheet(phase<cleanup_phase::Result>(flow, &CleanupFlow::closeResult), [flow, openHistory] {
        return CleanupResultSheet::body(flow.model(), flow, openHistory);
    });
    page.sheet(appDataPhase<app_data_phase::Reviewing>(flow, &AppDataLeftovers::removalDismissed),
               [flow] { return AppDataSheets::review(flow.model(), flow); });
    page.sheet(appDataPhase<app_data_phase::Picking>(flow, &AppDataLeftovers::pickerClosed),
               [flow] { return AppDataSheets::picker(flow.model(), flow); });
}

void CleanupSheets::connect(ScanDashboardActions& actions, CleanupFlow flow) {
    // Nothing is cleaned before the launch's alignment answered: it may
    // still force the Trash mode.
    actions.prepareClean = [flow]() mutable {
        if (flow.model().state().scan.launched) {
            flow.cleanSelected();
        }
    };
    actions.prepareAppDataRemoval = [flow](const LinuxAppDataProduct& product) {
        AppDataLeftovers::prepareAppDataRemoval(flow, product);
    };
}

}  // namespace quorvel
