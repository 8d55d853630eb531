#pragma once

#include <string>

#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/CleanupPhases.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "linux/cleanup/LinuxAppDataProduct.hpp"

namespace quorvel {

// Removal of one product's leftover data folders (an uninstall-style
// cleanup, not cache cleaning): the product picker, the review of the exact
// folders with the typed phrase, and the move to the Trash through the
// window's ordinary cleanup run, recorded in the history. Its sheets are
// AppDataSheets; each step below is one transition of the model, and the
// plan it asks for is measured by the flow (CleanupFlow::run).
struct AppDataLeftovers {
    static constexpr const char* kConfirmation = app_data_phase::kConfirmation;

    // A request written to "linuxShowAppDataPicker": taken back, and the
    // picker opens (in place of a review or a plan still being measured).
    static void consumeAppDataRequest(CleanupFlow flow);
    // The picker went (Close or the window).
    static void pickerClosed(CleanupFlow flow);
    // The picker's "Clean…": it closes and the product is prepared.
    static void choose(CleanupFlow flow, LinuxAppDataProduct product);
    // Plans the product's folders off the main thread and opens the review;
    // nothing before the launch has answered or while a scan or a cleanup
    // runs. A later preparation replaces one still being planned.
    static void prepareAppDataRemoval(CleanupFlow flow, LinuxAppDataProduct product);
    // The review's phrase field.
    static void typeConfirmation(CleanupFlow flow, std::string typed);
    // Runs the reviewed plan when every check still holds (the phrase is
    // typed and no program of the product runs, looked at again off the
    // main thread); silently nothing otherwise.
    static void confirmAppDataRemoval(CleanupFlow flow);
    // The "Clean…" buttons of the picker and the tool cards are enabled:
    // a preparation would start and none is being planned.
    static bool canPrepare(const ScanDashboardModel& model);
    // The review went (Cancel or the window): forgets it, and a plan still
    // being measured with it.
    static void removalDismissed(CleanupFlow flow);

    // "Remove <name> data", without a second "data" when the name ends in it
    // ("Node.js user data").
    static std::string removalTitle(const std::string& productName);
};

}  // namespace quorvel
