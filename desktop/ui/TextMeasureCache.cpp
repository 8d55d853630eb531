/*
 * Hashes the keys of text measurements, holds the one cache shared by the process, and supplies
 * the two steps for measuring text with a line limit.
 */
#include "desktop/ui/TextMeasureCache.hpp"

#include <algorithm>
#include <functional>

namespace quorvel::ui {

namespace {

// Each value is stirred into the seed so far, so the order of the calls counts.
void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t TextMeasureKeyHash::operator()(const TextMeasureKey& key) const noexcept {
    std::size_t seed = std::hash<std::string>()(key.text);
    // An absent size mixes in a fixed number. A real size that hashes alike costs only a
    // collision, since key equality tells them apart.
    mix(seed, key.proposedWidth ? std::hash<std::int64_t>()(*key.proposedWidth) : 0x51);
    mix(seed, key.proposedHeight ? std::hash<std::int64_t>()(*key.proposedHeight) : 0x52);
    mix(seed, std::hash<std::string>()(key.ellipsize));
    mix(seed, std::hash<double>()(key.pointSize));
    mix(seed, static_cast<std::size_t>(key.weight));
    mix(seed, std::hash<std::int64_t>()(key.lineLimit));
    mix(seed, key.reservesLineLimit ? 1 : 0);
    return seed;
}

BoundedCache<TextMeasureKey, PixelSize, TextMeasureKeyHash>& TextMeasureCache::shared() {
    // Built on first use; C++ guarantees one initialisation even when threads race.
    static BoundedCache<TextMeasureKey, PixelSize, TextMeasureKeyHash> cache(limit);
    return cache;
}

// Three lines give "a\na\na"; zero or fewer give an empty string.
std::string lineLimitProbe(std::int64_t lines) {
    std::string probe;
    for (std::int64_t i = 0; i < lines; ++i) {
        if (i > 0) {
            probe += '\n';
        }
        probe += 'a';
    }
    return probe;
}

std::int64_t heightWithLineLimit(std::int64_t textHeight, std::int64_t probeHeight,
                                 bool reservesLineLimit) {
    // With a probe of 40, a text of 20 gets 20, or 40 if room is reserved; a text of 60 gets 40
    // either way.
    return reservesLineLimit ? probeHeight : std::min(textHeight, probeHeight);
}

}  // namespace quorvel::ui
