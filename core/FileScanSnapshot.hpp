#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/FileScanRule.hpp"

namespace quorvel {

// The measured state of one rule. Identity is rule().id. A snapshot of a rule
// that is not actionable is never selected, whoever builds it.
//
// The rule and paths are shared by every copy and never change: the rows of
// a scan are copied whole many times over (the rows shown, a scan's baseline
// and batches, the cache, a clean-up's plan), and a home can hold thousands.
class FileScanSnapshot {
public:
    FileScanSnapshot(FileScanRule rule, std::vector<std::string> paths, std::int64_t sizeBytes,
                     bool isSelected)
        : measured_(std::make_shared<const Measured>(Measured{std::move(rule), std::move(paths)})),
          sizeBytes_(sizeBytes),
          isSelected_(isSelected && measured_->rule.isActionable) {}
    // A snapshot moved from stays whole, as one holding its rule did.
    FileScanSnapshot(const FileScanSnapshot&) = default;
    FileScanSnapshot(FileScanSnapshot&& other) noexcept : FileScanSnapshot(std::as_const(other)) {}
    FileScanSnapshot& operator=(const FileScanSnapshot&) = default;
    FileScanSnapshot& operator=(FileScanSnapshot&& other) noexcept {
        return *this = std::as_const(other);
    }

    const FileScanRule& rule() const { return measured_->rule; }
    // The locations that existed when measured, de-nested, in the order of
    // DiskUsageCalculator::normalizedRoots.
    const std::vector<std::string>& paths() const { return measured_->paths; }
    std::int64_t sizeBytes() const { return sizeBytes_; }  // allocated bytes
    bool isSelected() const { return isSelected_; }
    const std::string& id() const { return measured_->rule.id; }

    // A copy of other (or other of it): the same measurement, size and
    // selection. Compares no text, so thousands of rows are compared at once.
    bool isCopyOf(const FileScanSnapshot& other) const {
        return measured_ == other.measured_ && sizeBytes_ == other.sizeBytes_ &&
               isSelected_ == other.isSelected_;
    }

    // The same measurement and size as other, whatever either's selection:
    // what is known of the row's folders is what was known of other's.
    bool measuredAs(const FileScanSnapshot& other) const {
        return measured_ == other.measured_ && sizeBytes_ == other.sizeBytes_;
    }

    FileScanSnapshot selecting(bool selected) const {
        FileScanSnapshot out = *this;
        out.isSelected_ = selected && rule().isActionable;
        return out;
    }

private:
    struct Measured {
        FileScanRule rule;
        std::vector<std::string> paths;
    };
    std::shared_ptr<const Measured> measured_;
    std::int64_t sizeBytes_;
    bool isSelected_;
};

}  // namespace quorvel
