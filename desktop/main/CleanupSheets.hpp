#pragma once

#include <functional>

#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardActions.hpp"
#include "desktop/ui/Node.hpp"

namespace quorvel {

// Presents the cleanup's sheets from the main window's page: the review, the
// selection warning, the running application, the result and the two
// app-data sheets, in that order, each while the model's cleanup or app-data
// phase says so, and a user's close of one ends what it asked about; and
// opens the app-data picker when "linuxShowAppDataPicker" asks for it (the
// view keeps the model's appDataPickerRequest current).
struct CleanupSheets {
    static void attach(ui::Node& page, CleanupFlow flow, std::function<void()> openHistory);
    // The page's clean button and the tool cards' app-data buttons start the
    // flow's preparations, none before the launch has answered.
    static void connect(ScanDashboardActions& actions, CleanupFlow flow);
};

}  // namespace quorvel
