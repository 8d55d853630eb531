#include "linux/scan/LinuxScanCache.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/Descriptor.hpp"
#include "platform/DirectoryHandle.hpp"
#include "platform/Json.hpp"
#include "platform/JsonSax.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"

namespace quorvel {

namespace {

// Far above any real scan, and small enough to read at start-up.
constexpr std::size_t kMaxCacheBytes = 64u << 20;
// A scan's rows are the catalog's rules (a few hundred), runtimes and images
// (tens) and one row per project build or dependency folder: 50,000 is ten
// thousand projects with five such folders each, far past the homes seen.
// A file with more was not written by a scan; the read cap alone would let
// through some 300,000 short rows.
constexpr std::size_t kMaxRows = 50000;

// What a save leaves when the program ends while it writes (the program's end
// does not wait for it): its temporary file, ".last-scan.json.tmp-XXXXXX".
// Older than any save takes, so a save going on is never cut short.
constexpr std::int64_t kLeftoverAgeSeconds = 300;

void removeSaveLeftovers(const std::string& path) {
    int error = 0;
    std::optional<DirectoryHandle> folder = DirectoryHandle::open(paths::parent(path), error);
    std::optional<std::vector<DirectoryHandle::Entry>> names =
        folder ? folder->entries(error) : std::nullopt;
    if (!names) {
        return;
    }
    const std::string prefix = "." + paths::lastComponent(path) + ".tmp-";
    const auto now = static_cast<std::int64_t>(::time(nullptr));
    for (const auto& entry : *names) {
        struct stat st {};
        if (entry.name.starts_with(prefix) && folder->statChild(entry.name, st) &&
            S_ISREG(st.st_mode) &&
            now - static_cast<std::int64_t>(st.st_mtim.tv_sec) > kLeftoverAgeSeconds) {
            ::unlinkat(folder->fd(), entry.name.c_str(), 0);
        }
    }
}

std::string lastComponentOf(const std::string& path) {
    return paths::lastComponent(path);
}

bool isDependencyName(const std::string& name) {
    for (const char* dependency : ProjectArtifact::kDependencyNames) {
        if (name == dependency) {
            return true;
        }
    }
    return false;
}

nlohmann::json encodeRow(const FileScanSnapshot& snapshot) {
    const FileScanRule& rule = snapshot.rule();
    nlohmann::json row = {
        {"id", rule.id},
        {"tool", rule.tool},
        {"name", rule.name},
        {"summary", rule.summary},
        {"patterns", rule.patterns},
        {"defaultSelected", rule.defaultSelected},
        {"isActionable", rule.isActionable},
        {"isSelected", snapshot.isSelected()},
        {"sizeBytes", snapshot.sizeBytes()},
    };
    if (rule.projectArtifact) {
        LinuxProjectDisplay display(*rule.projectArtifact);
        row["project"] = {
            {"path", display.path},
            {"projectPath", display.projectPath},
            {"projectRootPath", display.projectRootPath},
            {"relativePath", display.relativePath},
            {"isDependency", display.isDependency},
        };
    }
    return row;
}

// Reads the saved scan in one pass, without building a document of it: a
// scan of thousands of rows reaches the first window sooner, and leaves no
// document to free. It takes what the file's reader always took: every row
// field present with its type (null counts as absent), unknown keys of any
// shape ignored, and any fault the whole file's. Of two equal keys the last
// is kept, and each must have its key's type.
class SavedScanReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<LinuxCachedScan> result() {
        if (!savedAt_ || !rows_) {
            return std::nullopt;
        }
        scan_.savedAt = Date{*savedAt_};
        return std::move(scan_);
    }

