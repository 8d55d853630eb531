/*
 * Keeps cancellation as a chain of shared flags: cancelling sets one flag, and asking walks up
 * through the parents.
 */
#include "platform/rt/CancellationToken.hpp"

namespace quorvel::rt {

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

CancellationToken CancellationToken::child() const {
    auto state = std::make_shared<State>();
    // The link keeps the ancestors' flags alive after their tokens are gone; being const, it
    // cannot be used to set them.
    state->parent = state_;
    return CancellationToken(std::move(state));
}

void CancellationToken::cancel() const {
    state_->cancelled.store(true, std::memory_order_release);
}

bool CancellationToken::isCancelled() const {
    for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
        if (s->cancelled.load(std::memory_order_acquire)) {
            return true;
        }
    }
    return false;
}

}  // namespace quorvel::rt
