#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace quorvel {

// A persisted setting: its key, its declared type (bool, std::int64_t or
// std::string) and the default that an absent or undecodable value reads as.
template <class T>
struct SettingKey {
    using Value = T;
    std::string_view name;
    std::conditional_t<std::is_same_v<T, std::string>, std::string_view, T> defaultValue;
};

}  // namespace quorvel