    bool null() override { return scalar(Scalar{}); }
    bool boolean(bool value) override { return scalar(Scalar{value}); }
    bool number_integer(number_integer_t value) override {
        return scalar(Scalar{std::int64_t{value}});
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return scalar(Scalar{static_cast<double>(value)});
        }
        return scalar(Scalar{static_cast<std::int64_t>(value)});
    }
    bool number_float(number_float_t value, const string_t&) override {
        return scalar(Scalar{double{value}});
    }
    bool string(string_t& value) override { return scalar(Scalar{std::move(value)}); }
    bool binary(binary_t&) override { return false; }

    bool key(string_t& name) override {
        key_ = std::move(name);
        return true;
    }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    enum class Where { top, rows, row, patterns, project };
    using Scalar = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

    struct RowFields {
        std::optional<std::string> id, tool, name, summary;
        std::optional<std::vector<std::string>> patterns;
        std::optional<bool> defaultSelected, isActionable, isSelected;
        std::optional<std::int64_t> sizeBytes;
        bool hasProject = false;
        std::optional<std::string> path, projectPath, projectRootPath, relativePath;
        std::optional<bool> isDependency;
    };

    template <typename T>
    static bool take(Scalar& value, std::optional<T>& field) {
        if (std::holds_alternative<std::monostate>(value)) {
            field.reset();
            return true;
        }
        if (!std::holds_alternative<T>(value)) {
            return false;
        }
        field = std::move(std::get<T>(value));
        return true;
    }

    // A value whose key this reader does not know is skipped, nested or not.
    bool skipsKey() const {
        switch (where_.back()) {
            case Where::top:
                return key_ != "savedAt" && key_ != "rows";
            case Where::row:
                return !names(kRowTexts) && !names(kRowFlags) && !names(kRowCounts) &&
                       key_ != "patterns" && key_ != "project";
            case Where::project:
                return !names(kProjectTexts) && !names(kProjectFlags);
            case Where::rows:
            case Where::patterns:
                return false;
        }
        return false;
    }

    bool scalar(Scalar value) {
        if (skipping_ > 0) {
            return true;
        }
        if (where_.empty()) {
            return false;  // the file is one object
        }
        switch (where_.back()) {
            case Where::top:
                if (key_ == "savedAt") {
                    if (auto* whole = std::get_if<std::int64_t>(&value)) {
                        value = static_cast<double>(*whole);
                    }
                    return take(value, savedAt_);
                }
                if (key_ == "rows") {
                    if (!std::holds_alternative<std::monostate>(value)) {
                        return false;
                    }
                    rows_ = false;
                    return true;
                }
                return true;
            case Where::rows:
                return false;  // a row is an object
            case Where::patterns:
                if (!std::holds_alternative<std::string>(value)) {
                    return false;
                }
                row_.patterns->push_back(std::move(std::get<std::string>(value)));
                return true;
            case Where::row:
                return rowField(value);
            case Where::project:
                return projectField(value);
        }
        return false;
    }

    template <typename T>
    using Field = std::pair<std::string_view, std::optional<T> RowFields::*>;
    static constexpr Field<std::string> kRowTexts[] = {{"id", &RowFields::id},
                                                       {"tool", &RowFields::tool},
                                                       {"name", &RowFields::name},
                                                       {"summary", &RowFields::summary}};
    static constexpr Field<bool> kRowFlags[] = {{"defaultSelected", &RowFields::defaultSelected},
                                                {"isActionable", &RowFields::isActionable},
                                                {"isSelected", &RowFields::isSelected}};
    static constexpr Field<std::int64_t> kRowCounts[] = {{"sizeBytes", &RowFields::sizeBytes}};
    static constexpr Field<std::string> kProjectTexts[] = {
        {"path", &RowFields::path},
        {"projectPath", &RowFields::projectPath},
        {"projectRootPath", &RowFields::projectRootPath},
        {"relativePath", &RowFields::relativePath}};
    static constexpr Field<bool> kProjectFlags[] = {{"isDependency", &RowFields::isDependency}};

