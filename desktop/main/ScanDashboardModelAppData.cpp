/*
 * Takes a product's leftover app data from the picker to a clean-up run, with one phase variable
 * that moves through picking, planning, reviewing and closed. The methods change that phase and
 * hand outside work back as effects; the answers come in through appDataPlanned and
 * appDataChecked, which compare the preparation number before they touch anything. Once the check
 * passes, the plan goes to startCleanRun and the rest is an ordinary clean-up.
 */
#include "desktop/main/ScanDashboardModel.hpp"

#include <utility>

#include "desktop/main/ScanDashboardModelParts.hpp"

namespace quorvel {

// The removal of a product's leftover app data.

using namespace model_parts;

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appDataRequested() {
    if (!state_.appDataPickerRequest) {
        return std::nullopt;
    }
    // The request is used up here and in the stored setting, so a second call finds the flag false
    // and returns nullopt.
    state_.appDataPickerRequest = false;
    appDataPhase_ = app_data_phase::Picking{};
    return Effects{scan_effect::WriteSetting{settings::linuxShowAppDataPicker, false}};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appDataPickerClosed() {
    if (!showingAppDataPicker()) {
        return std::nullopt;
    }
    appDataPhase_ = app_data_phase::Closed{};
    return Effects{};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::prepareAppDataRemoval(
    LinuxAppDataProduct product) {
    if (!state_.scan.launched || state_.scan.running || cleaning()) {
        return std::nullopt;
    }
    // The number ties the coming plan to this request: if a second product is asked for, the phase
    // holds 2 and the plan for 1 is dropped in appDataPlanned.
    const std::int64_t preparation = ++appDataPreparation_;
    appDataPhase_ = app_data_phase::Planning{.product = product, .number = preparation};
    return only(
        scan_effect::PlanAppData{.product = std::move(product), .preparation = preparation});
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appDataPlanned(
    std::int64_t preparation, LinuxCleanupPlan plan, std::optional<std::string> running) {
    auto* planned = std::get_if<app_data_phase::Planning>(&appDataPhase_);
    if (planned == nullptr || planned->number != preparation) {
        return std::nullopt;  // a newer preparation, or a closed review, owns the sheet
    }
    // Taken out first, because assigning the new phase destroys the Planning that planned points
    // to.
    LinuxAppDataProduct product = std::move(planned->product);
    appDataPhase_ = app_data_phase::Reviewing{.product = std::move(product),
                                              .plan = std::move(plan),
                                              .running = std::move(running),
                                              .number = preparation};
    return Effects{};
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appDataTyped(std::string typed) {
    auto* reviewing = std::get_if<app_data_phase::Reviewing>(&appDataPhase_);
    if (reviewing == nullptr) {
        return std::nullopt;
    }
    reviewing->typed = std::move(typed);
    return Effects{};
}

// Gives the review when it may go ahead, else null: no scan or clean-up running, the confirmation
// typed exactly, and at least one entry in the plan. Both the click and the later check ask it,
// since the text or a scan may change between the two.
app_data_phase::Reviewing* ScanDashboardModel::appDataConfirmable() {
    auto* reviewing = std::get_if<app_data_phase::Reviewing>(&appDataPhase_);
    if (state_.scan.running || cleaning() || reviewing == nullptr ||
        reviewing->typed != app_data_phase::kConfirmation || reviewing->plan.entries.empty()) {
        return nullptr;
    }
    return reviewing;
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::confirmAppDataRemoval() {
    const app_data_phase::Reviewing* reviewing = appDataConfirmable();
    if (reviewing == nullptr) {
        return std::nullopt;
    }
    // Looked at again: a program of the product may have started since the
    // plan came.
    return only(scan_effect::CheckAppData{.productID = reviewing->product.id,
                                          .preparation = reviewing->number});
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appDataChecked(
    std::int64_t preparation, std::optional<std::string> running) {
    auto* shown = std::get_if<app_data_phase::Reviewing>(&appDataPhase_);
    if (shown == nullptr || shown->number != preparation) {
        return std::nullopt;
    }
    shown->running = std::move(running);
    app_data_phase::Reviewing* reviewing = appDataConfirmable();
    // A running program, or a condition lost since the click, leaves the review open with its plan
    // intact; a new confirmation sends a new check.
    if (shown->running || reviewing == nullptr) {
        return Effects{};
    }
    // Always into the Trash, whatever the mode setting says: the history can
    // bring the data back.
    LinuxCleanRun::Request request{.plan = std::move(reviewing->plan),
                                   .mode = CleanupMode::trash,
                                   .home = services.home,
                                   .projectRoots = configuredProjectRoots()};
    // The plan is already moved out; from here on, reviewing and shown point at a destroyed phase.
    appDataPhase_ = app_data_phase::Closed{};
    return startCleanRun(std::move(request));
}

std::optional<ScanDashboardModel::Effects> ScanDashboardModel::appDataRemovalDismissed() {
    // A plan still being measured would open the review again.
    if (!appDataPlanning() && !showingAppDataRemoval()) {
        return std::nullopt;
    }
    appDataPhase_ = app_data_phase::Closed{};
    return Effects{};
}

}  // namespace quorvel
