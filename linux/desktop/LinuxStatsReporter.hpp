#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvel {

class SettingsStore;

// Anonymous usage reports: one when the program starts and one after each
// cleanup that deleted files permanently, each a small JSON document posted in
// the background to our service. Nothing waits for them, nothing is retried,
// and failures are silent. shareAnonymousStats stored as false stops them.
struct LinuxStatsReporter {
    // Where reports go: https://<our service host>/api/stats.php. Tests point
    // the connection at a loopback server and trust their own authority.
    struct Endpoint {
        std::string url;
        std::optional<std::string> connectTo{};
        std::optional<std::string> caFile{};
        Endpoint();
    };

    // With the shared settings store and the default endpoint.
    static void reportLaunch();
    static void reportPermanentlyDeleted(std::int64_t bytes);
    static void reportLaunch(SettingsStore& store, const Endpoint& endpoint);
    static void reportPermanentlyDeleted(std::int64_t bytes, SettingsStore& store,
                                         const Endpoint& endpoint);

    // Reports are sent unless the store holds shareAnonymousStats reading false.
    static bool isSharing(const SettingsStore& store);
    // installId, platform, appVersion, osVersion, model, arch, locale.
    static nlohmann::json device(const std::string& installID);

    // Blocks until every report started so far has ended, or the seconds have
    // passed; true when none is left.
    static bool waitForPendingReports(double seconds);
};

}  // namespace quorvel