    template <typename T, std::size_t N>
    bool names(const Field<T> (&fields)[N]) const {
        return std::any_of(std::begin(fields), std::end(fields),
                           [this](const Field<T>& field) { return key_ == field.first; });
    }

    // The value of the key in hand, if it names one of fields.
    template <typename T, std::size_t N>
    bool takeNamed(Scalar& value, const Field<T> (&fields)[N], bool& named) {
        for (const auto& [name, field] : fields) {
            if (key_ == name) {
                named = true;
                return take(value, row_.*field);
            }
        }
        return true;
    }

    bool rowField(Scalar& value) {
        bool named = false;
        const bool taken = takeNamed(value, kRowTexts, named) &&
                           takeNamed(value, kRowFlags, named) &&
                           takeNamed(value, kRowCounts, named);
        if (named || !taken) {
            return taken;
        }
        if (key_ == "patterns" || key_ == "project") {
            if (!std::holds_alternative<std::monostate>(value)) {
                return false;  // an array and an object, when not null
            }
            if (key_ == "patterns") {
                row_.patterns.reset();
            } else {
                row_.hasProject = false;
            }
        }
        return true;
    }

    bool projectField(Scalar& value) {
        bool named = false;
        return takeNamed(value, kProjectTexts, named) && takeNamed(value, kProjectFlags, named);
    }

    bool open(bool object) {
        if (where_.size() + static_cast<std::size_t>(skipping_) >= json::kMaxNestingDepth) {
            return false;
        }
        if (skipping_ > 0 || (!where_.empty() && where_.back() != Where::rows &&
                              where_.back() != Where::patterns && skipsKey())) {
            ++skipping_;
            return true;
        }
        if (where_.empty()) {
            return object && (where_.push_back(Where::top), true);
        }
        switch (where_.back()) {
            case Where::top:  // "savedAt" or "rows"
                if (object || key_ != "rows") {
                    return false;
                }
                rows_ = true;
                scan_.snapshots.clear();
                scan_.projectMeta.clear();
                where_.push_back(Where::rows);
                return true;
            case Where::rows:
                if (!object || scan_.snapshots.size() >= kMaxRows) {
                    return false;
                }
                row_ = RowFields{};
                where_.push_back(Where::row);
                return true;
            case Where::row:
                if (object && key_ == "project") {
                    row_.hasProject = true;
                    row_.path = row_.projectPath = row_.projectRootPath = row_.relativePath =
                        std::nullopt;
                    row_.isDependency.reset();
                    where_.push_back(Where::project);
                    return true;
                }
                if (!object && key_ == "patterns") {
                    row_.patterns.emplace();
                    where_.push_back(Where::patterns);
                    return true;
                }
                return false;
            case Where::patterns:
            case Where::project:
                return false;
        }
        return false;
    }

    bool close() {
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        const Where closing = where_.back();
        where_.pop_back();
        return closing != Where::row || addRow();
    }

    bool addRow() {
        RowFields& r = row_;
        if (!r.id || !r.tool || !r.name || !r.summary || !r.patterns || !r.defaultSelected ||
            !r.isActionable || !r.isSelected || !r.sizeBytes) {
            return false;
        }
        FileScanRule rule(std::move(*r.id), std::move(*r.tool), std::move(*r.name),
                          std::move(*r.summary), std::move(*r.patterns), *r.defaultSelected,
                          *r.isActionable);
        if (r.hasProject) {
            if (!r.path || !r.projectPath || !r.projectRootPath || !r.relativePath ||
                !r.isDependency) {
                return false;
            }
            LinuxProjectDisplay display;
            display.path = std::move(*r.path);
            display.projectPath = std::move(*r.projectPath);
            display.projectRootPath = std::move(*r.projectRootPath);
            display.relativePath = std::move(*r.relativePath);
            display.isDependency = *r.isDependency;
            scan_.projectMeta[rule.id] = std::move(display);
        }
        std::vector<std::string> paths = rule.patterns;
        scan_.snapshots.emplace_back(std::move(rule), std::move(paths), *r.sizeBytes,
                                     *r.isSelected);
        return true;
    }

