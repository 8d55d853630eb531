/*
 * Builds small JSON reports and posts each one from a detached thread of its own. Both reporting
 * methods check the sharing setting first, then attach the device description and hand the body to
 * post(), which counts the report as running before its thread starts. The thread lowers that
 * count once the request has ended or failed, and waitForPendingReports sleeps on the same mutex
 * and condition until the count is zero.
 */
#include "linux/desktop/LinuxStatsReporter.hpp"

#include <sys/utsname.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <unicode/locid.h>

#include "core/BuildSettings.hpp"
#include "core/SettingsKeys.hpp"
#include "linux/automation/LinuxClientIdentity.hpp"
#include "linux/automation/LinuxInstallIdentity.hpp"
#include "linux/desktop/LinuxInstallIdentityAccessor.hpp"
#include "platform/Http.hpp"
#include "platform/SettingsStore.hpp"

namespace quorvel {

namespace {

// Shared with the posting threads, which may outlive every other object at
// exit: never destroyed.
struct Pending {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

Pending& pending() {
    static Pending* state = new Pending;
    return *state;
}

// Gives the kernel release, so device() sends something like "Linux 6.1.0"; if uname fails, what
// is sent is "Linux " with nothing after the space.
std::string operatingSystemVersion() {
    struct utsname names {};
    return ::uname(&names) == 0 ? names.release : "";
}

void post(const nlohmann::json& body, const LinuxStatsReporter::Endpoint& endpoint) {
    http::Request request = LinuxClientIdentity::request(endpoint.url);
    request.method = "POST";
    request.timeoutSeconds = 10;
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body.dump();
    request.maxBodyBytes = 64 * 1024;
    request.connectTo = endpoint.connectTo;
    request.caFile = endpoint.caFile;
    {
        // Counted here and not inside the thread: otherwise a wait that begins right after post()
        // returns could find zero before the thread has run.
        std::lock_guard lock(pending().mutex);
        ++pending().running;
    }
    std::thread([request = std::move(request)] {
        // An exception that left the thread function would end the whole program, and the
        // decrement below would not happen.
        try {
            http::fetch(request);
        } catch (const std::exception&) {
            // Reports are best effort.
        }
        std::lock_guard lock(pending().mutex);
        --pending().running;
        pending().idle.notify_all();
    }).detach();
}

}  // namespace

LinuxStatsReporter::Endpoint::Endpoint()
    : url(std::string("https://") + build::kServiceHost + "/api/stats.php") {}

bool LinuxStatsReporter::isSharing(const SettingsStore& store) {
    return !store.contains(settings::shareAnonymousStats) ||
           store.boolean(settings::shareAnonymousStats);
}

nlohmann::json LinuxStatsReporter::device(const std::string& installID) {
    return {
        {"installId", installID},
        {"platform", "Linux"},
        {"appVersion", LinuxClientIdentity::version()},
        {"osVersion", "Linux " + operatingSystemVersion()},
        {"model", "Linux"},
        {"arch", "x86_64"},
        {"locale", icu::Locale::getDefault().getName()},
    };
}

void LinuxStatsReporter::reportLaunch() {
    reportLaunch(SettingsStore::shared(), Endpoint());
}

void LinuxStatsReporter::reportPermanentlyDeleted(std::int64_t bytes) {
    reportPermanentlyDeleted(bytes, SettingsStore::shared(), Endpoint());
}

void LinuxStatsReporter::reportLaunch(SettingsStore& store, const Endpoint& endpoint) {
    if (!isSharing(store)) {
        return;
    }
    // The install identifier is asked for only after the sharing check, so a store that says no
    // causes no lookup.
    post({{"event", "run"}, {"device", device(LinuxInstallIdentity::installID(store))}}, endpoint);
}

void LinuxStatsReporter::reportPermanentlyDeleted(std::int64_t bytes, SettingsStore& store,
                                                  const Endpoint& endpoint) {
    if (bytes <= 0 || !isSharing(store)) {
        return;
    }
    post({{"bytes", bytes}, {"device", device(LinuxInstallIdentity::installID(store))}}, endpoint);
}

bool LinuxStatsReporter::waitForPendingReports(double seconds) {
    std::unique_lock lock(pending().mutex);
    // The condition is tested before sleeping and after each wake-up, so with nothing running this
    // returns true at once, and on a timeout it returns whether the count is zero at that moment.
    return pending().idle.wait_for(lock, std::chrono::duration<double>(seconds),
                                   [] { return pending().running == 0; });
}

}  // namespace quorvel
