#pragma once

#include <cstdint>
#include <string>

#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"
#include "linux/cleanup/LinuxAppDataProduct.hpp"
#include "platform/rt/Task.hpp"

namespace quorvel {

// Removal of one product's leftover data folders (an uninstall-style
// cleanup, not cache cleaning): the product picker, the review of the exact
// folders with the typed phrase, and the move to the Trash through the
// window's ordinary cleanup run, recorded in the history.
struct AppDataLeftovers {
    static constexpr const char* kConfirmation = "REMOVE DATA";

    // A request written to "linuxShowAppDataPicker": taken back, and the
    // picker opens.
    static void consumeAppDataRequest(CleanupFlow flow);
    // Plans the product's folders off the main thread and opens the review;
    // nothing before the launch has answered or while a scan or a cleanup
    // runs. A later preparation replaces one still being planned.
    static void prepareAppDataRemoval(CleanupFlow flow, LinuxAppDataProduct product);
    // Runs the reviewed plan when every check still holds (the plan is the
    // shown product's and no program of that product runs); silently
    // nothing otherwise.
    static void confirmAppDataRemoval(CleanupFlow flow);
    // The "Clean…" buttons of the picker and the tool cards are enabled:
    // a preparation would start and none is being planned.
    static bool canPrepare(const ScanDashboardModel& model);
    // The review went (Cancel, confirmation or the window): forgets it.
    static void removalDismissed(CleanupFlow flow);

    // "<tool> · <name>", or the name alone when both are the same.
    static std::string productLabel(const LinuxAppDataProduct& product);
    // "Remove <name> data", without a second "data" when the name ends in it
    // ("Node.js user data").
    static std::string removalTitle(const std::string& productName);

    static ui::Node picker(const ScanDashboardModel& model, CleanupFlow flow);
    static ui::Node review(const ScanDashboardModel& model, CleanupFlow flow);

private:
    static rt::Task<void> planning(CleanupFlow flow, LinuxAppDataProduct product,
                                   std::int64_t preparation);
};

}  // namespace quorvel
