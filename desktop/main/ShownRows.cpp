/*
 * Holds a list of scan rows together with what is derived from it: an index by tool, the project
 * groups and the byte totals. Each is made on first request and kept in a record that copies of
 * the value share. A change builds a new value with a record of its own and carries over only what
 * the change cannot affect. Totals build on the tool index, which already sums the plain rows, and
 * add the model rows through the inventory. The record is filled without a lock; the static
 * indexing and grouping functions touch no value, so they can run elsewhere and hand their results
 * to the constructor.
 */
#include "desktop/main/ShownRows.hpp"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <unordered_map>

#include "core/ByteCount.hpp"
#include "core/FileScanEngine.hpp"
#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "core/ProjectArtifact.hpp"
#include "linux/commands/ContainerImageRows.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "linux/models/LinuxModelAccounting.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

namespace {

using container_image_rows::kDangling;
using container_image_rows::kUnusedImages;

// How the totals count a row: its size and whether it counts as selected.
struct Accounted {
    std::int64_t size = 0;
    bool selected = false;
    bool figuresOnly = false;  // counted apart from its own paths and size
};

// The container-image rows overlap: while the dangling images are selected
// they are counted on their own and left out of the unused ones, which then
// count as unselected; unselected, they are left out and the unused images
// hold them. A row that cannot be cleaned never counts as selected.
class ImageAccounting {
public:
    // Takes the first dangling row. Without one the flag stays false and the unused images keep
    // their full size.
    explicit ImageAccounting(const std::vector<LinuxScanRow>& rows) {
        auto dangling = std::find_if(rows.begin(), rows.end(),
                                     [](const LinuxScanRow& row) { return row.id() == kDangling; });
        if (dangling != rows.end()) {
            take(*dangling);
        }
    }
    // With the dangling images' row already found (none: there is none).
    ImageAccounting(const std::vector<LinuxScanRow>& rows, std::optional<std::size_t> dangling) {
        if (dangling) {
            take(rows[*dangling]);
        }
    }

    // Nothing for a row the totals leave out.
    std::optional<Accounted> account(const LinuxScanRow& row) const {
        if (danglingSelected_ && row.id() == kUnusedImages) {
            // With unused images of 500 bytes and 200 selected dangling ones, this row counts as
            // 300 unselected and the dangling row adds its own 200. The floor of zero covers a
            // dangling size larger than the unused one.
            return Accounted{
                std::max<std::int64_t>(0, subtractBytes(row.sizeBytes(), danglingBytes_)), false,
                true};
        }
        // Here the 200 dangling bytes are still part of the 500, so counting this row as well
        // would give 700.
        if (!danglingSelected_ && row.id() == kDangling) {
            return std::nullopt;
        }
        // The size counts either way; only the selection is dropped for a row that cannot be
        // cleaned.
        return Accounted{row.sizeBytes(),
                         row.isSelected() && LinuxCatalog::isCleanable(row.rule())};
    }

private:
    void take(const LinuxScanRow& dangling) {
        danglingSelected_ = dangling.isSelected();
        danglingBytes_ = dangling.sizeBytes();
    }

    bool danglingSelected_ = false;
    std::int64_t danglingBytes_ = 0;
};

bool isModelRow(std::string_view id) {
    return LinuxLocalModels::modelID(id).has_value();
}

// A project folder that holds dependencies, by the name of its folder.
bool isDependencyFolder(const FileScanRule& rule) {
    std::string path;
    if (rule.projectArtifact) {
        path = rule.projectArtifact->path;
    } else if (!rule.patterns.empty()) {
        path = rule.patterns.front();
    }
    const std::string name = paths::lastComponent(path);
    return std::any_of(std::begin(ProjectArtifact::kDependencyNames),
                       std::end(ProjectArtifact::kDependencyNames),
                       [&name](const char* dependency) { return name == dependency; });
}

// Stands in for a null pointer, so that rows_ can be read without a check.
std::shared_ptr<const ShownRows::Rows> noRows() {
    return std::make_shared<const ShownRows::Rows>();
}

}  // namespace

ShownRows::ShownRows() : ShownRows(noRows()) {}

ShownRows::ShownRows(Rows rows) : ShownRows(std::make_shared<const Rows>(std::move(rows))) {}

