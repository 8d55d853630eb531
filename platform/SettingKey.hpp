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

// A plain value's key: a Boolean, a number, a text or data, stored as itself.
struct PlainSettingKey {
    std::string_view name;
};

// A declared key, persisted or plain, as the settings store's accessors take
// it: a key given as a literal does not convert, so it does not compile.
class SettingName {
public:
    template <class T>
    constexpr SettingName(const SettingKey<T>& key)  // NOLINT(google-explicit-constructor)
        : name_(key.name) {}
    constexpr SettingName(const PlainSettingKey& key)  // NOLINT(google-explicit-constructor)
        : name_(key.name) {}

    constexpr std::string_view name() const { return name_; }

private:
    std::string_view name_;
};

}  // namespace quorvel
