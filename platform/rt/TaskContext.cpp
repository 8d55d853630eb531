/*
 * Keeps one lazily built context per thread, so reading or swapping it needs no lock; a scope sets
 * the old context aside and restores it when destroyed.
 */
#include "platform/rt/TaskContext.hpp"

namespace quorvel::rt {

namespace {
TaskContext& threadContext() {
    thread_local TaskContext context;
    return context;
}
}  // namespace

const TaskContext& currentContext() {
    return threadContext();
}

CancellationToken currentToken() {
    return threadContext().token;
}

bool isCancelled() {
    return threadContext().token.isCancelled();
}

TaskScope::TaskScope(TaskContext context) : previous_(std::move(threadContext())) {
    threadContext() = std::move(context);
}

// Copies rather than moves, because the bindings must stay in place.
TaskScope::TaskScope(CancellationToken token) : previous_(threadContext()) {
    threadContext().token = std::move(token);
}

TaskScope::~TaskScope() {
    threadContext() = std::move(previous_);
}

}  // namespace quorvel::rt
