#pragma once

#include <future>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/rt/TaskContext.hpp"

namespace quorvel::rt {

// A child task running on its own task thread. join() waits for it and returns
// its value or rethrows its exception; a handle that was never joined joins in
// its destructor, so a child never outlives the scope that owns its handle.
template <class T>
class JoinHandle {
public:
    JoinHandle(std::thread thread, std::future<T> result, CancellationToken token)
        : thread_(std::move(thread)), result_(std::move(result)), token_(std::move(token)) {}
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&& other) noexcept {
        if (this != &other) {
            waitForThread();
            thread_ = std::move(other.thread_);
            result_ = std::move(other.result_);
            token_ = std::move(other.token_);
        }
        return *this;
    }
    ~JoinHandle() { waitForThread(); }

    T join() {
        waitForThread();
        return result_.get();
    }

    // The child's own token: cancelling it stops the child (and its children),
    // not the parent.
    const CancellationToken& token() const { return token_; }
    void cancel() const { token_.cancel(); }

private:
    void waitForThread() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    std::thread thread_;
    std::future<T> result_;
    CancellationToken token_;
};

// Starts fn as a child task of the calling task on a new task thread. The child
// inherits the caller's task-local bindings and gets a child token, so it is
// cancelled when the caller's task is.
template <class F>
auto spawn(F&& fn) -> JoinHandle<std::invoke_result_t<std::decay_t<F>&>> {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    TaskContext context = currentContext();
    context.token = context.token.child();
    CancellationToken token = context.token;
    std::packaged_task<R()> task(std::forward<F>(fn));
    std::future<R> result = task.get_future();
    std::thread thread([context = std::move(context), task = std::move(task)]() mutable {
        TaskScope scope(std::move(context));
        task();
    });
    return JoinHandle<R>(std::move(thread), std::move(result), std::move(token));
}

}  // namespace quorvel::rt
