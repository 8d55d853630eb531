#pragma once

#include <atomic>
#include <memory>

namespace quorvel::rt {

// A cheap shared handle on a cancellation flag. Copies share the flag. A child
// token reports cancelled when it or any of its ancestors was cancelled;
// cancelling a child never affects its parent.
class CancellationToken {
public:
    CancellationToken();

    CancellationToken child() const;
    void cancel() const;
    bool isCancelled() const;

    friend bool operator==(const CancellationToken& a, const CancellationToken& b) {
        return a.state_ == b.state_;
    }

private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::shared_ptr<const State> parent;
    };
    explicit CancellationToken(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace quorvel::rt