ShownRows::ShownRows(std::shared_ptr<const Rows> rows, ProjectDisplays displays,
                     std::optional<LocalModelInventory> inventory)
    : rows_(rows ? std::move(rows) : noRows()),
      displays_(std::move(displays)),
      inventory_(std::move(inventory)),
      made_(std::make_shared<Made>()) {}

ShownRows::ShownRows(std::shared_ptr<const Rows> rows, ProjectDisplays displays,
                     std::optional<LocalModelInventory> inventory,
                     std::shared_ptr<const ToolRows> tools,
                     std::shared_ptr<const ProjectGroups> groups)
    : ShownRows(std::move(rows), std::move(displays), std::move(inventory)) {
    // Compared by pointer, not by content: the index holds positions in that very vector and the
    // groups hold pointers into it. The check cannot tell which display data the groups were made
    // with, so the caller must pass groups made with these displays.
    if (tools && tools->source == rows_) {
        made_->tools = std::move(tools);
    }
    if (groups && groups->source == rows_) {
        made_->groups = std::move(groups);
    }
}

// A row with a fresh snapshot stays fresh and any other becomes a cached one, so changing a size
// or selection does not alter the row's kind.
LinuxScanRow ShownRows::rebuilt(const LinuxScanRow& row, std::vector<std::string> paths,
                                std::int64_t sizeBytes, bool selected) {
    if (row.fresh() != nullptr) {
        return FileScanSnapshot(row.rule(), std::move(paths), sizeBytes, selected);
    }
    return LinuxCachedSnapshot(row.rule(), std::move(paths), sizeBytes, selected);
}

LinuxScanRow ShownRows::selecting(const LinuxScanRow& row, bool selected) {
    if (const FileScanSnapshot* fresh = row.fresh()) {
        return fresh->selecting(selected);
    }
    return rebuilt(row, row.paths(), row.sizeBytes(), selected);
}

ShownRows ShownRows::withRows(Rows rows) const {
    ShownRows next(std::make_shared<const Rows>(std::move(rows)), displays_, inventory_);
    // The groups go along only as a candidate, which projectGroups() checks before using. If this
    // value never made its own, it passes on the candidate it received: after two changes in a row
    // with no grouping between them, the last groups made are still on offer.
    next.made_->earlierGroups = made_->groups ? made_->groups : made_->earlierGroups;
    return next;
}

ShownRows ShownRows::withRows(Rows rows, const ProjectDisplays& added) const {
    ShownRows next = withRows(std::move(rows));
    for (const auto& [id, display] : added) {
        // An entry for a known id is replaced and the others stay, even those whose rows are gone.
        // The new value has not been handed out yet, so it can be changed in place.
        next.displays_.insert_or_assign(id, display);
    }
    return next;
}

ShownRows ShownRows::withProjectMeta(ProjectDisplays displays) const {
    ShownRows next(rows_, std::move(displays), inventory_);
    // Neither the tool index nor the totals read the display data, so both stay valid. The groups
    // do read it and are left to be made again.
    next.made_->tools = made_->tools;
    next.made_->totals = made_->totals;
    return next;
}

ShownRows ShownRows::withInventory(std::optional<LocalModelInventory> inventory) const {
    ShownRows next(rows_, displays_, std::move(inventory));
    // The inventory enters only in sumTotals(), so the index and the groups carry over while the
    // totals start empty.
    next.made_->tools = made_->tools;
    next.made_->groups = made_->groups;
    next.made_->earlierGroups = made_->earlierGroups;
    return next;
}

void ShownRows::push_back(LinuxScanRow row) {
    // The vector may be shared with other holders, so it is copied rather than extended. Each call
    // copies the whole list; to add many rows, build the vector first and use withRows().
    Rows next = *rows_;
    next.push_back(std::move(row));
    *this = withRows(std::move(next));
}

ShownRows::Rows ShownRows::accountingRows() const {
    const ImageAccounting images(*rows_);
    Rows rows;
    rows.reserve(rows_->size());
    for (const auto& row : *rows_) {
        const std::optional<Accounted> counted = images.account(row);
        if (!counted) {
            continue;
        }
        if (counted->figuresOnly) {
            // The reduced size no longer belongs to the row's own paths, so they are left out.
            rows.push_back(rebuilt(row, {}, counted->size, false));
        } else if (counted->selected == row.isSelected()) {
            rows.push_back(row);
        } else {
            // The two flags differ only for a selected row that cannot be cleaned, so unselecting
            // is the one case left.
            rows.push_back(selecting(row, false));
        }
    }
    return rows;
}

