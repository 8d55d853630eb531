#pragma once

#include <memory>
#include <utility>

#include "platform/rt/CancellationToken.hpp"

namespace quorvel::rt {

namespace detail {
struct Binding {
    const void* key;
    std::shared_ptr<const void> value;
    std::shared_ptr<const Binding> next;
};
}  // namespace detail

// What a task carries: its cancellation token and its task-local bindings.
// Child tasks (rt::spawn) and worker jobs (rt::WorkerQueue) run with a copy of
// their creator's context, the token replaced by a child token.
struct TaskContext {
    CancellationToken token;
    std::shared_ptr<const detail::Binding> bindings;
};

// The context of the calling thread. A thread that never bound one has its own
// root token, which nobody cancels unless they get it from here.
const TaskContext& currentContext();
CancellationToken currentToken();
bool isCancelled();

// Binds a context to the calling thread for the scope's lifetime and restores
// the previous one afterwards. Scopes nest strictly (stack order).
class TaskScope {
public:
    explicit TaskScope(TaskContext context);
    // Keeps the current bindings and replaces the token.
    explicit TaskScope(CancellationToken token);
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

private:
    TaskContext previous_;
};

// A task-local value: visible to the scope that binds it and to every child
// task and worker job started inside that scope, and to no other task.
template <class T>
class TaskLocal {
public:
    explicit TaskLocal(T defaultValue) : default_(std::move(defaultValue)) {}
    TaskLocal(const TaskLocal&) = delete;
    TaskLocal& operator=(const TaskLocal&) = delete;

    T get() const {
        for (const detail::Binding* b = currentContext().bindings.get(); b != nullptr;
             b = b->next.get()) {
            if (b->key == this) {
                return *static_cast<const T*>(b->value.get());
            }
        }
        return default_;
    }

    // Runs fn with the value bound; returns what fn returns.
    template <class F>
    decltype(auto) withValue(T value, F&& fn) const {
        TaskContext context = currentContext();
        context.bindings = std::make_shared<const detail::Binding>(
            detail::Binding{this, std::make_shared<const T>(std::move(value)), context.bindings});
        TaskScope scope(std::move(context));
        return std::forward<F>(fn)();
    }

private:
    T default_;
};

}  // namespace quorvel::rt
