#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/Dates.hpp"

namespace quorvel {

// A measured download speed and when it was measured. JSON form (the content
// of network-speed.json): {"bytesPerSecond": number, "measuredAt": seconds
// since 2001-01-01 UTC}; both keys required, order free.
struct DownloadSpeedSample {
    static constexpr double kMinimumBytesPerSecond = 1;
    static constexpr double kMaximumBytesPerSecond = 1e12;

    double bytesPerSecond = 0;
    Date measuredAt;

    // A usable sample from a transfer, or nothing: bytes must be above 0, the
    // duration finite and at least 0.01 s, the speed finite within 1...10^12.
    static std::optional<DownloadSpeedSample> make(std::int64_t bytes, double durationSeconds,
                                                   Date measuredAt);

    // A sample read from a file may not be; estimates ignore it then.
    bool isUsable() const;

    nlohmann::json toJson() const;
    std::string encode() const;
    // Throws json::DecodeError naming the offending key.
    static DownloadSpeedSample fromJson(const nlohmann::json& document);
    static DownloadSpeedSample decode(std::string_view text);

    friend bool operator==(const DownloadSpeedSample&, const DownloadSpeedSample&) = default;
};

}  // namespace quorvel