// The pointer leads into this index and is valid only while the index is held. An unknown name
// gives null.
const ShownRows::ToolRows::Tool* ShownRows::ToolRows::find(std::string_view name) const {
    for (const Tool& tool : tools) {
        if (tool.name == name) {
            return &tool;
        }
    }
    return nullptr;
}

std::shared_ptr<const ShownRows::ToolRows> ShownRows::tools() const {
    if (!made_->tools) {
        made_->tools = indexTools(rows_);
    }
    return made_->tools;
}

std::shared_ptr<const ShownRows::ToolRows> ShownRows::indexTools(
    std::shared_ptr<const std::vector<LinuxScanRow>> source) {
    auto kept = std::make_shared<ToolRows>();
    kept->source = std::move(source);
    const std::vector<LinuxScanRow>& rows = *kept->source;
    // The keys are views of the tool names inside the rows, which the index's source keeps alive.
    std::unordered_map<std::string_view, std::size_t> indexByName;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const LinuxScanRow& row = rows[i];
        const FileScanRule& rule = row.rule();
        // The offered position is that of the tool about to be appended. Rows of tools A, B, A
        // give positions 0, 1, 0, so A holds rows 0 and 2 and B holds row 1.
        auto [it, inserted] = indexByName.try_emplace(rule.tool, kept->tools.size());
        if (inserted) {
            kept->tools.push_back(ToolRows::Tool{rule.tool, {}, 0, 0, {}, {}});
        }
        // Taken after the append above, which may move the tools in memory.
        ToolRows::Tool& tool = kept->tools[it->second];
        tool.rows.push_back(i);
        kept->all.rows.push_back(i);
        const bool cleanable = LinuxCatalog::isCleanable(rule);
        if (row.id() == kDangling) {
            // The first dangling row wins, as in the search ImageAccounting does itself, so both
            // ways of constructing it agree.
            kept->dangling = kept->dangling.value_or(i);
        } else if (cleanable) {
            ++tool.selectable;
            tool.selected += row.isSelected() ? 1 : 0;
        }
        if (cleanable && row.isSelected() && isModelRow(row.id())) {
            kept->anySelectedModel = true;
        }
    }
    // The totals as sumTotals takes them, but for the model rows: a render
    // asks for each tool's, and they change only with the rows.
    const ImageAccounting images(rows, kept->dangling);
    // Across tools, a selected row inside other selected rows (a custom
    // folder in a cache) is counted once, as the clean-up plans it. The
    // model rows' content is the inventory's to count.
    std::vector<FileScanEngine::Located> located;
    located.reserve(rows.size());
    for (const LinuxScanRow& row : rows) {
        const std::optional<Accounted> counted = images.account(row);
        // Every row gets an entry, even one the totals leave out, so that positions in the result
        // match row indices.
        located.push_back({&row.paths(), counted && counted->selected && row.rule().isActionable &&
                                             !isModelRow(row.id())});
    }
    const std::vector<bool> inside = FileScanEngine::selectedInsideOthers(located);
    // A selected 300-byte folder inside another tool's selected 1000 bytes counts as selected in
    // its own tool, but the sum over all tools has 1000 selected, not 1300. Only the selected flag
    // is dropped for it; its size is still passed on.
    auto total = [&rows, &images](ToolRows::Tool& tool, const std::vector<bool>* countedElsewhere) {
        std::vector<CategorySizeSnapshot> others;
        others.reserve(tool.rows.size());
        for (std::size_t index : tool.rows) {
            const LinuxScanRow& row = rows[index];
            const std::optional<Accounted> counted = images.account(row);
            if (!counted) {
                continue;
            }
            // These rows are only listed: their bytes depend on the inventory, which this function
            // is not given. sumTotals() adds them.
            if (row.id().rfind("model.", 0) == 0) {
                tool.models.push_back(index);
            } else {
                const bool elsewhere = countedElsewhere != nullptr && (*countedElsewhere)[index];
                others.push_back(
                    {.sizeBytes = counted->size,
                     .isSelected = counted->selected && row.rule().isActionable && !elsewhere,
                     .isActionable = row.rule().isActionable,
                     .isUninstallOnly = false,
                     .referencedBlobs = {}});
            }
        }
        tool.plain = CategoryTotals::calculate(others);
    };
    for (ToolRows::Tool& tool : kept->tools) {
        total(tool, nullptr);
    }
    // Only the sum over all tools passes the nested rows, since a single tool's figures stand on
    // their own.
    total(kept->all, &inside);
    return kept;
}

