#pragma once

#include <glib-object.h>

#include <utility>

namespace quorvel::glib {

// One signal handler, disconnected when the guard goes. The instance is
// watched through a weak reference, so a guard that outlives its object does
// nothing instead of touching freed memory, and a handler disconnected
// elsewhere is not disconnected twice.
class SignalConnection {
public:
    SignalConnection() noexcept { g_weak_ref_init(&instance_, nullptr); }
    // Takes over a handler id from g_signal_connect… on `instance`.
    SignalConnection(gpointer instance, gulong handler) noexcept : handler_(handler) {
        g_weak_ref_init(&instance_, handler == 0 ? nullptr : instance);
    }
    SignalConnection(SignalConnection&& other) noexcept
        : handler_(std::exchange(other.handler_, 0)) {
        g_weak_ref_init(&instance_, nullptr);
        moveInstance(other);
    }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            handler_ = std::exchange(other.handler_, 0);
            moveInstance(other);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() {
        disconnect();
        g_weak_ref_clear(&instance_);
    }

    gulong handler() const noexcept { return handler_; }

    // True while the object lives and the handler is still connected.
    bool connected() noexcept {
        gpointer object = g_weak_ref_get(&instance_);
        if (object == nullptr) {
            return false;
        }
        bool result = handler_ != 0 && g_signal_handler_is_connected(object, handler_);
        g_object_unref(object);
        return result;
    }

    void block() noexcept { withLiveHandler(g_signal_handler_block); }
    void unblock() noexcept { withLiveHandler(g_signal_handler_unblock); }

    void disconnect() noexcept {
        withLiveHandler(g_signal_handler_disconnect);
        handler_ = 0;
        g_weak_ref_set(&instance_, nullptr);
    }

    // Forgets the handler without disconnecting it.
    gulong release() noexcept {
        g_weak_ref_set(&instance_, nullptr);
        return std::exchange(handler_, 0);
    }

private:
    template <typename Call>
    void withLiveHandler(Call call) noexcept {
        if (handler_ == 0) {
            return;
        }
        gpointer object = g_weak_ref_get(&instance_);
        if (object == nullptr) {
            return;
        }
        if (g_signal_handler_is_connected(object, handler_)) {
            call(object, handler_);
        }
        g_object_unref(object);
    }
    void moveInstance(SignalConnection& other) noexcept {
        gpointer object = g_weak_ref_get(&other.instance_);
        g_weak_ref_set(&instance_, object);
        g_weak_ref_set(&other.instance_, nullptr);
        if (object != nullptr) {
            g_object_unref(object);
        }
    }

    GWeakRef instance_;
    gulong handler_ = 0;
};

// Blocks one handler for a scope: the program's own value changes never
// reach the handler meant for the user's.
class SignalBlock {
public:
    SignalBlock(gpointer instance, gulong handler) noexcept
        : instance_(instance), handler_(handler) {
        if (instance_ != nullptr && handler_ != 0) {
            g_signal_handler_block(instance_, handler_);
        }
    }
    ~SignalBlock() {
        if (instance_ != nullptr && handler_ != 0) {
            g_signal_handler_unblock(instance_, handler_);
        }
    }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    gpointer instance_;
    gulong handler_;
};

}  // namespace quorvel::glib
