/*
 * Finds the user's development processes by joining a table of known processes with readings of
 * their /proc folders. The constructor gives the table a callback that sorts a process into a kind
 * and notes when it started. Both current overloads go through look, which hands the table two
 * more callbacks: one collects rows and flags from the entries, the other refreshes an entry whose
 * folder or program may have changed.
 */
#include "linux/projects/LinuxDevelopmentProcesses.hpp"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "linux/base/LinuxProcessStat.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

namespace {

using Kind = LinuxDevelopmentActivity::ProcessEntry::Kind;

}  // namespace

LinuxDevelopmentProcesses::LinuxDevelopmentProcesses(Clock::duration wholeEvery, Now now,
                                                     std::string procRoot)
    : processes_(
          wholeEvery,
          [uid = std::to_string(::getuid())](std::int64_t,
                                             const std::string& folder) -> std::optional<Entry> {
              Entry entry{LinuxDevelopmentActivity::inspectProcess(folder, uid)};
              if (entry.seen.kind == Kind::unknown) {
                  return std::nullopt;
              }
              // A foreign process needs no start time: look keeps such an entry before it compares
              // started.
              if (entry.seen.kind != Kind::foreign) {
                  // Unknown, it stays young until the next whole reading.
                  const auto stat = LinuxProcessStat::read(folder);
                  entry.started =
                      stat ? stat->startTicks : std::numeric_limits<unsigned long long>::max();
              }
              return entry;
          },
          std::move(now), std::move(procRoot)) {}

LinuxDevelopmentActivity::ProcessInspection LinuxDevelopmentProcesses::current() {
    return look(nullptr);
}

LinuxDevelopmentActivity::ProcessInspection LinuxDevelopmentProcesses::current(
    const std::vector<std::string>& scopes) {
    return look(&scopes);
}

LinuxDevelopmentActivity::ProcessInspection LinuxDevelopmentProcesses::look(
    const std::vector<std::string>* scopes) {
    // Null scopes let every folder concern the check, while an empty vector lets none.
    auto concerns = [scopes](const std::string& cwd) {
        return !scopes || std::any_of(scopes->begin(), scopes->end(), [&](const auto& scope) {
            return paths::isInsideOrEqual(cwd, scope);
        });
    };
    LinuxDevelopmentActivity::ProcessInspection out;
    out.failed = !processes_.current(
        [&out](const Entry& entry) {
            if (entry.seen.kind == Kind::development) {
                out.rows.push_back(entry.seen.process);
            } else if (entry.seen.kind == Kind::unreadable) {
                // One such process marks the whole inspection, without a row of its own.
                out.unreadable = true;
            }
        },
        [&concerns](Entry& entry, std::int64_t, const std::string& folder,
                    unsigned long long youngFrom) {
            const Kind kind = entry.seen.kind;
            if (kind == Kind::development || kind == Kind::unreadable) {
                // Still a development process until the next whole reading,
                // whatever it runs now; where it works is what changes.
                entry.seen =
                    LinuxDevelopmentActivity::inspectFolder(folder, entry.seen.process.name);
                return true;
            }
            // With youngFrom 500, a process started at tick 499 is kept as it is and one started
            // at 500 is looked at again.
            if (kind != Kind::other || entry.started < youngFrom) {
                return true;
            }
            // The name is left empty because just the kind and cwd are used here. A result of
            // another kind than development gives no folder to rule the process out by, so its
            // program is read.
            const auto where = LinuxDevelopmentActivity::inspectFolder(folder, {});
            if (where.kind == Kind::development && !concerns(where.process.cwd)) {
                return true;
            }
            auto now = LinuxDevelopmentActivity::inspectProgram(folder);
            if (now.kind == Kind::unknown) {
                return false;
            }
            entry.seen = std::move(now);
            return true;
        });
    return out;
}

}  // namespace quorvel