LinuxScanTotals ShownRows::totals(std::optional<std::string_view> tool) const {
    // The key owns its text because the caller's view may not outlive the call. No tool is a key
    // of its own, distinct from an empty name.
    std::optional<std::string> key;
    if (tool) {
        key.emplace(*tool);
    }
    auto kept = made_->totals.find(key);
    if (kept == made_->totals.end()) {
        // Summed only on a miss, then kept for later calls on this value and its copies.
        kept = made_->totals.emplace(std::move(key), sumTotals(tool)).first;
    }
    return kept->second;
}

// The totals of the accounting rows of one tool (every tool: none), as
// LinuxModelAccounting::totals gives them for accountingRows(), without
// copying the rows.
LinuxScanTotals ShownRows::sumTotals(std::optional<std::string_view> tool) const {
    const std::shared_ptr<const ToolRows> kept = tools();
    const std::vector<LinuxScanRow>& rows = *kept->source;
    // A name without rows is summed as an empty tool, so callers need no check of their own.
    static const ToolRows::Tool kNone{};
    const ToolRows::Tool* found = tool ? kept->find(*tool) : &kept->all;
    const ToolRows::Tool& only = found != nullptr ? *found : kNone;
    const ImageAccounting images(rows, kept->dangling);
    std::vector<FileScanSnapshot> models;  // few: copied for the shared model content
    for (std::size_t index : only.models) {
        const LinuxScanRow& row = rows[index];
        const std::optional<Accounted> counted = images.account(row);
        // The value is present: indexTools() listed this row only after account() counted it, and
        // the same rows and dangling index give the same answer here.
        models.push_back(FileScanSnapshot(row.rule(), {}, counted->size, counted->selected));
    }
    const CategoryTotals& plain = only.plain;
    LinuxScanTotals sums = LinuxModelAccounting::totals(models, inventory_);
    // Model rows and plain rows are disjoint, so adding the two sums counts no row twice.
    sums.totalBytes = addBytes(sums.totalBytes, plain.totalBytes);
    sums.selectedBytes = addBytes(sums.selectedBytes, plain.selectedBytes);
    sums.cleanableBytes = addBytes(sums.cleanableBytes, plain.cleanableBytes);
    sums.informationalBytes = addBytes(sums.informationalBytes, plain.informationalBytes);
    return sums;
}

std::shared_ptr<const ShownRows::ProjectGroups> ShownRows::projectGroups() const {
    if (made_->groups) {
        return made_->groups;
    }
    // Rows that changed elsewhere (a batch of tool rows, a selection in a
    // tool card) leave the projects as they were grouped.
    if (made_->earlierGroups && sameProjectRows(*made_->earlierGroups)) {
        // Groups taken over still point into the earlier vector, which their source keeps alive,
        // so their source is not this value's rows_.
        made_->groups = std::move(made_->earlierGroups);
    } else {
        made_->groups = groupProjects(rows_, displays_);
    }
    // A candidate that did not match is let go here, and with it its hold on the earlier rows.
    made_->earlierGroups.reset();
    return made_->groups;
}

