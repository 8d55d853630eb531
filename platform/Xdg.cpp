#include "platform/Xdg.hpp"

#include <cstdlib>

#include "platform/Paths.hpp"

namespace quorvel::xdg {

namespace {
std::string lookup(const char* variable, std::string_view home, std::string_view fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return paths::standardize(value);
    }
    return paths::join(home, fallback);
}
}  // namespace

std::string cacheHome(std::string_view home) {
    return lookup("XDG_CACHE_HOME", home, ".cache");
}
std::string configHome(std::string_view home) {
    return lookup("XDG_CONFIG_HOME", home, ".config");
}
std::string dataHome(std::string_view home) {
    return lookup("XDG_DATA_HOME", home, ".local/share");
}
std::string stateHome(std::string_view home) {
    return lookup("XDG_STATE_HOME", home, ".local/state");
}

}  // namespace quorvel::xdg
