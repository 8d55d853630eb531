#pragma once

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/rt/CancellationToken.hpp"
#include "platform/rt/Executor.hpp"
#include "platform/rt/TaskContext.hpp"

// Main-thread coroutines. A Task starts when it is awaited (or handed to rt::start /
// rt::startChild); every awaitable here resumes its coroutine on the main executor, never inside
// the call that completes it, so a flow reads and writes main-thread state between its awaits
// without locks. Keep coroutine frames simple: free or member functions taking their parameters
// by value, no capturing coroutine lambdas; name an awaitable before awaiting it (auto loading =
// rt::offMain(...); co_await loading;), since g++ 12 destroys the temporaries of a co_await
// expression twice.
namespace quorvel::rt {

template <class T = void>
class Task;

namespace detail {

// A value or an exception, filled once.
template <class T>
class Result {
public:
    template <class U>
    void set(U&& value) {
        state_.template emplace<1>(std::forward<U>(value));
    }
    void fail(std::exception_ptr error) { state_.template emplace<2>(std::move(error)); }
    bool filled() const { return state_.index() != 0; }
    T take() {
        if (state_.index() == 2) {
            std::rethrow_exception(std::get<2>(state_));
        }
        return std::move(std::get<1>(state_));
    }

private:
    std::variant<std::monostate, T, std::exception_ptr> state_;
};

template <>
class Result<void> {
public:
    void set() { done_ = true; }
    void fail(std::exception_ptr error) {
        error_ = std::move(error);
        done_ = true;
    }
    bool filled() const { return done_; }
    void take() {
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

private:
    bool done_ = false;
    std::exception_ptr error_;
};

// Runs `call` and stores what it returns or throws.
template <class T, class F>
void fill(Result<T>& result, F& call) {
    try {
        if constexpr (std::is_void_v<T>) {
            call();
            result.set();
        } else {
            result.set(call());
        }
    } catch (...) {
        result.fail(std::current_exception());
    }
}

struct PromiseBase {
    std::coroutine_handle<> continuation = std::noop_coroutine();

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
            return self.promise().continuation;
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
};

template <class T>
struct Promise : PromiseBase {
    Result<T> result;
    Task<T> get_return_object() noexcept;
    template <class U = T>
    void return_value(U&& value) {
        result.set(std::forward<U>(value));
    }
    void unhandled_exception() noexcept { result.fail(std::current_exception()); }
};

template <>
struct Promise<void> : PromiseBase {
    Result<void> result;
    Task<void> get_return_object() noexcept;
    void return_void() noexcept { result.set(); }
    void unhandled_exception() noexcept { result.fail(std::current_exception()); }
};

// A coroutine that starts at once and frees itself when it ends.
struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

}  // namespace detail

// A lazily started coroutine with a result of type T. Move-only; the frame is
// destroyed with the Task. Awaiting it runs it to its end and gives its value
// or rethrows its exception.
template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() noexcept = default;
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            destroy();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { destroy(); }

    bool valid() const noexcept { return static_cast<bool>(handle_); }

    struct Awaiter {
        Handle handle;
        bool await_ready() const noexcept { return !handle || handle.done(); }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
            handle.promise().continuation = awaiting;
            return handle;
        }
        T await_resume() {
            if (!handle) {
                throw std::logic_error("awaited an empty task");
            }
            return handle.promise().result.take();
        }
    };
    Awaiter operator co_await() const& noexcept { return Awaiter{handle_}; }
    Awaiter operator co_await() const&& noexcept { return Awaiter{handle_}; }

private:
    friend struct detail::Promise<T>;
    explicit Task(Handle handle) noexcept : handle_(handle) {}
    void destroy() noexcept {
        if (handle_) {
            std::exchange(handle_, nullptr).destroy();
        }
    }

    Handle handle_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

void reportEscapedError(std::exception_ptr error) noexcept;

inline Detached runDetached(Task<void> task) {
    try {
        co_await task;
    } catch (...) {
        reportEscapedError(std::current_exception());
    }
}
}  // namespace detail

// Starts a task that nobody awaits; it runs now on the calling thread up to
// its first suspension and frees itself at its end. An exception that
// escapes it is logged.
inline void start(Task<void> task) {
    detail::runDetached(std::move(task));
}

