#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

// Owners for the plain GLib allocations that come back from C calls.
namespace quorvel::glib {

struct GFreeDeleter {
    void operator()(void* memory) const noexcept { g_free(memory); }
};
struct GStrvDeleter {
    void operator()(gchar** vector) const noexcept { g_strfreev(vector); }
};
struct GBytesDeleter {
    void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};
struct GVariantDeleter {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
struct GKeyFileDeleter {
    void operator()(GKeyFile* file) const noexcept { g_key_file_free(file); }
};

using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;
using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileDeleter>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;

// A GVariant reference; a floating value (a fresh g_variant_new_…) is sunk.
inline std::unique_ptr<GVariant, GVariantDeleter> adoptVariant(GVariant* value) noexcept {
    if (value != nullptr && g_variant_is_floating(value)) {
        g_variant_ref_sink(value);
    }
    return std::unique_ptr<GVariant, GVariantDeleter>(value);
}
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

// A gchar* freed with g_free. `out()` serves C out-parameters (gchar**).
class GChars {
public:
    GChars() noexcept = default;
    explicit GChars(gchar* text) noexcept : text_(text) {}
    GChars(GChars&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    GChars& operator=(GChars&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.text_, nullptr));
        }
        return *this;
    }
    GChars(const GChars&) = delete;
    GChars& operator=(const GChars&) = delete;
    ~GChars() { reset(); }

    gchar* get() const noexcept { return text_; }
    explicit operator bool() const noexcept { return text_ != nullptr; }
    // The text, or "" when null.
    std::string_view view() const noexcept { return text_ == nullptr ? std::string_view() : text_; }
    std::string str() const { return std::string(view()); }

    // Frees what is held and gives the address to fill.
    gchar** out() noexcept {
        reset();
        return &text_;
    }
    [[nodiscard]] gchar* release() noexcept { return std::exchange(text_, nullptr); }
    void reset(gchar* text = nullptr) noexcept { g_free(std::exchange(text_, text)); }

private:
    gchar* text_ = nullptr;
};

// A GError* freed with g_error_free. Pass `out()` to a call that reports
// errors; a second use frees the first error, so GLib never sees a set error.
class GErrorOwner {
public:
    GErrorOwner() noexcept = default;
    explicit GErrorOwner(GError* error) noexcept : error_(error) {}
    GErrorOwner(GErrorOwner&& other) noexcept : error_(std::exchange(other.error_, nullptr)) {}
    GErrorOwner& operator=(GErrorOwner&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.error_, nullptr));
        }
        return *this;
    }
    GErrorOwner(const GErrorOwner&) = delete;
    GErrorOwner& operator=(const GErrorOwner&) = delete;
    ~GErrorOwner() { reset(); }

    GError** out() noexcept {
        reset();
        return &error_;
    }
    GError* get() const noexcept { return error_; }
    GError* operator->() const noexcept { return error_; }
    explicit operator bool() const noexcept { return error_ != nullptr; }
    // The message, or "" when no error is held.
    std::string_view message() const noexcept {
        return error_ == nullptr || error_->message == nullptr ? std::string_view()
                                                               : error_->message;
    }
    bool matches(GQuark domain, int code) const noexcept {
        return g_error_matches(error_, domain, code) != FALSE;
    }

    [[nodiscard]] GError* release() noexcept { return std::exchange(error_, nullptr); }
    void reset(GError* error = nullptr) noexcept {
        if (GError* old = std::exchange(error_, error); old != nullptr) {
            g_error_free(old);
        }
    }

private:
    GError* error_ = nullptr;
};

}  // namespace quorvel::glib
