/*
 * Carries the user's steps in removing a product's leftover data to the model: each step makes one
 * call on flow.model() and passes whatever it returns to flow.settle(). Nothing is kept here
 * between steps, so the order of steps is guarded by the model's own state.
 */
#include "desktop/main/AppDataLeftovers.hpp"

#include <string_view>
#include <utility>

namespace quorvel {

void AppDataLeftovers::consumeAppDataRequest(CleanupFlow flow) {
    flow.settle(flow.model().appDataRequested());
}

void AppDataLeftovers::pickerClosed(CleanupFlow flow) {
    flow.settle(flow.model().appDataPickerClosed());
}

void AppDataLeftovers::choose(CleanupFlow flow, LinuxAppDataProduct product) {
    // The picker's close is settled before the preparation begins, so the preparation starts from
    // a model that no longer shows the picker.
    pickerClosed(flow);
    prepareAppDataRemoval(flow, std::move(product));
}

bool AppDataLeftovers::canPrepare(const ScanDashboardModel& model) {
    return model.state().scan.launched && !model.state().scan.running && !model.cleaning() &&
           !model.appDataPlanning();
}

void AppDataLeftovers::prepareAppDataRemoval(CleanupFlow flow, LinuxAppDataProduct product) {
    flow.settle(flow.model().prepareAppDataRemoval(std::move(product)));
}

void AppDataLeftovers::typeConfirmation(CleanupFlow flow, std::string typed) {
    flow.settle(flow.model().appDataTyped(std::move(typed)));
}

void AppDataLeftovers::confirmAppDataRemoval(CleanupFlow flow) {
    flow.settle(flow.model().confirmAppDataRemoval());
}

void AppDataLeftovers::removalDismissed(CleanupFlow flow) {
    flow.settle(flow.model().appDataRemovalDismissed());
}

std::string AppDataLeftovers::removalTitle(const std::string& productName) {
    constexpr std::string_view word = " data";
    // The size test comes first because a name shorter than five characters would wrap the
    // subtraction. "Node.js user data" has 17 characters, so the comparison starts at 12, finds "
    // data" and adds nothing.
    const bool named =
        productName.size() >= word.size() &&
        productName.compare(productName.size() - word.size(), word.size(), word) == 0;
    return "Remove " + productName + (named ? "" : std::string(word));
}

}  // namespace quorvel
