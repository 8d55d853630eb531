#pragma once

#include <string>
#include <vector>

namespace quorvel {

// Developer locations on macOS offered by the core library; the Linux
// programs do not use them.
struct MacDeveloperLocations {
    static const std::vector<std::string>& instrumentsTraceCaches();
    static const std::vector<std::string>& homebrewPrefixes();
};

}  // namespace quorvel
