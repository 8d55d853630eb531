#include "desktop/main/AppDataLeftovers.hpp"

#include <optional>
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
    // Checked again here, for the plan's product: it may have started since
    // the sheet was drawn.
    std::optional<std::string> blocking;
    if (const LinuxAppDataProduct* product = flow.model().appDataConfirmable();
        product != nullptr && flow.services().blockingProcess) {
        blocking = flow.services().blockingProcess(product->id);
    }
    flow.settle(flow.model().confirmAppDataRemoval(blocking));
}

void AppDataLeftovers::removalDismissed(CleanupFlow flow) {
    flow.settle(flow.model().appDataRemovalDismissed());
}

std::string AppDataLeftovers::removalTitle(const std::string& productName) {
    constexpr std::string_view word = " data";
    const bool named =
        productName.size() >= word.size() &&
        productName.compare(productName.size() - word.size(), word.size(), word) == 0;
    return "Remove " + productName + (named ? "" : std::string(word));
}

}  // namespace quorvel
