#include "desktop/main/AppDataLeftovers.hpp"

#include <string_view>
#include <utility>
#include <variant>

#include "core/CleanCancellation.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "platform/rt/ProcessJobs.hpp"

namespace quorvel {

void AppDataLeftovers::consumeAppDataRequest(CleanupFlow flow) {
    ScanDashboardModel& m = flow.model();
    if (!m.appDataPickerRequest) {
        return;
    }
    m.appDataPickerRequest = false;
    if (m.services.settings != nullptr) {
        m.services.settings->set(settings::linuxShowAppDataPicker, false);
    }
    m.appDataPhase = app_data_phase::Picking{};
    flow.changed();
}

void AppDataLeftovers::pickerClosed(CleanupFlow flow) {
    ScanDashboardModel& m = flow.model();
    if (m.showingAppDataPicker()) {
        m.appDataPhase = app_data_phase::Closed{};
        flow.changed();
    }
}

void AppDataLeftovers::choose(CleanupFlow flow, LinuxAppDataProduct product) {
    pickerClosed(flow);
    prepareAppDataRemoval(flow, std::move(product));
}

bool AppDataLeftovers::canPrepare(const ScanDashboardModel& model) {
    return model.scan.launched && !model.scan.running && !model.cleaning() &&
           !model.appDataPlanning();
}

void AppDataLeftovers::prepareAppDataRemoval(CleanupFlow flow, LinuxAppDataProduct product) {
    ScanDashboardModel& m = flow.model();
    if (!m.scan.launched || m.scan.running || m.cleaning()) {
        return;
    }
    const std::int64_t preparation = ++m.appDataPreparation;
    m.appDataPhase = app_data_phase::Planning{.product = product, .number = preparation};
    flow.changed();
    rt::start(planning(std::move(flow), std::move(product), preparation));
}

rt::Task<void> AppDataLeftovers::planning(CleanupFlow flow, LinuxAppDataProduct product,
                                          std::int64_t preparation) {
    const std::string home = flow.model().services.home;
    const Environment environment = flow.model().services.environment;
    const auto planner = flow.services().appDataPlan;
    const std::string id = product.id;
    // Counted, so the program's end waits for the walk; which stops early
    // then, since no sheet would show its plan.
    auto work = rt::countedOffMain([planner, id, home, environment] {
        return CleanCancellation::withStopPredicate(
            [] { return rt::ProcessJobs::ending(); },
            [&] {
                return planner ? planner(id, home, environment)
                               : LinuxCleanup::appDataPlan(id, home, environment);
            });
    });
    LinuxCleanupPlan plan = co_await work;
    ScanDashboardModel& m = flow.model();
    const auto* planned = std::get_if<app_data_phase::Planning>(&m.appDataPhase);
    if (planned == nullptr || planned->number != preparation) {
        co_return;  // a newer preparation, or a closed review, owns the sheet
    }
    m.appDataPhase =
        app_data_phase::Reviewing{.product = std::move(product), .plan = std::move(plan)};
    flow.changed();
}

void AppDataLeftovers::typeConfirmation(CleanupFlow flow, std::string typed) {
    ScanDashboardModel& m = flow.model();
    if (auto* reviewing = std::get_if<app_data_phase::Reviewing>(&m.appDataPhase)) {
        reviewing->typed = std::move(typed);
        flow.changed();
    }
}

void AppDataLeftovers::confirmAppDataRemoval(CleanupFlow flow) {
    ScanDashboardModel& m = flow.model();
    auto* reviewing = std::get_if<app_data_phase::Reviewing>(&m.appDataPhase);
    if (m.scan.running || m.cleaning() || reviewing == nullptr ||
        reviewing->typed != kConfirmation) {
        return;
    }
    // Checked again here, for the plan's product: it may have started since
    // the sheet was drawn.
    if (flow.services().blockingProcess && flow.services().blockingProcess(reviewing->product.id)) {
        return;
    }
    if (reviewing->plan.entries.empty()) {
        return;
    }
    // Always into the Trash, whatever the mode setting says: the history can
    // bring the data back.
    LinuxCleanRun::Request request{.plan = std::move(reviewing->plan),
                                   .mode = CleanupMode::trash,
                                   .home = m.services.home,
                                   .projectRoots = m.configuredProjectRoots()};
    m.appDataPhase = app_data_phase::Closed{};
    flow.runClean(std::move(request));
    flow.changed();
}

void AppDataLeftovers::removalDismissed(CleanupFlow flow) {
    ScanDashboardModel& m = flow.model();
    // A plan still being measured would open the review again.
    if (m.appDataPlanning() || m.showingAppDataRemoval()) {
        m.appDataPhase = app_data_phase::Closed{};
        flow.changed();
    }
}

std::string AppDataLeftovers::removalTitle(const std::string& productName) {
    constexpr std::string_view word = " data";
    const bool named =
        productName.size() >= word.size() &&
        productName.compare(productName.size() - word.size(), word.size(), word) == 0;
    return "Remove " + productName + (named ? "" : std::string(word));
}

}  // namespace quorvel
