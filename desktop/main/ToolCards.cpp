/*
 * Builds the card of one tool: a header with a group checkbox, a line for each of its rows, and a
 * line for each app data product that can be removed separately. Data flows one way: the model is
 * read while rendering, and clicks go out through the callbacks in ScanDashboardActions without
 * changing the model here. Since handlers and row builders run after the render has returned, they
 * hold copies or shared ownership of what they need. Row and group checkboxes meet in rowCheckbox,
 * so they obey the same rules. Tool icons are looked up once and remembered for the life of the
 * process, with a text glyph to fall back on.
 */
#include "desktop/main/ToolCards.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "core/FileScanRule.hpp"
#include "desktop/main/AppDataLeftovers.hpp"
#include "desktop/main/RiskBadge.hpp"
#include "desktop/main/ScanDashboardServices.hpp"
#include "desktop/main/ShownRows.hpp"
#include "desktop/ui/Binding.hpp"
#include "desktop/ui/Containers.hpp"
#include "desktop/ui/Palette.hpp"
#include "linux/cleanup/LinuxAppDataProduct.hpp"
#include "linux/commands/ContainerImageRows.hpp"
#include "linux/scan/CleanupRisk.hpp"
#include "linux/scan/LinuxCatalog.hpp"

namespace quorvel {

using ui::Node;

namespace {

#ifdef QUORVEL_DEV_ASSET_FALLBACK
// With this on, toolIconPath also tries folders near the working folder; otherwise icon files are
// found through QUORVEL_ASSET_DIR alone.
constexpr bool kDevAssetFallback = true;
#else
constexpr bool kDevAssetFallback = false;
#endif

// One test shared by the row's sizes, its checkbox and the ids behind the group checkbox, so that
// they agree on which rows can be ticked.
bool selectable(const LinuxScanRow& row) {
    return ScanDashboardModel::isCleanable(row.rule());
}

// Given a null buffer, getcwd allocates one of the right size, which has to be freed here once the
// path is copied. On failure it returns null and the result is an empty string.
std::string workingFolder() {
    std::string folder;
    if (char* here = ::getcwd(nullptr, 0); here != nullptr) {
        folder = here;
        ::free(here);
    }
    return folder;
}

// Asks about the entry itself and does not follow links, so a link counts as present even when its
// target is missing. Finding an entry is no promise that it can be drawn.
bool hasEntry(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Used for selectable rows and for the card header, which puts the same caption under both
// figures.
Node sizesColumn(Node figure) {
    return ui::column(ui::Alignment::trailing, 1,
                      {std::move(figure),
                       ui::text("selected / all").font(12).colour(Palette::muted).fixedSize()})
        .fixedSize();
}

Node rowLine(const LinuxScanRow& row, const ScanDashboardActions& actions) {
    const FileScanRule& rule = row.rule();
    const std::string id = rule.id;
    const bool canSelect = selectable(row);
    // The box is made for protected rows too, where it is disabled, so their names line up with
    // the others.
    Node check = ToolCards::rowCheck(row, rule.name, actions);
    Node text =
        ui::column(ui::Alignment::leading, 2,
                   {ui::row(ui::VerticalAlignment::center, 10,
                            {ui::text(rule.name).colour(Palette::white).fixedSize(false, true),
                             RiskBadge::of(rule)}),
                    // Wraps: a summary can carry a tool's error and its path.
                    ui::text(rule.summary).font(12).colour(Palette::muted).fixedSize(false, true)})
            .fillWidth(ui::Alignment::leading);
    Node sizes = ui::nothing();
    if (canSelect) {
        // A row is selected whole or not at all, so the left figure is either 0 or the full size:
        // an unselected row of 2 GB reads as 0 against 2 GB.
        sizes = sizesColumn(
            ui::text(ScanDashboardModel::format(row.isSelected() ? row.sizeBytes() : 0) + " / " +
                     ScanDashboardModel::format(row.sizeBytes()))
                .colour(Palette::white)
                .fixedSize());
    } else {
        // A row that cannot be selected shows its size alone, with the reason in place of the
        // caption: high risk reads as not enabled, any other risk as protected.
        const bool high = LinuxCatalog::risk(rule) == CleanupRisk::high;
        sizes = ui::column(ui::Alignment::trailing, 1,
                           {ui::text(ScanDashboardModel::format(row.sizeBytes()))
                                .colour(Palette::muted)
                                .fixedSize(),
                            ui::text(high ? "not enabled" : "protected")
                                .font(12)
                                .colour(Palette::muted)
                                .fixedSize()})
                    .fixedSize();
    }
    return ui::column(ui::Alignment::leading, 0,
                      {ui::row(ui::VerticalAlignment::center, 10,
                               {std::move(check), std::move(text), ui::spacer(), std::move(sizes)})
                           .padding(ui::Edges::symmetric(8, 5)),
                       ui::divider()})
        .fillWidth(ui::Alignment::leading);
}

Node appDataLine(const ScanDashboardModel& model, const LinuxAppDataProduct& product,
                 const ScanDashboardActions& actions) {
    // The click handler copies actions and product, because both are references that may be gone
    // by the time of the click. Whether the button is enabled is settled at render time, so a
    // change in canPrepare needs a new render to show.
    return ui::row(ui::VerticalAlignment::center, 10,
                   {ui::text(ToolCards::appDataTitle(product.name))
                        .font(13, ui::Weight::semibold)
                        .colour(Palette::white)
                        .fixedSize(),
                    ui::spacer(),
                    ui::button(
                        "Clean\u2026",
                        [actions, product] { runAction(actions.prepareAppDataRemoval, product); })
                        .disabled(!AppDataLeftovers::canPrepare(model))
                        // Every card has one: a screen reader tells them by their row.
                        .accessibleName(AppDataLeftovers::removalTitle(product.name))})
        .padding(ui::Edges::symmetric(8, 0));
}

}  // namespace

// The ornament belongs to the visible title alone; the button's accessible name uses removalTitle
// directly, so a screen reader does not meet the sign.
std::string ToolCards::appDataTitle(const std::string& productName) {
    return "\u2726  " + AppDataLeftovers::removalTitle(productName);
}

Node ToolCards::rowCheckbox(const LinuxCheckboxAffordance& affordance, std::string name,
                            std::function<void(bool)> onToggle,
                            const ScanDashboardActions& actions) {
    const bool enabled = affordance.enabled;
    // Copied out so that the setter carries this one callback and not the whole set of actions.
    auto schedule = actions.scheduleDisclosureNames;
    // The getter returns the state captured at render time and the setter never alters it. A click
    // therefore reports a wish; the box takes its new state from the model at the next render.
    ui::Binding<bool> value{[checked = affordance.checked] { return checked; },
                            [enabled, onToggle = std::move(onToggle), schedule](const bool& on) {
                                // Repeats the disabled state inside the setter, so a toggle that
                                // reaches the binding by another way still changes nothing.
                                if (!enabled) {
                                    return;
                                }
                                // Calling an empty std::function throws, so a box without a
                                // handler skips this step and still runs the schedule below.
                                if (onToggle) {
                                    onToggle(on);
                                }
                                // Runs after the toggle handler, so it comes once the selection
                                // callbacks have been called.
                                runAction(schedule);
                            }};
    ui::Frame frame{.width = 22};
    return ui::checkbox("", std::move(value))
        .frame(frame)
        .disabled(!enabled)
        .tooltip(affordance.help)
        .accessibleName(std::move(name));
}

Node ToolCards::rowCheck(const LinuxScanRow& row, std::string name,
                         const ScanDashboardActions& actions) {
    // The handler keeps the row's id, not the row: row is a reference into the scan result, which
    // may have been replaced before the click.
    return rowCheckbox(
        LinuxRowCheckbox::artifact(selectable(row), row.isSelected(), row.rule().summary),
        std::move(name),
        [actions, id = row.id()](bool on) {
            // Ticking goes through requestSelection, unticking straight to applySelection with
            // false. Keep the two paths apart, as groupCheck makes the same distinction.
            if (on) {
                runAction(actions.requestSelection, std::vector<std::string>{id});
            } else {
                runAction(actions.applySelection, std::vector<std::string>{id}, false);
            }
        },
        actions);
}

Node ToolCards::groupCheck(const std::string& name, LinuxTriState state,
                           std::vector<std::string> ids, const std::string& protectedReason,
                           const ScanDashboardActions& actions) {
    // Must be read before ids is moved from below; afterwards the vector's size no longer tells
    // how many there were.
    const auto count = static_cast<std::int64_t>(ids.size());
    // Shared: the view tree copies its handlers as it is built.
    auto shared = std::make_shared<const std::vector<std::string>>(std::move(ids));
    // Hands over to the overload that takes a function. Each call of the lambda returns a fresh
    // copy of the list, so the shared one stays unchanged.
    return groupCheck(
        name, state, count, [shared] { return *shared; }, protectedReason, actions);
}

Node ToolCards::groupCheck(const std::string& name, LinuxTriState state, std::int64_t count,
                           std::function<std::vector<std::string>()> ids,
                           const std::string& protectedReason,
                           const ScanDashboardActions& actions) {
    // The ids are asked for inside the handler, so a caller can put off gathering them until a
    // click.
    return rowCheckbox(
        LinuxRowCheckbox::project(name, state, count, protectedReason), name,
        [actions, ids = std::move(ids), state](bool on) {
            // Clearing needs both an untick and a group that was fully selected at render time.
            // With 2 of 5 rows selected, a click selects the group whichever value the checkbox
            // reports, so a partly selected group is completed first and cleared by the next
            // click.
            if (on || state != LinuxTriState::all) {
                runAction(actions.requestSelection, ids());
            } else {
                runAction(actions.applySelection, ids(), false);
            }
        },
        actions);
}

std::vector<std::string> ToolCards::iconBaseFolders(const Environment& environment,
                                                    const std::string& workingFolder,
                                                    bool devFallback) {
    // When the variable is set, its folder is the single answer, in development builds as well;
    // the working folder is not tried after it.
    if (auto assets = environment.find("QUORVEL_ASSET_DIR"); assets != environment.end()) {
        return {assets->second};
    }
    // An installed program never reads images from whatever folder it was
    // started in; only a development build looks beside its working folder.
    if (!devFallback) {
        return {};
    }
    // Order matters, as resolveToolIcon takes the first match: the working folder's own Assets
    // wins over the one a level up.
    return {workingFolder + "/Assets", workingFolder + "/../Assets"};
}

std::optional<std::string> ToolCards::resolveToolIcon(const std::string& tool,
                                                      const std::vector<std::string>& bases,
                                                      std::map<std::string, std::string>& cache) {
    // An empty path in the cache means the tool was looked up before and has no icon. That is
    // different from having no entry, which leads to the search below.
    if (auto known = cache.find(tool); known != cache.end()) {
        if (known->second.empty()) {
            return std::nullopt;
        }
        return known->second;
    }
    const std::string file = LinuxToolIcon::fileName(tool);
    for (const auto& base : bases) {
        std::string path = base + "/tool-icons/" + file;
        // Stops at the first base that has the file, so a later folder cannot override an earlier
        // one.
        if (hasEntry(path)) {
            cache.emplace(tool, path);
            return path;
        }
    }
    // Misses are remembered too, which spares the file system a check at each render of a tool
    // without an icon. An icon file added later is not noticed while the same cache is in use.
    cache.emplace(tool, "");
    return std::nullopt;
}

std::optional<std::string> ToolCards::toolIconPath(const std::string& tool,
                                                   const Environment& environment) {
    // Main thread only; entries are only ever added.
    static std::map<std::string, std::string> resolvedToolIcons;
    // Looked up here first so that a known tool costs no getcwd and no list of folders. The key is
    // the tool alone: the environment of the first call decides, and a different one passed later
    // has no effect on that tool.
    if (auto known = resolvedToolIcons.find(tool); known != resolvedToolIcons.end()) {
        return known->second.empty() ? std::nullopt : std::optional<std::string>(known->second);
    }
    return resolveToolIcon(tool, iconBaseFolders(environment, workingFolder(), kDevAssetFallback),
                           resolvedToolIcons);
}

std::string ToolCards::toolGlyph(std::string_view tool) {
    // Keys and values are views of string literals, which live as long as the program, so the
    // static map can hold them without copies. Text from a temporary string must not be added
    // here.
    static const std::map<std::string_view, std::string_view> glyphs = {
        {"Codex", "\u2733"},
        {"Docker", "\u25A3"},
        {"Podman", "\u25C8"},
        {"Homebrew", "\u2302"},
        {"Snap", "\u25C9"},
        {"Deno", "D"},
        {"Conda", "Co"},
        {"Unity", "U"},
        {"ML Caches", "ML"},
        {"AI Tools", "AI"},
        {"Claude", "\u2733"},
        {"Gemini CLI", "\u2726"},
        {"Cursor", "\u2301"},
        {"Windsurf", "\u224B"},
        {"OpenCode", ">_"},
        {"Continue", "\u25B6"},
        {"Aider", "A"},
        {"Ollama", "\u25CE"},
        {"Goose", "\u25C7"},
        {"Copilot CLI", "<>"},
        {"Freebuff / Codebuff", "Fb"},
        {"Project Artifacts", "\u25A4"},
        {"Ubuntu Packages", "\u2299"},
        {"Version Managers", "\u2318"},
        {"Compiler Caches", "\u2699"},
        {"Node.js", "\u2B21"},
        {"Python", "Py"},
        {"Rust", "Rs"},
        {"Go", "Go"},
        {"Java", "Jv"},
        {".NET", ".N"},
        {"PHP", "PHP"},
        {"Flutter", "\u25C6"},
        {"Android", "\u25C8"},
        {"Editors", "\u2328"},
        {"Linux Desktop", "\U0001F427"},
    };
    // Matches the exact name, capitals included. An unknown tool gets a hollow diamond, the same
    // sign as Goose, so a glyph does not identify a tool by itself.
    auto found = glyphs.find(tool);
    return std::string(found != glyphs.end() ? found->second : "\u25C7");
}

// Colours the glyph alone; a tool drawn from an image file does not show its tint. Names are
// matched exactly and any other tool gets white.
ui::Colour ToolCards::toolTint(std::string_view tool) {
    if (tool == "Codex" || tool == "Node.js" || tool == "Go") {
        return Palette::accent;
    }
    if (tool == "Python" || tool == "Java" || tool == "Android") {
        return Palette::warning;
    }
    return Palette::white;
}

// Picks the largest size that fits the tile, up to 14 times the scale. "PHP" counts as 3 * 0.85 =
// 2.55 ems, so it gets 22 / 2.55, about 8.6, at normal scale. "Fb" counts as 1.55 ems and stays at
// 14, but at a scale of 1.4 it stops at about 14.2 instead of 19.6.
double ToolCards::glyphSize(std::string_view glyph, double scale) {
    // Advances in ems of the bold system font: small letters and stops run
    // narrower than capitals and signs, the keyboard sign wider than an em.
    double ems = glyph.find("\u2328") != std::string_view::npos ? 0.6 : 0;
    for (char c : glyph) {
        const auto byte = static_cast<unsigned char>(c);
        // UTF-8 continuation bytes have 10 as their top bits. Skipping them counts a sign of three
        // bytes once, by its first byte.
        if ((byte & 0xC0) == 0x80) {
            continue;  // inside one character
        }
        // The first byte of a sign outside ASCII falls through to 0.85. The keyboard sign thus
        // comes to 0.6 + 0.85 = 1.45 ems.
        ems += byte >= 'a' && byte <= 'z' ? 0.7 : c == '.' || c == '_' ? 0.45 : 0.85;
    }
    // The tile less 2 points on either side.
    constexpr double room = 22;
    // Counting at least one em keeps a single narrow glyph from growing past 22, and keeps an
    // empty glyph from dividing by zero.
    return std::min(14 * scale, room / std::max(ems, 1.0));
}

Node ToolCards::toolIcon(const std::string& tool, const Environment& environment, double scale) {
    ui::Frame tile{.width = 26, .height = 26};
    // glyphSize already takes the scale into account, so the text below is set to a text scale of
    // 1; otherwise the enlargement would be applied twice and the glyph could outgrow its tile.
    const std::string glyph = toolGlyph(tool);
    // The tile is as large at every text size: the size is stated as it is.
    Node glyphTile = ui::text(glyph)
                         .textScale(1)
                         .font(glyphSize(glyph, scale), ui::Weight::bold)
                         .colour(toolTint(tool))
                         .multilineAlignment(ui::Alignment::center)
                         .fixedSize()
                         .frame(tile)
                         .background(Palette::iconBackground)
                         .cornerRadius(6);
    // A file that cannot be drawn (refused, damaged) shows the glyph too.
    if (auto path = toolIconPath(tool, environment)) {
        // 22 plus a padding of 2 on either side makes 26, the size of the glyph tile, so rows line
        // up whichever of the two is drawn. The tile is moved into the image as its fallback,
        // which is fine because this branch returns.
        return ui::image(*path, std::move(glyphTile)).size(22, 22).padding(2);
    }
    return glyphTile;
}

Node ToolCards::standardToolCard(const ScanDashboardModel& model, const std::string& tool,
                                 const ScanDashboardActions& actions) {
    const double s = model.fontScale();
    // The tool's rows as this render sees them, kept while the rows are the
    // ones shown: a tool may have thousands, and its rows are built later.
    const std::shared_ptr<const ScanDashboardModel::ToolRows> kept = model.toolRows();
    // Null when the tool has no rows in this scan; the card is then built from an empty entry
    // instead of being left out.
    const ScanDashboardModel::ToolRows::Tool* found = kept->find(tool);
    // Static because the click handler and the lazy list below keep pointers into the entry after
    // this function returns. A local one would leave them dangling.
    static const ScanDashboardModel::ToolRows::Tool kNone{};
    const ScanDashboardModel::ToolRows::Tool& rows = found != nullptr ? *found : kNone;
    const LinuxTriState state = LinuxTriState::of(rows.selected, rows.selectable);
    // The ids are gathered when the box is clicked, not at every render.
    auto headerIDs = [kept, shown = &rows] {
        std::vector<std::string> ids;
        for (std::size_t index : shown->rows) {
            const LinuxScanRow& row = (*kept->source)[index];
            // The dangling images row is left out even when it is selectable, so ticking the
            // header does not select it; its own checkbox still can.
            if (selectable(row) && row.id() != container_image_rows::kDangling) {
                ids.push_back(row.id());
            }
        }
        return ids;
    };
    Node header =
        ui::row(ui::VerticalAlignment::center, 10,
                {groupCheck(tool, state, rows.selectable, std::move(headerIDs),
                            std::string(LinuxRowCheckbox::protectedHelp), actions),
                 toolIcon(tool, model.services.environment, s),
                 ui::text(tool).font(16, ui::Weight::semibold).colour(Palette::white).fixedSize(),
                 ui::spacer(),
                 sizesColumn(ui::text(model.toolSizes(tool))
                                 .font(16, ui::Weight::semibold)
                                 .colour(Palette::white)
                                 .fixedSize())})
            .padding(ui::Edges{6, 8, 6, 8});

    // The card makes the rows in sight, from the rows this render saw.
    const bool anyRow = !rows.rows.empty();
    // The shared_ptr points at this tool's index list but shares ownership with kept, so the list
    // lives as long as the whole set of rows. The indexes are positions in kept->source and mean
    // nothing in another scan's rows, which is why both lambdas hold kept too. Rows are keyed by
    // id, not by position.
    Node lines = ui::when(
        anyRow,
        ui::lazyForEach(
            std::shared_ptr<const std::vector<std::size_t>>(kept, &rows.rows),
            [kept](std::size_t index) { return (*kept->source)[index].id(); },
            [kept, actions](std::size_t index) { return rowLine((*kept->source)[index], actions); },
            3));
    // These products come from a fixed question about the tool's name, not from its rows, so a
    // tool without scanned rows can still show removal lines.
    const std::vector<LinuxAppDataProduct> products = LinuxAppDataProduct::forTool(tool);
    std::vector<Node> removals;
    for (const auto& product : products) {
        removals.push_back(appDataLine(model, product, actions).key(product.id));
    }
    // Shown once below the removal lines, however many products there are, and left out when there
    // are none.
    Node note = ui::when(
        !products.empty(),
        ui::text(
            "Separate uninstall-style cleanup of reviewed user data. Never part of Quick Clean.")
            .font(12)
            .colour(Palette::muted)
            .fixedSize(false, true)
            .padding(ui::Edges{0, 8, 6, 8}));
    // The order of these four parts is the order in the card. They are returned as a plain group
    // because card takes its children and stacks them itself.
    return ui::group(
        {std::move(header), std::move(lines), ui::group(std::move(removals)), std::move(note)});
}

Node ToolCards::card(const ScanDashboardModel& model, const std::string& tool,
                     const ScanDashboardActions& actions) {
    Node content = standardToolCard(model, tool, actions);
    // Moves the parts out of the group and into a column with a spacing of 3. This relies on
    // standardToolCard returning a node whose direct children are the parts of the card; wrapping
    // them in another container there would turn them into a single child here.
    return ui::column(ui::Alignment::leading, 3, std::move(content.children))
        .padding(8)
        .fillWidth(ui::Alignment::leading)
        .background(Palette::card)
        .cornerRadius(10);
}

}  // namespace quorvel
