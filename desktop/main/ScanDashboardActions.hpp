#pragma once

#include <functional>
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
    // The pointer came over the scrolling page (true) or left it.
    std::function<void(bool inside)> pointerOverPage;

    // The model's own operations on model: the work each returns goes to
    // run (the window's tasks and the bridge's walk), and each is followed
    // by changed (the window's render request); the window adds the rest.
    static ScanDashboardActions onModel(ScanDashboardModel& model,
                                        std::function<void(ScanDashboardEffects)> run,
                                        std::function<void()> changed) {
        ScanDashboardActions actions;
        auto start = [run = std::move(run)](ScanDashboardEffects effects) {
            if (run) {
                run(std::move(effects));
            }
        };
        auto after = [changed = std::move(changed)] {
            if (changed) {
                changed();
            }
        };
        actions.requestSelection = [&model, start, after](const std::vector<std::string>& ids) {
            start(model.requestSelection(ids));
            after();
        };
        actions.applySelection = [&model, start, after](const std::vector<std::string>& ids,
                                                        bool selected) {
            start(model.applySelection(ids, selected));
            after();
        };
        actions.selectAll = [&model, start, after](bool selected) {
            start(model.selectAll(selected));
            after();
        };
        actions.toggleProject = [&model, start, after](const std::string& root) {
            start(model.toggleProject(root));
            after();
        };
        actions.showProjectInfo = [&model, after](const std::string& root) {
            model.projectInfoID = root;
            model.showingProjectInfo = true;
            after();
        };
        actions.closeProjectInfo = [&model, after] {
            model.showingProjectInfo = false;
            after();
        };
        actions.startScan = [&model, start, after] {
            start(model.startScan());
            after();
        };
        // The header's review note keeps the room it has while the pointer
        // is over the page, and takes the room it needs once the pointer has
        // left. A sheet that comes up under the pointer is no leaving: the
        // page waits under it, and the answer changes the selection.
        actions.pointerOverPage = [&model, after](bool inside) {
            if (inside) {
                if (!model.reviewNoteRoom) {
                    model.reviewNoteRoom =
                        model.showsReviewNote() ? model.reviewNote() : std::string();
                }
                return;
            }
            if (!model.reviewNoteRoom || model.showsSheet()) {
                return;
            }
            // Drawn otherwise once let go: a note shortened to one line, or
            // the lines of a note no longer shown.
            const bool redrawn = model.showsReviewNote() == model.reviewNoteRoom->empty();
            model.reviewNoteRoom.reset();
            if (redrawn) {
                after();
            }
        };
        actions.scheduleDisclosureNames = [start] { start({scan_effect::NameDisclosures{}}); };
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
