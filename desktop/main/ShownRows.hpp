#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/CategoryTotals.hpp"
#include "core/LocalModelInventory.hpp"
#include "linux/models/LinuxScanTotals.hpp"
#include "linux/scan/LinuxScanCache.hpp"
#include "linux/scan/LinuxScanRow.hpp"

namespace quorvel {

// A list the model shows or keeps, read as a vector. Every change makes a new
// vector, so a copy of the list (a scan's baseline, an estimate's request)
// shares it.
template <class T>
class SharedVector {
public:
    using Rows = std::vector<T>;

    SharedVector() : rows_(none()) {}
    SharedVector(Rows rows) : rows_(std::make_shared<const Rows>(std::move(rows))) {}
    explicit SharedVector(std::shared_ptr<const Rows> rows)
        : rows_(rows ? std::move(rows) : none()) {}

    operator const Rows&() const { return *rows_; }
    const Rows& rows() const { return *rows_; }
    // The vector shown now; the next change replaces it and leaves it be.
    const std::shared_ptr<const Rows>& shared() const { return rows_; }
    typename Rows::const_iterator begin() const { return rows_->begin(); }
    typename Rows::const_iterator end() const { return rows_->end(); }
    std::size_t size() const { return rows_->size(); }
    bool empty() const { return rows_->empty(); }
    const T& operator[](std::size_t index) const { return (*rows_)[index]; }
    const T& front() const { return rows_->front(); }
    const T& back() const { return rows_->back(); }

private:
    static std::shared_ptr<const Rows> none() { return std::make_shared<const Rows>(); }
    std::shared_ptr<const Rows> rows_;
};

// Some of the rows of a list that is held elsewhere, read as rows.
class RowRefs {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = LinuxScanRow;
        using difference_type = std::ptrdiff_t;
        using pointer = const LinuxScanRow*;
        using reference = const LinuxScanRow&;

        const_iterator() = default;
        explicit const_iterator(std::vector<const LinuxScanRow*>::const_iterator at) : at_(at) {}
        reference operator*() const { return **at_; }
        pointer operator->() const { return *at_; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        std::vector<const LinuxScanRow*>::const_iterator at_;
    };

    void push_back(const LinuxScanRow& row) { rows_.push_back(&row); }
    const_iterator begin() const { return const_iterator(rows_.begin()); }
    const_iterator end() const { return const_iterator(rows_.end()); }
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const LinuxScanRow& operator[](std::size_t index) const { return *rows_[index]; }
    const LinuxScanRow& front() const { return *rows_.front(); }

private:
    std::vector<const LinuxScanRow*> rows_;
};

// The rows on screen, one per rule id, with what is made of them: the tools'
// rows, the project groups and the totals. It is a value: every change makes
// a new one, and what it derives is made from its own rows (and the display
// data of the cached project rows, and the model inventory) the first time it
// is asked for, then kept for as long as the value is shown. A render that
// asks for them many times over, of ten thousand rows, derives them once.
class ShownRows {
public:
    using Rows = std::vector<LinuxScanRow>;
    // How cached project rows are shown, by rule id.
    using ProjectDisplays = std::map<std::string, LinuxProjectDisplay>;

    // One project's artifact rows, in rows order; id is the project root.
    struct ArtifactGroup {
        std::string id;
        RowRefs rows;
    };
    // The project artifact rows of the rows it holds, in their order, and the
    // same rows by project, the largest project first, with what the project
    // card shows of them all.
    struct ProjectGroups {
        std::shared_ptr<const Rows> source;
        RowRefs rows;
        std::vector<ArtifactGroup> groups;
        std::int64_t selectable = 0;  // rows that can be cleaned
        std::int64_t selected = 0;    // of those, selected
        std::int64_t buildBytes = 0;
        std::int64_t dependencyBytes = 0;
        bool anyProtected = false;      // a row that is not actionable
        std::int64_t largestBytes = 1;  // the first group's total; 1 without groups
    };
    // The rows it holds by tool, in order of their first rows, each tool's
    // rows in rows order.
    struct ToolRows {
        struct Tool {
            std::string name;
            std::vector<std::size_t> rows;  // indices into source
            // The rows its header selects: cleanable, not the dangling images.
            std::int64_t selectable = 0;
            std::int64_t selected = 0;  // of those, selected
            // Its totals but for the model rows (whose shared content the
            // model inventory decides), and those rows.
            CategoryTotals plain;
            std::vector<std::size_t> models;
        };
        std::shared_ptr<const Rows> source;
        std::vector<Tool> tools;
        Tool all;                             // every row, as one tool
        std::optional<std::size_t> dangling;  // the dangling images' row
        bool anySelectedModel = false;        // a selected, cleanable model row
        const Tool* find(std::string_view name) const;
    };

