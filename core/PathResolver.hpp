#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Turns path patterns into concrete locations: a leading "~" is expanded and
// every component holding "*" is matched against a folder listing (fnmatch,
// flags 0, so "*" matches hidden names too). Never fails: what cannot be listed
// contributes nothing. Results may name paths that do not exist.
struct PathResolver {
    // A pattern without "*" is exactly one path (the expanded text), whether or
    // not it exists. A glob pattern is taken from "/" even when it is relative.
    // Results are depth-first in listing order, duplicates kept.
    static std::vector<std::string> expand(std::string_view pattern);

    static std::vector<std::string> expandComponents(const std::vector<std::string>& components,
                                                     const std::string& base);
};

}  // namespace quorvel
