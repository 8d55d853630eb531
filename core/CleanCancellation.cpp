/*
 * Asks the stop test bound to the current task, or the task's own cancellation state when none is
 * bound.
 */
#include "core/CleanCancellation.hpp"

namespace quorvel {

const rt::TaskLocal<std::shared_ptr<const CleanCancellation::Predicate>>&
CleanCancellation::binding() {
    static const rt::TaskLocal<std::shared_ptr<const Predicate>> local{nullptr};
    return local;
}

bool CleanCancellation::shouldStop() {
    auto predicate = binding().get();
    // An empty std::function also falls back, since calling one would throw.
    if (predicate && *predicate) {
        return (*predicate)();
    }
    return rt::isCancelled();
}

}  // namespace quorvel
