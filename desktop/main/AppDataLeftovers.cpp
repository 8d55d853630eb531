#include "desktop/main/AppDataLeftovers.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CleanCancellation.hpp"
#include "desktop/main/CleanupReviewSheet.hpp"
#include "desktop/main/SheetForm.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "platform/Text.hpp"
#include "platform/rt/ProcessJobs.hpp"

namespace quorvel {

using ui::Node;
using ui::Weight;

namespace {

// A fixed width, content at the leading edge.
ui::Frame leadingWidth(double width) {
    return ui::Frame{.width = width,
                     .alignment = ui::Alignment::leading,
                     .verticalAlignment = ui::VerticalAlignment::top};
}

// The sheets' 620-point content padded inside a 660-point frame, at the
// reader's text size.
Node appDataForm(const ScanDashboardModel& model, std::vector<Node> children) {
    Node content =
        ui::column(ui::Alignment::leading, 12, std::move(children)).frame(leadingWidth(620));
    return ui::column(ui::Alignment::leading, 0, {std::move(content)})
        .padding(20)
        .frame(leadingWidth(660))
        .background(Palette::background)
        .colourScheme(ui::ColourScheme::dark)
        .textScale(model.fontScale());
}

Node wide(Node text) {
    return sheet::wrapping(
        std::move(text).frame(leadingWidth(620)).multilineAlignment(ui::Alignment::leading));
}

Node pathLines(const std::string& content, const ui::Colour& colour) {
    return sheet::wrapping(ui::text(content)
                               .font(12, Weight::regular)
                               .colour(colour)
                               .frame(leadingWidth(590))
                               .multilineAlignment(ui::Alignment::leading));
}

ui::Frame scrollFrame(double height) {
    return ui::Frame{.width = 620,
                     .height = height,
                     .alignment = ui::Alignment::leading,
                     .verticalAlignment = ui::VerticalAlignment::top};
}

}  // namespace

std::string AppDataLeftovers::productLabel(const LinuxAppDataProduct& product) {
    return product.tool == product.name ? product.name : product.tool + " \u00B7 " + product.name;
}

void AppDataLeftovers::consumeAppDataRequest(CleanupFlow flow) {
    ScanDashboardModel& m = flow.model();
    if (!m.appDataPickerRequest) {
        return;
    }
    m.appDataPickerRequest = false;
    if (m.services.settings != nullptr) {
        m.services.settings->set(settings::linuxShowAppDataPicker, false);
    }
    m.showingAppDataPicker = true;
    flow.changed();
}

bool AppDataLeftovers::canPrepare(const ScanDashboardModel& model) {
    return model.scan.launched && !model.scan.running && !model.cleaning() &&
           !model.appDataPlanning;
}

void AppDataLeftovers::prepareAppDataRemoval(CleanupFlow flow, LinuxAppDataProduct product) {
    ScanDashboardModel& m = flow.model();
    if (!m.scan.launched || m.scan.running || m.cleaning()) {
        return;
    }
    m.appDataRemovalConfirmation.clear();
    m.appDataProduct = product;
    // A sheet still open shows no earlier plan under this product's name.
    m.appDataRemovalPlan.reset();
    m.appDataRemovalPlanProductID.clear();
    m.appDataPlanning = true;
    const std::int64_t preparation = ++m.appDataPreparation;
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
    if (preparation != m.appDataPreparation) {
        co_return;  // a newer preparation, or a closed review, owns the sheet
    }
    m.appDataPlanning = false;
    m.appDataProduct = std::move(product);
    m.appDataRemovalPlan = std::move(plan);
    m.appDataRemovalPlanProductID = id;
    m.showingAppDataRemoval = true;
    flow.changed();
}

void AppDataLeftovers::confirmAppDataRemoval(CleanupFlow flow) {
    ScanDashboardModel& m = flow.model();
    if (m.scan.running || m.cleaning() || m.appDataRemovalConfirmation != kConfirmation ||
        !m.appDataProduct) {
        return;
    }
    if (!m.appDataRemovalPlan || m.appDataRemovalPlanProductID != m.appDataProduct->id) {
        return;
    }
    // Checked again here, for the plan's product: it may have started since
    // the sheet was drawn.
    if (flow.services().blockingProcess &&
        flow.services().blockingProcess(m.appDataRemovalPlanProductID)) {
        return;
    }
    if (m.appDataRemovalPlan->entries.empty()) {
        return;
    }
    LinuxCleanupPlan plan = std::move(*m.appDataRemovalPlan);
    m.appDataRemovalPlan.reset();
    m.appDataRemovalPlanProductID.clear();
    m.showingAppDataRemoval = false;
    // Always into the Trash, whatever the mode setting says: the history can
    // bring the data back.
    flow.runClean(std::move(plan), std::nullopt, {}, LinuxCleanupMode::trash, {});
    flow.changed();
}

void AppDataLeftovers::removalDismissed(CleanupFlow flow) {
    ScanDashboardModel& m = flow.model();
    // A plan still being measured would open the review again.
    ++m.appDataPreparation;
    m.appDataPlanning = false;
    m.appDataRemovalPlan.reset();
    m.appDataRemovalPlanProductID.clear();
    m.appDataRemovalConfirmation.clear();
    m.appDataProduct.reset();
    flow.changed();
}

Node AppDataLeftovers::picker(const ScanDashboardModel& model, CleanupFlow flow) {
    const bool available = canPrepare(model);
    Node rows = ui::forEach(
        LinuxAppDataProduct::supported(),
        [](const LinuxAppDataProduct& product) { return product.id; },
        [flow, available](const LinuxAppDataProduct& product) {
            return ui::row(
                       ui::VerticalAlignment::center, 10,
                       {sheet::line(productLabel(product), Palette::white).fixedSize(true, false),
                        ui::spacer(),
                        ui::button("Clean\u2026",
                                   [flow, product] {
                                       flow.model().showingAppDataPicker = false;
                                       prepareAppDataRemoval(flow, product);
                                       flow.changed();
                                   })
                            .disabled(!available)})
                .padding(7)
                .fillWidth(ui::Alignment::leading)
                .background(Palette::card)
                .cornerRadius(7);
        });
    return appDataForm(
        model,
        {sheet::title("Remove leftover app data"),
         wide(sheet::line("Choose one product. Quorvel will show exact user-owned folders before "
                          "anything is moved to Trash. This works even after the application "
                          "itself has been uninstalled.",
                          Palette::muted)),
         ui::scroll(ui::column(ui::Alignment::leading, 7, {std::move(rows)})
                        .fillWidth(ui::Alignment::leading))
             .frame(scrollFrame(360)),
         sheet::line("System packages, project folders and Docker/Podman daemon storage are not "
                     "included.",
                     Palette::muted, 11, Weight::regular),
         ui::button("Close", [flow] {
             flow.model().showingAppDataPicker = false;
             flow.changed();
         })});
}

std::string AppDataLeftovers::removalTitle(const std::string& productName) {
    constexpr std::string_view word = " data";
    const bool named =
        productName.size() >= word.size() &&
        productName.compare(productName.size() - word.size(), word.size(), word) == 0;
    return "Remove " + productName + (named ? "" : std::string(word));
}

Node AppDataLeftovers::review(const ScanDashboardModel& model, CleanupFlow flow) {
    const auto& product = model.appDataProduct;
    // Once per drawing: the danger line and the button agree.
    std::optional<std::string> running;
    if (product && flow.services().blockingProcess) {
        running = flow.services().blockingProcess(product->id);
    }
    std::vector<Node> children;
    children.push_back(sheet::title(removalTitle(product ? product->name : std::string("app"))));
    children.push_back(sheet::line("UNINSTALL-STYLE CLEANUP \u00B7 NOT CACHE CLEANING",
                                   Palette::warning, 12, Weight::bold));
    children.push_back(
        wide(sheet::line("The selected tool may lose conversations, sign-in, settings, databases "
                         "or downloaded components in the folders below.",
                         Palette::warning)));
    children.push_back(
        wide(sheet::line("Review every path. Files move to Trash and can be restored from "
                         "Cleaning History until Trash is emptied.",
                         Palette::muted)));
    children.push_back(ui::when(
        product && running,
        wide(sheet::line((product ? product->name : std::string()) + " is running (" +
                             running.value_or("") +
                             "). Quit it before continuing. No data will be removed while it is "
                             "running.",
                         Palette::danger))));
    Node planPart = ui::nothing();
    if (const auto& plan = model.appDataRemovalPlan) {
        std::vector<Node> listed;
        for (const auto& entry : plan->entries) {
            listed.push_back(
                ui::column(
                    ui::Alignment::leading, 2,
                    {sheet::line(entry.categoryName + " \u00B7 " +
                                     ScanDashboardModel::format(entry.sizeBytes),
                                 Palette::white, 12, Weight::semibold),
                     pathLines(CleanupReviewSheet::wrappedReviewPath(entry.url), Palette::muted)})
                    .key(entry.id()));
        }
        for (std::size_t i = 0; i < plan->skippedPaths.size(); ++i) {
            listed.push_back(pathLines("Skipped: " + CleanupReviewSheet::wrappedReviewPath(
                                                         plan->skippedPaths[i]),
                                       Palette::warning)
                                 .key("skipped " + std::to_string(i)));
        }
        planPart = ui::group(
            {sheet::line(text::groupedCount(plan->entries.size()) + " data folders \u00B7 about " +
                             ScanDashboardModel::format(plan->estimatedBytes()),
                         Palette::white),
             ui::scroll(ui::column(ui::Alignment::leading, 6, std::move(listed))
                            .fillWidth(ui::Alignment::leading))
                 .frame(scrollFrame(160))});
    }
    children.push_back(std::move(planPart));
    children.push_back(sheet::line("To confirm this uninstall cleanup, type REMOVE DATA",
                                   Palette::white, 12, Weight::semibold));
    children.push_back(
        ui::textField(kConfirmation, ui::Binding<std::string>{
                                         [flow] { return flow.model().appDataRemovalConfirmation; },
                                         [flow](const std::string& typed) {
                                             flow.model().appDataRemovalConfirmation = typed;
                                             flow.changed();
                                         }})
            .fillWidth(ui::Alignment::leading));
    const bool ready = model.appDataRemovalConfirmation == kConfirmation &&
                       model.appDataRemovalPlan && !model.appDataRemovalPlan->entries.empty() &&
                       product && !running;
    children.push_back(sheet::decision({ui::button("Cancel",
                                                   [flow] {
                                                       flow.model().showingAppDataRemoval = false;
                                                       flow.changed();
                                                   }),
                                        ui::button("Move listed data to Trash", [flow] {
                                            confirmAppDataRemoval(flow);
                                        }).disabled(!ready)}));
    return appDataForm(model, std::move(children));
}

}  // namespace quorvel
