#pragma once

#include <string>
#include <vector>

#include "core/FileScanRule.hpp"

namespace quorvel {

// The folders the user excluded from scanning and cleaning, as every program
// leaves them out: a rule touches one when a location of it (its patterns
// expanded) is, lies inside or holds an excluded folder, each compared as
// written and with its links resolved. Only absolute entries count. The
// folders are resolved once, when made.
class LinuxExcludedFolders {
public:
    explicit LinuxExcludedFolders(const std::vector<std::string>& excluded);

    bool empty() const { return folders_.empty(); }
    // Expands every pattern and resolves every location.
    bool touches(const FileScanRule& rule) const;

private:
    std::vector<std::string> folders_;
};

}  // namespace quorvel
