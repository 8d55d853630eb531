/*
 * Builds speed samples from finished transfers and carries them to and from JSON text. make()
 * refuses a speed outside the limits, while fromJson() takes the stored number as it is, so a
 * decoded sample needs isUsable() before its speed is relied on. encode() and decode() only add
 * the text step around toJson() and fromJson().
 */
#include "core/DownloadSpeedSample.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/Json.hpp"

namespace quorvel {

std::optional<DownloadSpeedSample> DownloadSpeedSample::make(std::int64_t bytes,
                                                             double durationSeconds,
                                                             Date measuredAt) {
    // The finiteness test is needed for NaN, which would pass the comparison with 0.01.
    if (bytes <= 0 || !std::isfinite(durationSeconds) || durationSeconds < 0.01) {
        return std::nullopt;
    }
    // For example, 2,097,152 bytes in 0.5 s give 4,194,304 bytes per second.
    double speed = double(bytes) / durationSeconds;
    if (!(speed <= kMaximumBytesPerSecond && speed >= kMinimumBytesPerSecond) ||
        !std::isfinite(speed)) {
        return std::nullopt;
    }
    return DownloadSpeedSample{speed, measuredAt};
}

bool DownloadSpeedSample::isUsable() const {
    return std::isfinite(bytesPerSecond) && bytesPerSecond >= kMinimumBytesPerSecond &&
           bytesPerSecond <= kMaximumBytesPerSecond;
}

nlohmann::json DownloadSpeedSample::toJson() const {
    return nlohmann::json{{"bytesPerSecond", bytesPerSecond},
                          {"measuredAt", measuredAt.sinceReferenceDate}};
}

std::string DownloadSpeedSample::encode() const {
    return toJson().dump();
}

DownloadSpeedSample DownloadSpeedSample::fromJson(const nlohmann::json& document) {
    json::Value value(document);
    return DownloadSpeedSample{value.number("bytesPerSecond"), Date{value.number("measuredAt")}};
}

DownloadSpeedSample DownloadSpeedSample::decode(std::string_view text) {
    return fromJson(json::parse(text));
}

}  // namespace quorvel
