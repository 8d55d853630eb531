#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/rt/TaskContext.hpp"

namespace quorvel {

// The task-local stop test that size measurement consults. By default it is
// the cancellation state of the current task (rt::isCancelled()); a caller may
// bind another predicate for the duration of an operation, and the operation's
// child tasks and worker jobs see it too.
struct CleanCancellation {
    using Predicate = std::function<bool()>;

    static bool shouldStop();

    template <class F>
    static decltype(auto) withStopPredicate(Predicate predicate, F&& fn) {
        return binding().withValue(std::make_shared<const Predicate>(std::move(predicate)),
                                   std::forward<F>(fn));
    }

private:
    static const rt::TaskLocal<std::shared_ptr<const Predicate>>& binding();
};

}  // namespace quorvel
