#include "desktop/main/ScanDashboardTasks.hpp"

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "core/SettingsKeys.hpp"
#include "desktop/main/ScanDashboard.hpp"
#include "desktop/main/ShownRows.hpp"
#include "linux/automation/LinuxNetworkEstimate.hpp"
#include "linux/base/LinuxThreadTrace.hpp"
#include "linux/base/RunningProgram.hpp"
#include "linux/desktop/LinuxCleaningMode.hpp"
#include "linux/desktop/LinuxLaunchAlignment.hpp"
#include "linux/scan/LinuxScanCache.hpp"
#include "platform/Environment.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/Url.hpp"
#include "platform/rt/Executor.hpp"

namespace quorvel {

namespace scan_dashboard {

namespace {

rt::Task<void> updateCheckTask(StatePtr state) {
    auto check = state->model.services.checkForUpdate;
    if (!check) {
        co_return;
    }
    Environment environment = state->model.services.environment;
    std::string executable = state->options.executablePath;
    auto ask = blocking<std::optional<ScanDashboardServices::UpdateOffer>>(
        [check, environment, executable] { return check(environment, executable); });
    std::optional<ScanDashboardServices::UpdateOffer> offer = co_await ask;
    if (offer) {
        settle(state, state->model.updateOffered(offer->version, offer->notesURL));
    }
}

// The moment a window's frame went on (CLOCK_BOOTTIME), and the main
// thread's processor time until then.
struct Drawn {
    timespec at{};
    timespec cpu{};
};

// Suspends until the window has drawn what it shows now, or for at most
// limit milliseconds when one is given; answers the moment it went on, the
// drawing's rather than this task's turn on the main loop (the frames after
// it come first).
rt::Task<Drawn> windowDrawn(StatePtr state, std::optional<std::int32_t> limit) {
    auto afterDraw = state->hooks.afterDraw;
    auto defer = state->hooks.defer;
    auto drawn =
        rt::withContinuation<Drawn>([afterDraw, defer, limit](rt::Continuation<Drawn> resume) {
            // The first of the two resumes wins.
            auto done = [resume] {
                Drawn now{RunningProgram::bootTimeNow(), {}};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now.cpu);
                resume.resume(now);
            };
            if (!afterDraw) {
                done();
                return;
            }
            if (limit && defer) {
                defer(*limit, done);
            } else if (limit) {
                rt::mainExecutor().postAfter(std::chrono::milliseconds(*limit), done);
            }
            afterDraw(done);
        });
    co_return co_await drawn;
}

// The timing line of the saved rows, once the window has drawn them; a
// render still to come runs first.
rt::Task<void> cachedRowsShownTask(StatePtr state, std::size_t rows, bool renderPending) {
    if (renderPending) {
        co_await rt::yieldOnce();
    }
    auto drawn = windowDrawn(state, std::nullopt);
    const Drawn shown = co_await drawn;
    LinuxThreadTrace::timing("cached rows shown rows=" + std::to_string(rows),
                             RunningProgram::millisecondsSinceStart(shown.at));
    // The main thread's time on the processor until then, GTK's and ours:
    // the bench holds it to a plain program's on a frame like this one.
    LinuxThreadTrace::timing("cached rows shown main thread cpu",
                             std::int64_t{shown.cpu.tv_sec} * 1000 + shown.cpu.tv_nsec / 1000000);
}

rt::Task<void> onboardingTask(StatePtr state) {
    co_await rt::yieldOnce();
    if (state->hooks.openWindow) {
        state->hooks.openWindow("onboarding");
    }
}

}  // namespace

// The first appearance: the background services, the cached scan and the
// footer, the launch scan and the welcome window.
rt::Task<void> launchTask(StatePtr state) {
    rt::start(updateCheckTask(state));
    rt::start(footerTask(state));
    const std::string home = state->model.services.home;
    SettingsStore* store = &state->store;
    const LinuxLaunchAlignment::Services services{state->model.services.reportLaunch,
                                                  state->model.services.setSchedule,
                                                  state->model.services.setSmartTriggers};
    std::shared_ptr<LinuxCleaningMode> mode = state->model.services.cleaningMode;
    if (!mode) {
        mode = std::make_shared<LinuxCleaningMode>(*store, LinuxCleaningMode::Services{});
    }
    auto preferences =
        rt::startChild(blocking<LinuxLaunchAlignment::Aligned>([mode, home, services] {
            return LinuxLaunchAlignment::alignBackgroundServices(*mode, home, services);
        }));
    if (!store->boolean(settings::linuxHasSeenOnboarding)) {
        rt::start(onboardingTask(state));
    }

    // The cached rows come first: the launch scan takes them as its baseline.
    // They are on screen already when the window's first render had them.
    ScanDashboardModel& model = state->model;
    const bool renderPending = !state->savedLaunchApplied;
    if (renderPending) {
        auto reading = std::make_shared<std::future<ScanDashboardSavedLaunch>>(
            std::move(state->options.savedLaunch));
        auto load = blocking<ScanDashboardSavedLaunch>([home, reading] {
            if (reading->valid()) {
                ScanDashboardSavedLaunch saved = reading->get();
                if (saved.home == home) {
                    return saved;
                }
            }
            return ScanDashboardSavedLaunch::read(home);
        });
        ScanDashboardSavedLaunch loaded = co_await load;
        settle(state, state->apply(std::move(loaded)));
    }
    if (!model.state().snapshots.empty() && std::getenv("QUORVEL_SCAN_TIMING") != nullptr) {
        rt::start(cachedRowsShownTask(state, model.state().snapshots.size(), renderPending));
    }
    // The rows are drawn before the scan starts (or a second later at most):
    // its threads, and its first steps on the main loop, take nothing from the
    // frame that shows them. Rows read after the first render are drawn by
    // the render still to come.
    if (renderPending) {
        co_await rt::yieldOnce();
    }
    auto drawn = windowDrawn(state, 1000);
    co_await drawn;

    // The services' alignment changes no setting the scan reads, so the scan
    // need not wait for it.
    state->sync();
    settle(state, model.startScan());

    LinuxLaunchAlignment::Aligned aligned = co_await preferences;
    state->settingsChanged = true;
    state->sync();
    settle(state, model.launchAligned(aligned.panelNeedsNewSession,
                                      aligned.panelUpdateNeedsNewSession, aligned.message));
}

}  // namespace scan_dashboard

ScanDashboardSavedLaunch ScanDashboardSavedLaunch::read(const std::string& home) {
    ScanDashboardSavedLaunch out;
    out.home = home;
    out.cached = ScanDashboardModel::prepareCachedScan(LinuxScanCache::load(home));
    out.downloadSpeed = LinuxNetworkEstimate::sample(home);
    LinuxThreadTrace::timing("saved launch read",
                             RunningProgram::millisecondsSinceStart(RunningProgram::bootTimeNow()));
    return out;
}

std::future<ScanDashboardSavedLaunch> ScanDashboard::readSavedLaunch(std::string home) {
    return std::async(std::launch::async,
                      [home = std::move(home)] { return ScanDashboardSavedLaunch::read(home); });
}

}  // namespace quorvel
