#pragma once

#include <array>
#include <cstddef>
#include <mutex>

namespace quorvel {

// The one count of checks a clean-up shows from its click to its review,
// over the preparation and the recheck: the preparation's project checks and
// its measurement, then the recheck's measurement, its rows planned and its
// project checks. Each stage holds a share of the total, set when the
// clean-up starts from the rows on screen; a stage that finds more to do
// fills its share in proportion, and one whose work is done counts its whole
// share. So the count is shown from the start with the total it keeps, only
// grows and ends at that total. Thread-safe: the stages report from their
// threads.
class CleanupCheckCount {
public:
    enum class Stage { projects, measure, remeasure, planRows, planProjects };
    static constexpr std::size_t kStages = 5;
    using Shares = std::array<std::size_t, kStages>;

    // The shares the stages are expected to need, in the order of Stage.
    explicit CleanupCheckCount(const Shares& expected);

    // done of the stage's total items are done (reports from several threads
    // may come out of order).
    void count(Stage stage, std::size_t done, std::size_t total);
    // The stage's work is over, whatever it reported.
    void finish(Stage stage);

    struct Shown {
        std::size_t done = 0;
        std::size_t total = 0;
        // All the clean-up waits on is Git's answer for projects.
        bool askingGit = false;
    };
    Shown shown() const;

private:
    struct Share {
        std::size_t expected = 0;  // its size in the count
        std::size_t total = 0;     // as the stage last reported it
        std::size_t done = 0;
        std::size_t counted = 0;  // of the share, never less than before
        bool begun = false;
        bool finished = false;

        bool over() const { return finished || (begun && done >= total); }
    };

    mutable std::mutex mutex_;
    std::array<Share, kStages> shares_{};
};

}  // namespace quorvel
