#pragma once

#include <string>
#include <string_view>

// The per-user base folders. The environment value is used only when it is an
// absolute path; a relative or empty value is ignored and the default below the
// given home folder applies.
namespace quorvel::xdg {

std::string cacheHome(std::string_view home);   // $XDG_CACHE_HOME or home/.cache
std::string configHome(std::string_view home);  // $XDG_CONFIG_HOME or home/.config
std::string dataHome(std::string_view home);    // $XDG_DATA_HOME or home/.local/share
std::string stateHome(std::string_view home);   // $XDG_STATE_HOME or home/.local/state

}  // namespace quorvel::xdg
