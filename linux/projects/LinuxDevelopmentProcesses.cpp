#include "linux/projects/LinuxDevelopmentProcesses.hpp"

#include <unistd.h>

#include <charconv>
#include <utility>

#include "platform/Paths.hpp"

namespace quorvel {

namespace {

std::optional<std::int64_t> processID(const std::string& name) {
    std::int64_t id = 0;
    const char* end = name.data() + name.size();
    auto [at, error] = std::from_chars(name.data(), end, id);
    if (name.empty() || error != std::errc() || at != end || name[0] == '-' || name[0] == '+') {
        return std::nullopt;
    }
    return id;
}

}  // namespace

LinuxDevelopmentProcesses::LinuxDevelopmentProcesses(Clock::duration wholeEvery, Now now,
                                                     std::string procRoot)
    : wholeEvery_(wholeEvery),
      now_(std::move(now)),
      procRoot_(std::move(procRoot)),
      uid_(std::to_string(::getuid())) {
    if (!now_) {
        now_ = [] { return Clock::now(); };
    }
}

LinuxDevelopmentActivity::ProcessInspection LinuxDevelopmentProcesses::current() {
    LinuxDevelopmentActivity::ProcessInspection out;
    auto names = paths::listFolder(procRoot_);
    if (!names) {
        out.failed = true;
        return out;
    }
    const Clock::time_point now = now_();
    if (!wholeAt_ || now - *wholeAt_ > wholeEvery_) {
        seen_.clear();
        wholeAt_ = now;
    }
    const std::uint64_t look = ++looks_;
    for (const auto& name : *names) {
        const auto id = processID(name);
        if (!id) {
            continue;
        }
        auto known = seen_.find(*id);
        if (known == seen_.end()) {
            Entry entry =
                LinuxDevelopmentActivity::inspectProcess(paths::join(procRoot_, name), uid_);
            // Read again at the next look: it may have been starting or ending.
            if (entry.kind == Entry::Kind::unknown) {
                continue;
            }
            known = seen_.emplace(*id, Seen{std::move(entry)}).first;
        }
        known->second.look = look;
        const Entry& entry = known->second.entry;
        if (entry.kind == Entry::Kind::development) {
            out.rows.push_back(entry.process);
        } else if (entry.kind == Entry::Kind::unreadable) {
            out.unreadable = true;
        }
    }
    // A process gone from the table: its id, taken again, is a new process.
    std::erase_if(seen_, [look](const auto& kept) { return kept.second.look != look; });
    return out;
}

}  // namespace quorvel