std::shared_ptr<const ShownRows::ProjectGroups> ShownRows::groupProjects(
    std::shared_ptr<const std::vector<LinuxScanRow>> source, const ProjectDisplays& displays) {
    auto kept = std::make_shared<ProjectGroups>();
    kept->source = std::move(source);
    std::vector<ArtifactGroup> groups;
    std::vector<std::int64_t> sums;
    // Keyed by views of the rows' and displays' own texts, which outlive
    // the grouping.
    std::unordered_map<std::string_view, std::size_t> indexByRoot;
    for (const auto& row : *kept->source) {
        const FileScanRule& rule = row.rule();
        if (rule.tool != LinuxProjectCatalog::kTool) {
            continue;
        }
        kept->rows.push_back(row);
        if (LinuxCatalog::isCleanable(rule)) {
            ++kept->selectable;
            kept->selected += row.isSelected() ? 1 : 0;
        }
        // projectRootPath and projectIsDependency, with one look-up.
        const auto meta = displays.find(rule.id);
        const LinuxProjectDisplay* display = meta != displays.end() ? &meta->second : nullptr;
        // The display data decides when it has an entry; the folder's name is only the fallback.
        const bool dependency =
            display != nullptr ? display->isDependency : isDependencyFolder(rule);
        (dependency ? kept->dependencyBytes : kept->buildBytes) += row.sizeBytes();
        kept->anyProtected = kept->anyProtected || !rule.isActionable;
        // Each branch names a string that already exists, so the view stays valid as a map key.
        // Calling projectRootPath() here would give a temporary and a dangling key. The order of
        // the choices must match that method's, or a row would report another root than its
        // group's id.
        const std::string_view root = rule.projectArtifact ? rule.projectArtifact->projectRootPath
                                      : display != nullptr ? display->projectRootPath
                                      : !rule.patterns.empty() ? rule.patterns.front()
                                                               : rule.id;
        auto [it, inserted] = indexByRoot.try_emplace(root, groups.size());
        if (inserted) {
            groups.push_back(ArtifactGroup{std::string(root), {}});
            sums.push_back(0);
        }
        sums[it->second] = addBytes(sums[it->second], row.sizeBytes());
        groups[it->second].rows.push_back(row);
    }
    // Positions are sorted instead of the groups, so sums and groups stay aligned. The stable sort
    // keeps first-seen order among equals: sums of 10, 40 and 40 give the order 1, 2, 0.
    std::vector<std::size_t> order(groups.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&sums](std::size_t a, std::size_t b) { return sums[a] > sums[b]; });
    kept->groups.reserve(groups.size());
    for (std::size_t index : order) {
        // Each position occurs once in the order, so no group is moved from twice.
        kept->groups.push_back(std::move(groups[index]));
    }
    if (!order.empty()) {
        kept->largestBytes = sums[order.front()];
    }
    return kept;
}

// Walks both lists in step and skips rows of other tools, whose changes do not affect the
// grouping.
bool ShownRows::sameProjectRows(const ProjectGroups& groups) const {
    std::size_t next = 0;
    for (const auto& row : *rows_) {
        if (row.rule().tool != LinuxProjectCatalog::kTool) {
            continue;
        }
        // The end is tested first, so a project row more than the groups hold is refused before it
        // is read out of range.
        if (next == groups.rows.size() || !row.isCopyOf(groups.rows[next])) {
            return false;
        }
        ++next;
    }
    // Catches removed rows: if the groups hold three and only two were met, they no longer stand
    // for this list.
    return next == groups.rows.size();
}

std::string ShownRows::projectRootPath(const LinuxScanRow& row) const {
    const FileScanRule& rule = row.rule();
    if (rule.projectArtifact) {
        return rule.projectArtifact->projectRootPath;
    }
    if (auto meta = displays_.find(rule.id); meta != displays_.end()) {
        return meta->second.projectRootPath;
    }
    if (!rule.patterns.empty()) {
        return rule.patterns.front();
    }
    return rule.id;
}

// Unlike the root, this never falls back to a pattern; without artifact or display data the rule's
// name is shown.
std::string ShownRows::projectRelativePath(const LinuxScanRow& row) const {
    const FileScanRule& rule = row.rule();
    if (rule.projectArtifact) {
        return rule.projectArtifact->relativePath();
    }
    if (auto meta = displays_.find(rule.id); meta != displays_.end()) {
        return meta->second.relativePath;
    }
    return rule.name;
}

// The display data goes before the rule's own artifact here, the reverse of the two methods above
// and the same choice groupProjects() makes for its byte sums.
bool ShownRows::projectIsDependency(const LinuxScanRow& row) const {
    const FileScanRule& rule = row.rule();
    if (auto meta = displays_.find(rule.id); meta != displays_.end()) {
        return meta->second.isDependency;
    }
    return isDependencyFolder(rule);
}

}  // namespace quorvel
