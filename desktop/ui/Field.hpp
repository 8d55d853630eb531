#pragma once

#include <concepts>
#include <memory>
#include <utility>

#include "desktop/ui/Binding.hpp"
#include "desktop/ui/Host.hpp"

namespace quorvel::ui {

// A state field of a window: setting a different value asks its host for a
// render. Main thread only.
template <class T>
class Field {
public:
    Field(Host& host, T initial) : link_(host.link()), value_(std::move(initial)) {}
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    void set(T value) {
        if constexpr (std::equality_comparable<T>) {
            if (value == value_) {
                return;
            }
        }
        value_ = std::move(value);
        link_->markDirty();
    }

    // Reads and writes this field; valid while the field lives.
    Binding<T> binding() {
        return {[this] { return value_; }, [this](const T& value) { set(value); }};
    }

private:
    std::shared_ptr<Host::Link> link_;
    T value_;
};

}  // namespace quorvel::ui
