#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The home folder resolved once, the base every clean-up check trusts: the
// links that lead to the home (a linked /home, a HOME spelled through a link)
// are accepted, links below it are not. Paths spelled through the home as
// given are mapped onto the resolved folder, so that a path below the home
// has one spelling whichever way it was reached.
class LinuxTrustedHome {
public:
    // Resolves home (links followed for its longest existing prefix).
    explicit LinuxTrustedHome(const std::string& home);

    // The resolved home, standardized.
    const std::string& path() const { return resolved_; }

    // path standardized; when it is the home or lies below it, as given or
    // resolved, it is spelled from path().
    std::string rebase(std::string_view path) const;

    // The part of rebase(path) below the home ("" for the home itself), or
    // nothing when the path is not the home or below it.
    std::optional<std::string> below(std::string_view path) const;

private:
    std::string given_;
    std::string resolved_;
};

}  // namespace quorvel
