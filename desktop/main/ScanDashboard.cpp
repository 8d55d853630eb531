/*
 * Joins the dashboard's shared state to its window: it builds the page, wires the controls to the
 * model and the cleanup flow, and follows the settings the model mirrors. A change runs through a
 * model transition, whose effects settle carries out before a render is asked for. Callbacks that
 * may outlast the window, such as observers and page tasks, hold the state weakly and do nothing
 * once it is gone. The first appearance begins the launch sequence, and the page's task runs the
 * rescan loop.
 */
#include "desktop/main/ScanDashboard.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <utility>

#include "core/SettingsKeys.hpp"
#include "desktop/main/AppDataLeftovers.hpp"
#include "desktop/main/CleanupSheets.hpp"
#include "desktop/main/ProjectInfoSheet.hpp"
#include "desktop/main/ScanDashboardActions.hpp"
#include "desktop/main/ScanDashboardPage.hpp"
#include "desktop/main/ScanDashboardTasks.hpp"
#include "desktop/ui/Binding.hpp"
#include "platform/rt/CancellationToken.hpp"
#include "platform/rt/Task.hpp"

namespace quorvel {

using namespace scan_dashboard;

// The host's callback calls body(), which needs state_ and cleanup_. Both are set further down, so
// the host must not render before the constructor is through.
ScanDashboard::ScanDashboard(rt::Executor& mainExecutor, SettingsStore& store,
                             ScanDashboardServices services, ScanDashboardHooks hooks,
                             ScanDashboardOptions options)
    : store_(store), host_(mainExecutor, [this] { return body(); }) {
    // What the model writes by itself goes where the window reads from.
    services.settings = &store;
    state_ = std::make_shared<ScanDashboardState>(store, std::move(services), std::move(hooks),
                                                  std::move(options), host_.link());
    // Brings the mirrored settings into the model before a saved launch is applied or anything is
    // rendered.
    state_->sync();
    // A saved launch read in time shows in the first render.
    if (auto& reading = state_->options.savedLaunch;
        reading.valid() && reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        // The zero wait above only polls, so a read still going on does not hold up the window.
        // get() rethrows what the reading thread threw, hence the catch.
        try {
            ScanDashboardSavedLaunch saved = reading.get();
            // Rows read for a home other than the model's are dropped.
            if (saved.home == state_->model.services.home) {
                runEffects(state_, state_->apply(std::move(saved)));
            }
        } catch (const std::exception&) {
            // The launch reads it again and meets the fault there.
        }
    }
    std::weak_ptr<ScanDashboardState> weak = state_;
    state_->cleanupServices = CleanupServices::live();
    cleanup_.emplace(cleanupOf(state_));

    for (const ScanDashboardModel::MirroredSetting& setting :
         ScanDashboardModel::mirroredSettings()) {
        // Read on the main thread, before the render it asks for: body()
        // only reads.
        subscriptions_.push_back(store.observe(setting.key, [weak, executor = &mainExecutor] {
            // The flag is set within the notification itself, while the sync waits for its turn on
            // the main executor.
            if (auto state = weak.lock()) {
                state->settingsChanged = true;
            }
            executor->post([weak] {
                if (auto state = weak.lock()) {
                    // Syncing comes before the render request, so that render shows the new value.
                    state->sync();
                    state->changed();
                }
            });
        }));
    }
}

ScanDashboard::~ScanDashboard() {
    // Ends the observers while the rest of the window still exists. A post already queued may run
    // later, but it holds the state only weakly.
    subscriptions_.clear();
}

ScanDashboardModel& ScanDashboard::model() {
    return state_->model;
}

const ScanDashboardModel& ScanDashboard::model() const {
    return state_->model;
}

void ScanDashboard::startScan() {
    // Picks up the current settings first, so the scan does not start on older ones.
    state_->sync();
    settle(state_, state_->model.startScan());
}

void ScanDashboard::reloadFooter() {
    rt::start(footerTask(state_));
}

void ScanDashboard::restored(const std::vector<std::string>& paths) {
    settle(state_, state_->model.restored(paths));
}

void ScanDashboard::stopCleaning() {
    if (cleanup_) {
        cleanup_->stopAfterCurrentItem();
    }
}

bool ScanDashboard::launched() const {
    return state_->model.state().scan.launched;
}

ui::Node ScanDashboard::body() {
    using namespace ui;
    ScanDashboardModel& model = state_->model;
    std::weak_ptr<ScanDashboardState> weak = state_;
    // Runs the work of a transition and asks for a render.
    auto settling = [weak](ScanDashboardEffects effects) {
        if (auto state = weak.lock()) {
            settle(state, std::move(effects));
        }
    };
    ScanDashboardActions actions = ScanDashboardActions::onModel(model, settling);
    // Replaces the action onModel has just set, which starts the model's scan without the sync
    // that startScan() does first.
    actions.startScan = [this] { startScan(); };
    actions.openWindow = state_->hooks.openWindow;
    // Settings opens on its Updates page when it finds the key true.
    actions.showUpdates = [this] {
        // The key is written before the window opens; the other way round, Settings could open
        // without finding it.
        store_.setBoolean(settings::linuxShowUpdatesTab, true);
        runAction(state_->hooks.openWindow, std::string("settings"));
    };
    // The actions have to be complete from here on: ProjectInfoSheet::attach copies them into its
    // callbacks, where a later change would not arrive.
    CleanupSheets::connect(actions, *cleanup_);
    Node page = ScanDashboardPage::page(model, actions)
                    .onAppear([this, weak] {
                        auto state = weak.lock();
                        if (!state) {
                            return;
                        }
                        // A request written while no main window watched the key is
                        // served now: its change has passed and will not come again.
                        state->sync();
                        AppDataLeftovers::consumeAppDataRequest(*cleanup_);
                        // An empty result means there is no launch work to run, so nothing is
                        // settled.
                        if (std::optional<ScanDashboardEffects> launch = state->model.appeared()) {
                            settle(state, std::move(*launch));
                        }
                    })
                    .task([weak](rt::CancellationToken token) -> rt::Task<void> {
                        // The history watch runs on its own beside the rescan loop, whose task is
                        // the one returned to the page. Both get the same token, so one
                        // cancellation reaches both.
                        rt::start(historyWatch(weak, token));
                        return rescanLoop(weak, std::move(token));
                    });
    CleanupSheets::attach(page, *cleanup_, [weak] {
        if (auto state = weak.lock(); state && state->hooks.openWindow) {
            state->hooks.openWindow("history");
        }
    });
    ProjectInfoSheet::attach(page, model, actions, settling);
    return page;
}

}  // namespace quorvel
