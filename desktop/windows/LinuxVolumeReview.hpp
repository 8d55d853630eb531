#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "desktop/ui/Field.hpp"
#include "desktop/ui/Host.hpp"
#include "desktop/ui/View.hpp"
#include "linux/commands/LinuxVolumeCleanup.hpp"
#include "platform/rt/Task.hpp"

namespace quorvel {

// The "volumes" window: reviews the unused local volumes of one container
// engine and removes the selected ones for good, after the typed
// confirmation, recording the results in the cleaning history. The engine
// work runs off the main thread; all state belongs to the main thread. An
// engine may hold thousands of volumes: the list makes the rows in sight.
class LinuxVolumeReview : public ui::View {
public:
    // On the process's main executor.
    LinuxVolumeReview();
    ~LinuxVolumeReview() override;
    LinuxVolumeReview(const LinuxVolumeReview&) = delete;
    LinuxVolumeReview& operator=(const LinuxVolumeReview&) = delete;

    // The smallest window, in points, that shows every text whole.
    static constexpr double kMinimumWidth = 560;
    static constexpr double kMinimumHeight = 520;

    ui::Host& host() { return host_; }
    ui::Node body() override;

private:
    // Shared with running tasks, which finish (and record a removal) even
    // after the window went.
    struct State {
        explicit State(ui::Host& host);
        ui::Field<std::string> engine;
        // Shared by the renders that show them; replaced, never changed.
        ui::Field<std::shared_ptr<const std::vector<LinuxVolumeCleanup::Volume>>> volumes;
        ui::Field<std::shared_ptr<const std::set<std::string>>> selected;
        ui::Field<std::string> confirmation;
        ui::Field<bool> busy;
        ui::Field<std::string> message;
        // Why the last scan could not list the volumes; shown in the list's
        // place. Empty after a scan that listed them.
        ui::Field<std::string> listError;
    };

    static void scan(const std::shared_ptr<State>& state);
    static void remove(const std::shared_ptr<State>& state);
    static rt::Task<void> scanning(std::shared_ptr<State> state, LinuxVolumeCleanup::Engine engine);
    // Lists the engine's volumes into the state; the status text is kept.
    static rt::Task<void> listing(std::shared_ptr<State> state, LinuxVolumeCleanup::Engine engine);
    static rt::Task<void> removing(std::shared_ptr<State> state,
                                   std::vector<LinuxVolumeCleanup::Volume> chosen);
    // A row reads its volume, whether it is chosen and whether the window
    // is busy, nothing else.
    static ui::Node row(const std::shared_ptr<State>& state,
                        const LinuxVolumeCleanup::Volume& volume, bool chosen, bool busy);

    ui::Host host_;
    std::shared_ptr<State> state_;
};

}  // namespace quorvel
