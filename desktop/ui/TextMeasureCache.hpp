#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "desktop/ui/Node.hpp"

namespace quorvel::ui {

// A measured size in pixels.
struct PixelSize {
    std::int64_t width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The identity of one text measurement. The font's monospace design and
// italic flag are not part of it: measurements differing only there share
// an entry.
struct TextMeasureKey {
    std::string text;
    std::optional<std::int64_t> proposedWidth;   // nothing: unconstrained
    std::optional<std::int64_t> proposedHeight;  // nothing: unconstrained
    std::string ellipsize;                       // "none", "start", "middle" or "end"
    double pointSize = 0;
    Weight weight = Weight::regular;
    std::int64_t lineLimit = 0;  // 0: no limit
    bool reservesLineLimit = false;
    bool operator==(const TextMeasureKey&) const = default;
};

struct TextMeasureKeyHash {
    std::size_t operator()(const TextMeasureKey& key) const noexcept;
};

// A lookup table that never grows past its limit by emptying itself: before
// every insert (also one that only replaces a value), a table holding more
// than `limit` entries is cleared. So it holds at most limit + 1 entries and
// needs no recency bookkeeping. Safe from any thread.
template <class Key, class Value, class Hash = std::hash<Key>>
class BoundedCache {
public:
    explicit BoundedCache(std::size_t limit) : limit_(limit) {}

    std::optional<Value> get(const Key& key) const {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(key);
        if (found == entries_.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    void set(const Key& key, Value value) {
        std::lock_guard lock(mutex_);
        if (entries_.size() > limit_) {
            entries_.clear();
        }
        entries_.insert_or_assign(key, std::move(value));
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    std::size_t limit_;
    mutable std::mutex mutex_;
    std::unordered_map<Key, Value, Hash> entries_;
};

// The process-wide memo of text sizes, up to 4,096 entries (plus the one that
// reaches the limit).
class TextMeasureCache {
public:
    static constexpr std::size_t limit = 4096;
    static BoundedCache<TextMeasureKey, PixelSize, TextMeasureKeyHash>& shared();
};

// The text a line limit is measured with: `lines` lines of "a".
std::string lineLimitProbe(std::int64_t lines);
// The height a line-limited text gets: the probe's when the limit reserves
// its room, else the smaller of the two.
std::int64_t heightWithLineLimit(std::int64_t textHeight, std::int64_t probeHeight,
                                 bool reservesLineLimit);

}  // namespace quorvel::ui