    ShownRows();
    ShownRows(Rows rows);
    ShownRows(const ShownRows&) = default;
    ShownRows(ShownRows&&) = default;
    ShownRows& operator=(const ShownRows&) = default;
    ShownRows& operator=(ShownRows&&) = default;
    explicit ShownRows(std::shared_ptr<const Rows> rows, ProjectDisplays displays = {},
                       std::optional<LocalModelInventory> inventory = std::nullopt);
    // With what was made of rows elsewhere (off the main thread); a piece made
    // of other rows is made again.
    ShownRows(std::shared_ptr<const Rows> rows, ProjectDisplays displays,
              std::optional<LocalModelInventory> inventory, std::shared_ptr<const ToolRows> tools,
              std::shared_ptr<const ProjectGroups> groups);

    // --- The rows

    operator const Rows&() const { return *rows_; }
    const Rows& rows() const { return *rows_; }
    // The vector shown now; the next change replaces it and leaves it be.
    const std::shared_ptr<const Rows>& shared() const { return rows_; }
    Rows::const_iterator begin() const { return rows_->begin(); }
    Rows::const_iterator end() const { return rows_->end(); }
    std::size_t size() const { return rows_->size(); }
    bool empty() const { return rows_->empty(); }
    const LinuxScanRow& operator[](std::size_t index) const { return (*rows_)[index]; }
    const LinuxScanRow& front() const { return rows_->front(); }
    const LinuxScanRow& back() const { return rows_->back(); }

    const ProjectDisplays& projectMeta() const { return displays_; }
    const std::optional<LocalModelInventory>& inventory() const { return inventory_; }

    // --- New values

    // Other rows, with the same display data and inventory; the project groups
    // go on standing for them while their project rows are copies of theirs.
    ShownRows withRows(Rows rows) const;
    // Other rows, and display data added for theirs.
    ShownRows withRows(Rows rows, const ProjectDisplays& added) const;
    // The same rows shown by other display data: grouped again.
    ShownRows withProjectMeta(ProjectDisplays displays) const;
    ShownRows withInventory(std::optional<LocalModelInventory> inventory) const;

    // As a list would, each a new value (withRows).
    ShownRows& operator=(Rows rows) { return *this = withRows(std::move(rows)); }
    void push_back(LinuxScanRow row);
    template <class... Arguments>
    void emplace_back(Arguments&&... arguments) {
        push_back(LinuxScanRow(std::forward<Arguments>(arguments)...));
    }
    template <class Iterator>
    void assign(Iterator first, Iterator last) {
        *this = withRows(Rows(first, last));
    }
    void clear() { *this = withRows({}); }

    // --- What is made of them

    // Made once per value.
    std::shared_ptr<const ToolRows> tools() const;
    // Grouped once per value (or taken over from the value before while its
    // project rows are the same): what its references give stays valid as
    // long as the groups (which hold their rows) are held.
    std::shared_ptr<const ProjectGroups> projectGroups() const;
    // The selected and total bytes of one tool's accounting rows (every
    // tool: none), the model inventory's shared content counted once; kept
    // per tool.
    LinuxScanTotals totals(std::optional<std::string_view> tool) const;
    // The rows totals are taken from: the overlap of "docker.images" and
    // "docker.dangling" counted once, rows that are not cleanable unselected.
    Rows accountingRows() const;

    std::string projectRootPath(const LinuxScanRow& row) const;
    std::string projectRelativePath(const LinuxScanRow& row) const;
    bool projectIsDependency(const LinuxScanRow& row) const;

    // Both of rows (and displays for the cached project rows), as the two
    // above make them. Blocking, for thousands of rows.
    static std::shared_ptr<const ToolRows> indexTools(std::shared_ptr<const Rows> rows);
    static std::shared_ptr<const ProjectGroups> groupProjects(std::shared_ptr<const Rows> rows,
                                                              const ProjectDisplays& displays);

    // The row with other paths, size or selection, still fresh or still cached.
    static LinuxScanRow rebuilt(const LinuxScanRow& row, std::vector<std::string> paths,
                                std::int64_t sizeBytes, bool selected);
    static LinuxScanRow selecting(const LinuxScanRow& row, bool selected);

private:
    // What a value made of its rows, shared by its copies.
    struct Made {
        std::shared_ptr<const ToolRows> tools;
        std::shared_ptr<const ProjectGroups> groups;
        // Groups of earlier rows, which stand for these while the project
        // rows are copies of theirs.
        std::shared_ptr<const ProjectGroups> earlierGroups;
        std::map<std::optional<std::string>, LinuxScanTotals> totals;
    };

    // The project rows are copies of the groups' rows, in order.
    bool sameProjectRows(const ProjectGroups& groups) const;
    LinuxScanTotals sumTotals(std::optional<std::string_view> tool) const;

    std::shared_ptr<const Rows> rows_;
    ProjectDisplays displays_;
    std::optional<LocalModelInventory> inventory_;
    std::shared_ptr<Made> made_;
};

}  // namespace quorvel
