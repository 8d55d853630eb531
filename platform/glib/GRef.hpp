#pragma once

#include <glib-object.h>

#include <utility>

namespace quorvel::glib {

// Owner of one reference to a GObject. Copying takes another reference;
// moving hands the reference on. `adopt` takes over a reference the caller
// already holds (a floating reference is sunk, so a freshly created widget is
// owned without an extra unref); `ref` adds a reference of its own.
template <typename T>
class GRef {
public:
    GRef() noexcept = default;
    GRef(std::nullptr_t) noexcept {}
    ~GRef() { reset(); }

    [[nodiscard]] static GRef adopt(T* object) noexcept {
        GRef owner;
        if (object != nullptr && g_object_is_floating(object)) {
            g_object_ref_sink(object);
        }
        owner.object_ = object;
        return owner;
    }
    [[nodiscard]] static GRef ref(T* object) noexcept {
        GRef owner;
        if (object != nullptr) {
            g_object_ref(object);
        }
        owner.object_ = object;
        return owner;
    }

    GRef(const GRef& other) noexcept : object_(other.object_) {
        if (object_ != nullptr) {
            g_object_ref(object_);
        }
    }
    GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GRef& operator=(const GRef& other) noexcept {
        if (this != &other) {
            GRef copy(other);
            swap(copy);
        }
        return *this;
    }
    GRef& operator=(GRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // Hands the reference to the caller, who must unref it.
    [[nodiscard]] T* release() noexcept { return std::exchange(object_, nullptr); }

    void reset() noexcept {
        if (T* old = std::exchange(object_, nullptr); old != nullptr) {
            g_object_unref(old);
        }
    }
    void swap(GRef& other) noexcept { std::swap(object_, other.object_); }

    friend bool operator==(const GRef& a, const GRef& b) noexcept { return a.object_ == b.object_; }
    friend bool operator==(const GRef& a, const T* b) noexcept { return a.object_ == b; }

private:
    T* object_ = nullptr;
};

}  // namespace quorvel::glib
