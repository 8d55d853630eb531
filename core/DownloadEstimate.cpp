/*
 * Turns an installed size into a range of download times and that range into short display text.
 * make() divides a lower and an upper share of the size by the sampled speed, or by the fallback
 * when no usable sample exists; durationText() rounds the resulting seconds up to minutes or
 * hours.
 */
#include "core/DownloadEstimate.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel {

std::optional<DownloadEstimate> DownloadEstimate::make(
    std::int64_t installedBytes, const std::optional<DownloadSpeedSample>& sample) {
    if (installedBytes <= 0) {
        return std::nullopt;
    }
    DownloadEstimate estimate;
    double speed = kFallbackBytesPerSecond;
    estimate.usesFallbackSpeed = true;
    if (sample && sample->isUsable()) {
        speed = sample->bytesPerSecond;
        estimate.usesFallbackSpeed = false;
    }
    estimate.lowerSeconds = double(installedBytes) * kLowerShare / speed;
    estimate.upperSeconds = double(installedBytes) * kUpperShare / speed;
    return estimate;
}

std::string DownloadEstimate::durationText() const {
    static constexpr const char* kDash = "\u2013";
    if (upperSeconds < 60) {
        return "under 1 min";
    }
    auto ceilInt = [](double x) { return static_cast<std::int64_t>(std::ceil(x)); };
    std::int64_t lo = std::max<std::int64_t>(1, ceilInt(lowerSeconds / 60));
    std::int64_t top = ceilInt(upperSeconds / 60);
    std::int64_t hi = std::max(lo, top);
    // Both ends round up separately: 61 s and 150 s give 2 and 3 min, while 61 s and 119 s both
    // give 2 and collapse to "about 2 min".
    if (hi < 120) {
        if (lo >= top) {
            return "about " + std::to_string(hi) + " min";
        }
        return std::to_string(lo) + kDash + std::to_string(hi) + " min";
    }
    // Hours derive from the rounded minutes: 100 and 130 min become 2 and 3 hr.
    std::int64_t loH = std::max<std::int64_t>(1, ceilInt(double(lo) / 60));
    std::int64_t topH = ceilInt(double(hi) / 60);
    if (loH >= topH) {
        return "about " + std::to_string(std::max(loH, topH)) + " hr";
    }
    return std::to_string(loH) + kDash + std::to_string(topH) + " hr";
}

}  // namespace quorvel
