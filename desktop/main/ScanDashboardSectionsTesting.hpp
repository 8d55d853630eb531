#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/main/ScanDashboardActions.hpp"
#include "desktop/main/ScanDashboardTesting.hpp"
#include "desktop/ui/Node.hpp"
#include "desktop/ui/Query.hpp"

// Helpers of the page sections' tests: a recording dashboard whose actions
// run on its model, and look-ups of check boxes, which have no label.
namespace quorvel::testing {

struct SectionFixture : RecordingDashboard {
    int renders = 0;
    int cleans = 0;
    int updateRequests = 0;
    std::vector<std::string> openedWindows;
    std::vector<std::string> appDataRemovals;
    ScanDashboardActions actions;

    SectionFixture() {
        actions = ScanDashboardActions::onModel(model, [this](ScanDashboardEffects effects) {
            record(std::move(effects));
            ++renders;
        });
        actions.prepareClean = [this] { ++cleans; };
        actions.openWindow = [this](const std::string& id) { openedWindows.push_back(id); };
        actions.showUpdates = [this] { ++updateRequests; };
        actions.prepareAppDataRemoval = [this](const LinuxAppDataProduct& product) {
            appDataRemovals.push_back(product.id);
        };
    }
};

inline std::vector<ui::Query::Found> checkboxes(const ui::Query& query) {
    return query.findAll([](const ui::Node& node) { return node.kind == ui::Kind::checkbox; });
}

inline std::optional<ui::Query::Found> checkboxWithTooltip(const ui::Query& query,
                                                           const std::string& tooltip) {
    for (const auto& found : checkboxes(query)) {
        if (found.tooltip() == tooltip) {
            return found;
        }
    }
    return std::nullopt;
}

// Changes a check box as a click would: only when it is enabled.
inline bool click(const ui::Query::Found& box, bool on) {
    if (!box.enabled() || !box.node->onToggle) {
        return false;
    }
    box.node->onToggle(on);
    return true;
}

// A part of the main window at the text size the window's root sets.
inline ui::Node atTextSize(ui::Node part, const ScanDashboardModel& model) {
    return std::move(part).textScale(model.fontScale());
}

// The font size in force at the first text with that content.
inline double fontSizeOf(const ui::Query& query, const std::string& content) {
    auto found = query.findText(content);
    return found ? found->environment.font.size : -1;
}

}  // namespace quorvel::testing
