#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/FileScanRule.hpp"

namespace quorvel {

// The measured state of one rule. Identity is rule().id. A snapshot of a rule
// that is not actionable is never selected, whoever builds it.
class FileScanSnapshot {
public:
    FileScanSnapshot(FileScanRule rule, std::vector<std::string> paths, std::int64_t sizeBytes,
                     bool isSelected)
        : rule_(std::move(rule)),
          paths_(std::move(paths)),
          sizeBytes_(sizeBytes),
          isSelected_(isSelected && rule_.isActionable) {}

    const FileScanRule& rule() const { return rule_; }
    // The locations that existed when measured, de-nested, in the order of
    // DiskUsageCalculator::normalizedRoots.
    const std::vector<std::string>& paths() const { return paths_; }
    std::int64_t sizeBytes() const { return sizeBytes_; }  // allocated bytes
    bool isSelected() const { return isSelected_; }
    const std::string& id() const { return rule_.id; }

    FileScanSnapshot selecting(bool selected) const {
        return FileScanSnapshot(rule_, paths_, sizeBytes_, selected);
    }

private:
    FileScanRule rule_;
    std::vector<std::string> paths_;
    std::int64_t sizeBytes_;
    bool isSelected_;
};

}  // namespace quorvel