namespace detail {
template <class T>
struct ChildState {
    std::mutex mutex;
    bool done = false;
    std::coroutine_handle<> waiter;
    Result<T> result;

    void finish() {
        std::coroutine_handle<> resume;
        {
            std::lock_guard lock(mutex);
            done = true;
            resume = std::exchange(waiter, nullptr);
        }
        if (resume) {
            resume.resume();
        }
    }
};

template <class T>
Detached runChild(Task<T> task, std::shared_ptr<ChildState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state->result.set();
        } else {
            state->result.set(co_await task);
        }
    } catch (...) {
        state->result.fail(std::current_exception());
    }
    state->finish();
}
}  // namespace detail

// A child task started at once; awaiting it later gives its result (once).
// A child that is never awaited still runs to its end.
template <class T = void>
class [[nodiscard]] Child {
public:
    explicit Child(std::shared_ptr<detail::ChildState<T>> state) : state_(std::move(state)) {}

    bool done() const {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }

    struct Awaiter {
        std::shared_ptr<detail::ChildState<T>> state;
        bool await_ready() const {
            std::lock_guard lock(state->mutex);
            return state->done;
        }
        bool await_suspend(std::coroutine_handle<> awaiting) {
            std::lock_guard lock(state->mutex);
            if (state->done) {
                return false;
            }
            state->waiter = awaiting;
            return true;
        }
        T await_resume() { return state->result.take(); }
    };
    Awaiter operator co_await() const { return Awaiter{state_}; }

private:
    std::shared_ptr<detail::ChildState<T>> state_;
};

template <class T>
Child<T> startChild(Task<T> task) {
    auto state = std::make_shared<detail::ChildState<T>>();
    detail::runChild<T>(std::move(task), state);
    return Child<T>(std::move(state));
}

// Gives the main executor's queue one turn: the coroutine resumes after the
// work posted before it.
struct YieldAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> self) const {
        mainExecutor().post([self] { self.resume(); });
    }
    void await_resume() const noexcept {}
};
inline YieldAwaiter yieldOnce() {
    return {};
}
// scripts/check lets `co_await rt::yieldOnce()` stand unnamed: its awaiter
// holds nothing that a second destruction could harm.
static_assert(std::is_empty_v<YieldAwaiter> && std::is_trivially_destructible_v<YieldAwaiter>);

// Runs a blocking job on a thread of its own and resumes on the main
// executor with its value (or its exception). The job gets the caller's task
// context. It has its own thread rather than a worker-queue slot because the
// services it runs (scans, clean-ups) queue leaf jobs on the worker queue and
// wait for them.
template <class F>
class OffMainAwaiter {
public:
    using R = std::invoke_result_t<F&>;
    explicit OffMainAwaiter(F job) : job_(std::move(job)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> self) {
        Executor* executor = &mainExecutor();
        std::thread([this, self, executor, context = currentContext()]() mutable {
            {
                TaskScope scope(std::move(context));
                detail::fill(result_, job_);
            }
            executor->post([self] { self.resume(); });
        }).detach();
    }
    R await_resume() { return result_.take(); }

private:
    F job_;
    detail::Result<R> result_;
};
template <class F>
OffMainAwaiter<std::decay_t<F>> offMain(F&& job) {
    return OffMainAwaiter<std::decay_t<F>>(std::forward<F>(job));
}

// Sleeps on the steady clock. With a token, the sleep ends early once the
// token is cancelled (noticed within `kCancelPoll`); the result is true when
// the whole time passed, false when cancelled.
class SleepAwaiter {
public:
    static constexpr std::chrono::milliseconds kCancelPoll{25};

    SleepAwaiter(std::chrono::steady_clock::duration duration,
                 std::optional<CancellationToken> token)
        : duration_(duration), token_(std::move(token)) {}

    bool await_ready() const {
        if (token_ && token_->isCancelled()) {
            return true;
        }
        return duration_ <= std::chrono::steady_clock::duration::zero();
    }
    void await_suspend(std::coroutine_handle<> self) {
        deadline_ = std::chrono::steady_clock::now() + duration_;
        schedule(self);
    }
    bool await_resume() const { return !(token_ && token_->isCancelled()); }

private:
    void schedule(std::coroutine_handle<> self) {
        auto rest = deadline_ - std::chrono::steady_clock::now();
        if (token_ && rest > kCancelPoll) {
            rest = kCancelPoll;
        }
        mainExecutor().postAfter(rest, [this, self] { check(self); });
    }
    void check(std::coroutine_handle<> self) {
        if ((token_ && token_->isCancelled()) || std::chrono::steady_clock::now() >= deadline_) {
            self.resume();
            return;
        }
        schedule(self);
    }

