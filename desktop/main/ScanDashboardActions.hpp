#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/main/ScanDashboardModel.hpp"
#include "linux/cleanup/LinuxAppDataProduct.hpp"

namespace quorvel {

// What the main page's controls start. The sections only read the model; every
// click goes through one of these, so the window decides how a change is
// rendered and the sections can be tested with recorded actions. An empty
// action does nothing.
struct ScanDashboardActions {
    // Selection (may ask for confirmation first) and unselection of rule ids.
    std::function<void(const std::vector<std::string>& ids)> requestSelection;
    std::function<void(const std::vector<std::string>& ids, bool selected)> applySelection;
    std::function<void(bool selected)> selectAll;
    std::function<void(const std::string& projectRoot)> toggleProject;
    // Opens or closes the project info sheet of a project root.
    std::function<void(const std::string& projectRoot)> showProjectInfo;
    std::function<void()> closeProjectInfo;
    std::function<void()> startScan;
    std::function<void()> prepareClean;
    std::function<void(const LinuxAppDataProduct& product)> prepareAppDataRemoval;
    // Opens a window of the window table by id ("history", "settings").
    std::function<void(const std::string& id)> openWindow;
    // Asks the settings window to open on its Updates page, then opens it.
    std::function<void()> showUpdates;
    // The native bridge's walk that names and restyles buttons and check boxes.
    std::function<void()> scheduleDisclosureNames;

    // The model's own operations on model: the work each returns goes to
    // settle (the window's: it runs the work and asks for the render it
    // needs); the window adds the rest.
    static ScanDashboardActions onModel(ScanDashboardModel& model,
                                        std::function<void(ScanDashboardEffects)> settle) {
        ScanDashboardActions actions;
        // A transition that changed nothing needs no render.
        auto settleChange = [settle](std::optional<ScanDashboardEffects> effects) {
            if (effects && settle) {
                settle(std::move(*effects));
            }
        };
        actions.requestSelection = [&model, settleChange](const std::vector<std::string>& ids) {
            settleChange(model.requestSelection(ids));
        };
        actions.applySelection = [&model, settleChange](const std::vector<std::string>& ids,
                                                        bool selected) {
            settleChange(model.applySelection(ids, selected));
        };
        actions.selectAll = [&model, settleChange](bool selected) {
            settleChange(model.selectAll(selected));
        };
        actions.toggleProject = [&model, settleChange](const std::string& root) {
            settleChange(model.toggleProject(root));
        };
        actions.showProjectInfo = [&model, settleChange](const std::string& root) {
            settleChange(model.showProjectInfo(root));
        };
        actions.closeProjectInfo = [&model, settleChange] {
            settleChange(model.closeProjectInfo());
        };
        actions.startScan = [&model, settleChange] { settleChange(model.startScan()); };
        actions.scheduleDisclosureNames = [settle = std::move(settle)] {
            if (settle) {
                settle({scan_effect::NameDisclosures{}});
            }
        };
        return actions;
    }
};

// Calls an action when it is set.
template <class Action, class... Arguments>
void runAction(const Action& action, Arguments&&... arguments) {
    if (action) {
        action(std::forward<Arguments>(arguments)...);
    }
}

}  // namespace quorvel
