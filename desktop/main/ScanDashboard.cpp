#include "desktop/main/ScanDashboard.hpp"

#include <chrono>
#include <exception>
#include <future>
#include <utility>

#include "core/SettingsKeys.hpp"
#include "desktop/main/AppDataLeftovers.hpp"
#include "desktop/main/CleanupSheets.hpp"
#include "desktop/main/ProjectInfoSheet.hpp"
#include "desktop/main/ScanDashboardActions.hpp"
#include "desktop/main/ScanDashboardPage.hpp"
#include "desktop/main/ScanDashboardTasks.hpp"
#include "platform/rt/Task.hpp"

namespace quorvel {

using namespace scan_dashboard;

ScanDashboard::ScanDashboard(rt::Executor& mainExecutor, SettingsStore& store,
                             ScanDashboardServices services, Hooks hooks, Options options)
    : store_(store), host_(mainExecutor, [this] { return body(); }) {
    state_ = std::make_shared<State>(store, std::move(services), std::move(hooks),
                                     std::move(options), host_.link());
    // A saved launch read in time shows in the first render.
    if (auto& reading = state_->options.savedLaunch;
        reading.valid() && reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        try {
            SavedLaunch saved = reading.get();
            if (saved.home == state_->model.services.home) {
                state_->apply(std::move(saved));
            }
        } catch (const std::exception&) {
            // The launch reads it again and meets the fault there.
        }
    }
    std::weak_ptr<State> weak = state_;
    // What the model writes by itself goes where the window reads from.
    state_->model.services.settings = &store;
    ScanDashboardModel::Hooks& live = state_->model.hooks;
    live.scheduleDisclosureNames = [weak] {
        if (auto state = weak.lock(); state && state->hooks.scheduleDisclosureNames) {
            state->hooks.scheduleDisclosureNames();
        }
    };
    live.runScan = [weak](ScanDashboardScanRun run) {
        if (auto state = weak.lock()) {
            rt::start(scanTask(state, std::move(run)));
        }
    };
    live.runEstimate = [weak](ScanDashboardEstimateRequest request) {
        if (auto state = weak.lock()) {
            rt::start(estimateTask(state, std::move(request)));
        }
    };
    live.changed = [weak] {
        if (auto state = weak.lock()) {
            state->changed();
        }
    };
    live.saveScanCache = [](std::vector<FileScanSnapshot> rows, Date savedAt, std::string home) {
        rt::start(saveCacheTask(std::move(rows), savedAt, std::move(home)));
    };
    live.reloadFooter = [weak] {
        if (auto state = weak.lock()) {
            rt::start(footerTask(state));
        }
    };
    live.notifySafeStorage = [weak](ScanDashboardStorageNotification notification) {
        if (auto state = weak.lock(); state && state->model.services.notify) {
            rt::start(notifyTask(std::move(notification), state->model.services));
        }
    };

    for (const ScanDashboardModel::MirroredSetting& setting :
         ScanDashboardModel::mirroredSettings()) {
        subscriptions_.push_back(
            store.observe(std::string(setting.key), [weak, link = host_.link()] {
                if (auto state = weak.lock()) {
                    state->settingsChanged = true;
                }
                link->markDirty();
            }));
    }
}

ScanDashboard::~ScanDashboard() {
    subscriptions_.clear();
}

ScanDashboardModel& ScanDashboard::model() {
    return state_->model;
}

const ScanDashboardModel& ScanDashboard::model() const {
    return state_->model;
}

void ScanDashboard::changed() {
    state_->changed();
}

void ScanDashboard::startScan() {
    state_->sync();
    state_->model.startScan();
    state_->changed();
}

void ScanDashboard::reloadFooter() {
    rt::start(footerTask(state_));
}

void ScanDashboard::restored(const std::vector<std::string>& paths) {
    state_->model.restored(paths);
    state_->changed();
}

void ScanDashboard::stopCleaning() {
    if (cleanup_) {
        cleanup_->stopAfterCurrentItem();
    }
}

bool ScanDashboard::launched() const {
    return state_->model.launched;
}

ui::Node ScanDashboard::body() {
    using namespace ui;
    state_->sync();
    ScanDashboardModel& model = state_->model;
    ScanDashboardActions actions = ScanDashboardActions::onModel(model, [this] { changed(); });
    actions.startScan = [this] { startScan(); };
    actions.openWindow = state_->hooks.openWindow;
    // Settings opens on its Updates page when it finds the key true.
    actions.showUpdates = [this] {
        store_.setBoolean(settings::linuxShowUpdatesTab, true);
        runAction(state_->hooks.openWindow, std::string("settings"));
    };
    if (!cleanup_) {
        cleanup_.emplace(std::shared_ptr<ScanDashboardModel>(state_, &state_->model));
    }
    CleanupSheets::connect(actions, *cleanup_);
    std::weak_ptr<State> weak = state_;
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
                        if (!state->model.hasStarted) {
                            state->model.hasStarted = true;
                            rt::start(launchTask(state));
                        }
                    })
                    .task([weak](rt::CancellationToken token) -> rt::Task<void> {
                        rt::start(historyWatch(weak, token));
                        return rescanLoop(weak, std::move(token));
                    });
    CleanupSheets::attach(page, *cleanup_, [weak] {
        if (auto state = weak.lock(); state && state->hooks.openWindow) {
            state->hooks.openWindow("history");
        }
    });
    ProjectInfoSheet::attach(page, model, actions, [this] { changed(); });
    return page;
}

}  // namespace quorvel