    std::vector<Where> where_;
    int skipping_ = 0;
    std::string key_;
    std::optional<double> savedAt_;
    bool rows_ = false;
    RowFields row_;
    LinuxCachedScan scan_;
};

}  // namespace

LinuxProjectDisplay::LinuxProjectDisplay(const ProjectArtifact& artifact)
    : path(artifact.path),
      projectPath(artifact.projectPath),
      projectRootPath(artifact.projectRootPath),
      relativePath(artifact.relativePath()),
      isDependency(isDependencyName(lastComponentOf(artifact.path))) {}

std::string LinuxScanCache::filePath(const std::string& home) {
    return paths::join(home, ".local/state/quorvel/last-scan.json");
}

void LinuxScanCache::save(const std::vector<FileScanSnapshot>& snapshots, Date savedAt,
                          const std::string& home) {
    // The document {"rows": [...], "savedAt": ...} as one dump of it gives
    // it, written a row at a time into a text of its exact size: a document
    // of thousands of rows, or a text that grows by doubling, would take
    // several times the file's size while it is written.
    auto dumped = [](const FileScanSnapshot& snapshot) {
        // A folder name that is not UTF-8 is shown with replacement
        // characters rather than costing every row its cached copy.
        return encodeRow(snapshot).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    std::string encoded;
    try {
        const std::string head = "{\"rows\":[";
        const std::string tail =
            "],\"savedAt\":" + nlohmann::json(savedAt.sinceReferenceDate).dump() + "}";
        std::size_t size = head.size() + tail.size();
        for (const auto& snapshot : snapshots) {
            size += dumped(snapshot).size() + 1;
        }
        encoded.reserve(size);
        encoded += head;
        for (std::size_t i = 0; i < snapshots.size(); ++i) {
            if (i > 0) {
                encoded += ',';
            }
            encoded += dumped(snapshots[i]);
        }
        encoded += tail;
    } catch (const std::exception&) {
        return;  // a date that is not a number
    }
    removeSaveLeftovers(filePath(home));
    try {
        privatefiles::writeAtomically(filePath(home), encoded);
    } catch (const std::exception&) {
        // The previous cache stays; the next scan tries again.
    }
}

std::optional<LinuxCachedScan> LinuxScanCache::load(const std::string& home) {
    // Ten thousand projects make a file of megabytes, read while the window
    // opens: a piece at a time, which costs what mapping it would and holds
    // no copy of it. Never mapped: another program may cut the file short
    // in place while it is read, and a mapping would then fault the program.
    std::error_code ec;
    std::optional<Descriptor> file = privatefiles::openToRead(filePath(home), kMaxCacheBytes, ec);
    if (!file) {
        return std::nullopt;
    }
    SavedScanReader reader;
    int error = 0;
    try {
        if (!json::saxParse(file->get(), kMaxCacheBytes, reader, error)) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return reader.result();
}

std::string LinuxScanCache::relativeAge(Date from, Date to) {
    double d = to.secondsSince(from);
    if (std::isnan(d) || d < 45) {
        return "just now";
    }
    // A damaged time far in the past still gives a finite, printable count.
    auto count = [](double value) {
        double rounded = std::round(value);
        return rounded >= 1e18 || std::isinf(rounded) ? std::int64_t{1000000000000000000}
                                                      : static_cast<std::int64_t>(rounded);
    };
    std::int64_t minutes = count(d / 60);
    if (minutes < 60) {
        return minutes == 1 ? "1 min ago" : std::to_string(minutes) + " min ago";
    }
    std::int64_t hours = count(d / 3600);
    if (hours < 48) {
        return hours == 1 ? "1 hr ago" : std::to_string(hours) + " hr ago";
    }
    return std::to_string(count(d / 86400)) + " days ago";
}

}  // namespace quorvel
