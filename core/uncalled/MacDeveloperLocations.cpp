/*
 * Hands out two fixed lists of macOS paths.
 */
#include "core/uncalled/MacDeveloperLocations.hpp"

namespace quorvel {

const std::vector<std::string>& MacDeveloperLocations::instrumentsTraceCaches() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The "~" is left unexpanded.
    static const std::vector<std::string> list = {"~/Library/Caches/com.apple.dt.instruments",
                                                  "~/Library/Caches/com.apple.dt.InstrumentsCLI"};
    return list;
}

const std::vector<std::string>& MacDeveloperLocations::homebrewPrefixes() {
    static const std::vector<std::string> list = {"/opt/homebrew", "/usr/local"};
    return list;
}

}  // namespace quorvel
