#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "linux/base/LinuxProcessStat.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

// The process table through a run of many looks. Each look lists the table
// and reads only the processes not seen before, so a process that exists at a
// look is seen by it, at the cost of one listing rather than one reading of
// every process. What a known process may have changed without a new id (its
// program, its folder) is brought up to date at each look by the caller's
// again, for the processes where it matters; everything is read anew at the
// next whole reading, at most wholeEvery after the last. One run's: not
// thread-safe.
template <class Entry>
class LinuxNewProcesses {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    // What the process of this id, in this /proc folder, is; nullopt reads it
    // again at the next look (it may have been starting or ending).
    using Read = std::function<std::optional<Entry>(std::int64_t id, const std::string& folder)>;

    // now tells the time (empty: the steady clock); procRoot is laid out as
    // /proc is.
    LinuxNewProcesses(Clock::duration wholeEvery, Read read, Now now = {},
                      std::string procRoot = "/proc")
        : wholeEvery_(wholeEvery),
          read_(std::move(read)),
          now_(std::move(now)),
          procRoot_(std::move(procRoot)) {
        if (!now_) {
            now_ = [] { return Clock::now(); };
        }
    }

    // Calls each with every listed process's entry, in listing order; false
    // when the table cannot be listed.
    template <class Each>
    bool current(Each&& each) {
        return current(std::forward<Each>(each), nullptr);
    }

    // The same, bringing each known process's entry up to date first with
    // again(Entry&, id, folder, youngFrom), unless this look reads it anew. A
    // process started at or after youngFrom (ticks since boot, as
    // LinuxProcessStat counts them) started within wholeEvery of the look: a
    // shell's child may not have run its program yet. youngFrom is 0 when the
    // table cannot tell the time, so that every process counts as young.
    // again returns false when the process could not be read: it is read anew
    // at the next look.
    template <class Each, class Again>
    bool current(Each&& each, Again&& again) {
        constexpr bool brought = !std::is_null_pointer_v<std::decay_t<Again>>;
        auto names = paths::listFolder(procRoot_);
        if (!names) {
            return false;
        }
        const Clock::time_point now = now_();
        if (!wholeAt_ || now - *wholeAt_ > wholeEvery_) {
            seen_.clear();
            wholeAt_ = now;
        }
        const std::uint64_t look = ++looks_;
        unsigned long long youngFrom = 0;
        if constexpr (brought) {
            youngFrom = seen_.empty() ? 0 : this->youngFrom();
        }
        for (const auto& name : *names) {
            const auto id = processID(name);
            if (!id) {
                continue;
            }
            auto known = seen_.find(*id);
            if (known == seen_.end()) {
                auto entry = read_(*id, paths::join(procRoot_, name));
                if (!entry) {
                    continue;
                }
                known = seen_.emplace(*id, Seen{std::move(*entry)}).first;
            } else if constexpr (brought) {
                if (!again(known->second.entry, *id, paths::join(procRoot_, name), youngFrom)) {
                    seen_.erase(known);
                    continue;
                }
            }
            known->second.look = look;
            each(std::as_const(known->second.entry));
        }
        // A process gone from the table: its id, taken again, is a new process.
        std::erase_if(seen_, [look](const auto& kept) { return kept.second.look != look; });
        return true;
    }

private:
    struct Seen {
        Entry entry;
        std::uint64_t look = 0;  // the last look that listed it
    };

    unsigned long long youngFrom() const {
        const auto now = LinuxProcessStat::ticksSinceBoot(procRoot_);
        const auto interval = static_cast<unsigned long long>(
            std::chrono::ceil<std::chrono::milliseconds>(wholeEvery_).count() *
            LinuxProcessStat::ticksPerSecond() / 1000);
        return now && *now > interval ? *now - interval : 0;
    }

    static std::optional<std::int64_t> processID(std::string_view name) {
        if (name.empty() || name.size() > 18) {
            return std::nullopt;
        }
        std::int64_t id = 0;
        for (char c : name) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            id = id * 10 + (c - '0');
        }
        return id;
    }

    const Clock::duration wholeEvery_;
    Read read_;
    Now now_;
    const std::string procRoot_;
    std::optional<Clock::time_point> wholeAt_;
    std::uint64_t looks_ = 0;
    std::unordered_map<std::int64_t, Seen> seen_;  // by process id
};

}  // namespace quorvel
