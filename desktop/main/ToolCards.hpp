#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/main/ScanDashboardActions.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/ui/Node.hpp"
#include "linux/scan/LinuxDashboardTexts.hpp"
#include "linux/scan/LinuxScanRow.hpp"
#include "platform/Environment.hpp"

namespace quorvel {

// The result card of one tool group, and the small views other cards reuse:
// the row check box, the tool icon with its file lookup, glyph and tint.
struct ToolCards {
    // The card's content: header with the group check box, one line per row
    // of the tool, and the tool's app-data removal lines.
    static ui::Node standardToolCard(const ScanDashboardModel& model, const std::string& tool,
                                     const ScanDashboardActions& actions);
    // standardToolCard in the page's card frame.
    static ui::Node card(const ScanDashboardModel& model, const std::string& tool,
                         const ScanDashboardActions& actions);

    // A check box without label, 22 wide, that a screen reader calls `name`:
    // a change is taken only when the affordance is enabled, and then
    // followed by the disclosure walk that restyles check boxes for their new
    // hover texts.
    static ui::Node rowCheckbox(const LinuxCheckboxAffordance& affordance, std::string name,
                                std::function<void(bool)> onToggle,
                                const ScanDashboardActions& actions);
    // One row's check box, named `name`: checking asks for the row (which
    // may want a confirmation first), unchecking lets it go.
    static ui::Node rowCheck(const LinuxScanRow& row, std::string name,
                             const ScanDashboardActions& actions);
    // A group's check box over its selectable rows `ids`, named `name`: a
    // group not wholly selected when drawn asks for all of them; only a
    // fully selected one lets them go. A group without selectable rows shows
    // the protected reason.
    static ui::Node groupCheck(const std::string& name, LinuxTriState state,
                               std::vector<std::string> ids, const std::string& protectedReason,
                               const ScanDashboardActions& actions);
    // The same over count selectable rows whose ids are gathered when the box
    // is clicked: a group of thousands of rows is drawn at every render.
    static ui::Node groupCheck(const std::string& name, LinuxTriState state, std::int64_t count,
                               std::function<std::vector<std::string>()> ids,
                               const std::string& protectedReason,
                               const ScanDashboardActions& actions);

    // The tool's icon file in 22 × 22 (26 × 26 with its padding), else its
    // glyph on a 26 × 26 tile, at the text size `scale` where it fits.
    static ui::Node toolIcon(const std::string& tool, const Environment& environment, double scale);
    // The glyph's font size: 14 points scaled, less where the glyph would
    // not fit its tile ("PHP" always; two letters and the wide keyboard sign
    // at the larger text sizes).
    static double glyphSize(std::string_view glyph, double scale);
    // The icon file of a tool, looked up once per tool for the whole process
    // (misses included).
    static std::optional<std::string> toolIconPath(const std::string& tool,
                                                   const Environment& environment);
    // Where icon files are looked for: QUORVEL_ASSET_DIR alone when it is set
    // (even empty); otherwise, only when devFallback is true (a development
    // build), workingFolder + "/Assets" and workingFolder + "/../Assets".
    static std::vector<std::string> iconBaseFolders(const Environment& environment,
                                                    const std::string& workingFolder,
                                                    bool devFallback);
    // The first base + "/tool-icons/" + file name that exists, recorded in
    // cache ("" for none); a cached entry is returned without a look.
    static std::optional<std::string> resolveToolIcon(const std::string& tool,
                                                      const std::vector<std::string>& bases,
                                                      std::map<std::string, std::string>& cache);
    static std::string toolGlyph(std::string_view tool);
    static ui::Colour toolTint(std::string_view tool);

    // "✦  Remove <name> data", without a second "data" when the name ends in it.
    static std::string appDataTitle(const std::string& productName);
};

}  // namespace quorvel
