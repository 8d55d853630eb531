#pragma once

#include <chrono>
#include <functional>

namespace quorvel::rt {

// Where main-thread work goes. The desktop program installs its GTK drain, the
// scanner and the tests a MainRunLoop. Both calls are safe from any thread;
// closures run later on the executor's thread, never inside the call.
class Executor {
public:
    virtual ~Executor() = default;
    // Runs `work` after the closures posted before it, in posting order.
    virtual void post(std::function<void()> work) = 0;
    // Runs `work` once, no sooner than `delay` from now.
    virtual void postAfter(std::chrono::steady_clock::duration delay,
                           std::function<void()> work) = 0;
};

// The process's main executor, set once at start-up (null clears it). The
// coroutine awaitables resume on it; using them with none set is a fault.
void setMainExecutor(Executor* executor);
Executor& mainExecutor();
bool hasMainExecutor();

}  // namespace quorvel::rt
