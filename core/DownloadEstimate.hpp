#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/DownloadSpeedSample.hpp"

namespace quorvel {

// How long downloading an artifact's contents again may take: between 15 %
// and 60 % of its installed bytes at the measured (or a fallback) speed.
struct DownloadEstimate {
    static constexpr double kFallbackBytesPerSecond = 2'500'000;
    static constexpr double kLowerShare = 0.15;
    static constexpr double kUpperShare = 0.6;

    double lowerSeconds = 0;
    double upperSeconds = 0;
    bool usesFallbackSpeed = false;  // no usable sample was given

    // Nothing for installedBytes <= 0. The sample's age is not considered.
    static std::optional<DownloadEstimate> make(std::int64_t installedBytes,
                                                const std::optional<DownloadSpeedSample>& sample);

    // "under 1 min", "about 3 min", "2–5 min", "about 2 hr", "2–7 hr".
    std::string durationText() const;

    friend bool operator==(const DownloadEstimate&, const DownloadEstimate&) = default;
};

}  // namespace quorvel