    std::chrono::steady_clock::duration duration_;
    std::optional<CancellationToken> token_;
    std::chrono::steady_clock::time_point deadline_{};
};
inline SleepAwaiter sleepFor(std::chrono::steady_clock::duration duration,
                             std::optional<CancellationToken> token = std::nullopt) {
    return SleepAwaiter(duration, std::move(token));
}

// What a continuation throws when every copy of it went without a resume.
class BrokenContinuation : public std::runtime_error {
public:
    BrokenContinuation() : std::runtime_error("a continuation was dropped without a result") {}
};

namespace detail {
template <class T>
struct ContinuationState {
    std::mutex mutex;
    bool claimed = false;
    Result<T> result;
    std::coroutine_handle<> waiter;
    Executor* executor = nullptr;

    // Only the first claim counts; it posts the resumption.
    template <class Fill>
    bool claim(Fill&& fill) {
        {
            std::lock_guard lock(mutex);
            if (claimed) {
                return false;
            }
            claimed = true;
            fill(result);
        }
        std::coroutine_handle<> self = waiter;
        executor->post([self] { self.resume(); });
        return true;
    }
};
template <class T>
struct ContinuationOwner {
    explicit ContinuationOwner(std::shared_ptr<ContinuationState<T>> shared)
        : state(std::move(shared)) {}
    ContinuationOwner(const ContinuationOwner&) = delete;
    ContinuationOwner& operator=(const ContinuationOwner&) = delete;
    std::shared_ptr<ContinuationState<T>> state;
    ~ContinuationOwner() {
        state->claim(
            [](Result<T>& result) { result.fail(std::make_exception_ptr(BrokenContinuation())); });
    }
};
}  // namespace detail

// The resume side of withContinuation: copyable, callable from any thread.
// The first resume (or fail) wins and returns true; later ones do nothing
// and return false. When the last copy goes unresumed, the awaiting
// coroutine gets BrokenContinuation instead of waiting forever.
template <class T = void>
class Continuation {
public:
    explicit Continuation(std::shared_ptr<detail::ContinuationOwner<T>> owner)
        : owner_(std::move(owner)) {}

    template <class U = T>
    requires(!std::is_void_v<U>) bool resume(U value) const {
        return owner_->state->claim(
            [&](detail::Result<T>& result) { result.set(std::move(value)); });
    }
    bool resume() const requires std::is_void_v<T> {
        return owner_->state->claim([](detail::Result<T>& result) { result.set(); });
    }
    bool fail(std::exception_ptr error) const {
        return owner_->state->claim(
            [&](detail::Result<T>& result) { result.fail(std::move(error)); });
    }

private:
    std::shared_ptr<detail::ContinuationOwner<T>> owner_;
};

template <class T, class Start>
class ContinuationAwaiter {
public:
    explicit ContinuationAwaiter(Start start) : start_(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> self) {
        state_ = std::make_shared<detail::ContinuationState<T>>();
        state_->waiter = self;
        state_->executor = &mainExecutor();
        try {
            start_(Continuation<T>(std::make_shared<detail::ContinuationOwner<T>>(state_)));
        } catch (...) {
            std::lock_guard lock(state_->mutex);
            if (state_->claimed) {
                return true;  // a resumption is posted already
            }
            state_->claimed = true;
            state_->result.fail(std::current_exception());
            return false;
        }
        return true;
    }
    T await_resume() { return state_->result.take(); }

private:
    Start start_;
    std::shared_ptr<detail::ContinuationState<T>> state_;
};

// Suspends, hands a Continuation to `start` (called at once), and resumes on
// the main executor with what the continuation is resumed with.
template <class T = void, class Start>
ContinuationAwaiter<T, std::decay_t<Start>> withContinuation(Start&& start) {
    return ContinuationAwaiter<T, std::decay_t<Start>>(std::forward<Start>(start));
}

}  // namespace quorvel::rt
