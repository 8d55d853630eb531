#include "desktop/main/CleanupCheckCount.hpp"

#include <algorithm>

namespace quorvel {

CleanupCheckCount::CleanupCheckCount(const Shares& expected) {
    for (std::size_t i = 0; i < kStages; ++i) {
        shares_[i].expected = expected[i];
    }
}

void CleanupCheckCount::count(Stage stage, std::size_t done, std::size_t total) {
    std::lock_guard lock(mutex_);
    Share& share = shares_[static_cast<std::size_t>(stage)];
    share.begun = true;
    share.total = std::max(share.total, total);
    share.done = std::max(share.done, done);
    // More to do than expected fills the share in proportion: the total
    // shown stays the one shown first.
    const std::size_t part = share.total > share.expected && share.total > 0
                                 ? share.done * share.expected / share.total
                                 : share.done;
    share.counted = std::max(share.counted, std::min(part, share.expected));
}

void CleanupCheckCount::finish(Stage stage) {
    std::lock_guard lock(mutex_);
    shares_[static_cast<std::size_t>(stage)].finished = true;
}

CleanupCheckCount::Shown CleanupCheckCount::shown() const {
    std::lock_guard lock(mutex_);
    Shown shown;
    const Share* first = nullptr;  // the first stage still at work
    for (const Share& share : shares_) {
        shown.total += share.expected;
        if (share.over()) {
            shown.done += share.expected;
        } else {
            shown.done += share.counted;
            first = first != nullptr ? first : &share;
        }
    }
    // The plan's rows and its projects are checked side by side: once the
    // rows are planned, only Git's answers keep it.
    const Share& projects = shares_[static_cast<std::size_t>(Stage::projects)];
    const Share& planProjects = shares_[static_cast<std::size_t>(Stage::planProjects)];
    shown.askingGit =
        first != nullptr && first->begun && (first == &projects || first == &planProjects);
    return shown;
}

}  // namespace quorvel
