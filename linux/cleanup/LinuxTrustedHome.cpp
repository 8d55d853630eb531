/*
 * Gives paths at or below the home one spelling, based on the resolved home; below() builds on
 * rebase(), so it accepts either spelling too.
 */
#include "linux/cleanup/LinuxTrustedHome.hpp"

#include "platform/Paths.hpp"

namespace quorvel {

LinuxTrustedHome::LinuxTrustedHome(const std::string& home)
    : given_(paths::standardize(home)), resolved_(paths::resolveExistingPrefix(home)) {}

std::string LinuxTrustedHome::rebase(std::string_view path) const {
    std::string standardized = paths::standardize(path);
    for (const std::string* base : {&resolved_, &given_}) {
        if (standardized == *base) {
            return resolved_;
        }
        // With "/" as base, cutting size() + 1 characters would turn /etc into "tc"; such a path
        // falls through and is returned as standardized.
        if (paths::isInside(standardized, *base) && *base != "/") {
            return paths::join(resolved_, std::string_view(standardized).substr(base->size() + 1));
        }
    }
    return standardized;
}

std::optional<std::string> LinuxTrustedHome::below(std::string_view path) const {
    std::string rebased = rebase(path);
    if (rebased == resolved_) {
        return std::string();
    }
    if (!paths::isInside(rebased, resolved_)) {
        return std::nullopt;
    }
    return resolved_ == "/" ? rebased.substr(1) : rebased.substr(resolved_.size() + 1);
}

}  // namespace quorvel
