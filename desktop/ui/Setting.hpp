#pragma once

#include <memory>
#include <string>

#include "desktop/ui/Binding.hpp"
#include "desktop/ui/Host.hpp"
#include "platform/SettingKey.hpp"
#include "platform/SettingsStore.hpp"

namespace quorvel::ui {

// A persisted setting seen by a window: reads the store (the key's default
// when absent), and every write to the key through the same store, from any
// window, asks this window for a render. The key's type is declared once,
// with the key.
template <class T>
class Setting {
public:
    Setting(Host& host, SettingsStore& store, const SettingKey<T>& key)
        : store_(store),
          key_(key),
          subscription_(store.observe(key, [link = host.link()] { link->markDirty(); })) {}
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    T get() const { return store_.value(key_); }
    void set(const T& value) { store_.set(key_, value); }

    // Reads and writes the setting; valid while this binding object lives.
    Binding<T> binding() {
        return {[this] { return get(); }, [this](const T& value) { set(value); }};
    }

private:
    SettingsStore& store_;
    SettingKey<T> key_;
    SettingsStore::Subscription subscription_;
};

}  // namespace quorvel::ui
