#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/ui/Field.hpp"
#include "desktop/ui/Host.hpp"
#include "desktop/ui/Setting.hpp"
#include "desktop/ui/View.hpp"
#include "linux/desktop/LinuxCleaningMode.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/rt/Executor.hpp"
#include "platform/rt/Task.hpp"

namespace quorvel {

// The first-run guide: what the program does, the risk levels, and the one
// choice of how filesystem cleanups remove files. Finishing it records that it
// was seen.
class LinuxOnboarding : public ui::View {
public:
    static constexpr int pageCount = 2;
    static constexpr int welcomeSlide = 0;
    static constexpr int riskSlide = 1;
    static constexpr ui::Colour darkCard{0.13, 0.14, 0.15, 1.0};

    // What the window asks of the window table and the widget adapter.
    struct Hooks {
        std::function<void()> dismiss;         // closes this window
        std::function<void()> hideDecoration;  // each time the content is shown
        std::function<void()> resetScroll;     // after every page change
    };

    // What choosing a cleaning mode left behind: the mode the settings now
    // hold and the failure lines to show ("" when both files were written).
    struct CleaningModeOutcome {
        CleanupMode mode = CleanupMode::trash;
        std::string error;
    };

    // The panel file first, then the setting (Trash when the panel could not
    // record the choice, so the two never disagree on a permanent mode), then
    // the automation.json mirror, which project auto clean reads
    // (LinuxCleaningMode::choose). Blocking; any thread.
    static CleaningModeOutcome saveCleaningMode(CleanupMode chosen, LinuxCleaningMode& mode);

    // store outlives the window and its writes (the shared store does): a
    // write the user started finishes after the window closed. The
    // program's cleaning mode is over the same store.
    LinuxOnboarding(rt::Executor& mainExecutor, SettingsStore& store,
                    std::shared_ptr<LinuxCleaningMode> cleaningMode, Hooks hooks);
    ~LinuxOnboarding() override = default;
    LinuxOnboarding(const LinuxOnboarding&) = delete;
    LinuxOnboarding& operator=(const LinuxOnboarding&) = delete;

    ui::Host& host() { return host_; }
    ui::Node body() override;

    int page() const { return page_.get(); }
    const std::string& preferenceError() const { return preferenceError_.get(); }
    // A cleaning-mode choice is still being written.
    bool savingCleaningMode() const { return writing_; }

    static ui::Node hero(const std::string& glyph, const std::string& title,
                         const std::string& subtitle);
    static ui::Node featureRow(const std::string& glyph, const std::string& title,
                               const std::string& subtitle);
    static ui::Node riskCard(const std::string& glyph, const std::string& title,
                             const std::string& subtitle, const ui::Colour& tint);

private:
    ui::Node welcomePage() const;
    ui::Node riskPage();
    ui::Node cleaningModeCard();
    void turnTo(int page);
    void finish();
    void setCleaningMode(CleanupMode chosen);
    rt::Task<void> writeCleaningModes(std::weak_ptr<int> alive);

    SettingsStore& store_;
    std::shared_ptr<LinuxCleaningMode> cleaningMode_;
    Hooks hooks_;
    ui::Host host_;
    ui::Setting<bool> hasSeenOnboarding_;
    ui::Setting<bool> moveToTrash_;
    ui::Field<int> page_;
    ui::Field<std::string> preferenceError_;

    // Choices are written one after another, the newest last, so a quick
    // second press cannot be overtaken by the first one's write.
    bool writing_ = false;
    std::optional<CleanupMode> queuedChoice_;
    // A write resumes after the window may have gone; it checks this first.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quorvel
