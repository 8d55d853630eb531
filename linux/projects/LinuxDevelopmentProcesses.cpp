#include "linux/projects/LinuxDevelopmentProcesses.hpp"

#include <unistd.h>

#include <limits>
#include <utility>

#include "linux/base/LinuxProcessStat.hpp"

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
              if (entry.seen.kind != Kind::foreign) {
                  // Unknown, it stays young until the next whole reading.
                  const auto stat = LinuxProcessStat::read(folder);
                  entry.started =
                      stat ? stat->startTicks : std::numeric_limits<unsigned long long>::max();
              }
              return entry;
          },
          std::move(now), std::move(procRoot),
          [](Entry& entry, std::int64_t, const std::string& folder, unsigned long long youngFrom) {
              const Kind kind = entry.seen.kind;
              const bool young = kind != Kind::foreign && entry.started >= youngFrom;
              if (!young && kind != Kind::development && kind != Kind::unreadable) {
                  return true;
              }
              auto now = LinuxDevelopmentActivity::inspectProgram(folder);
              if (now.kind == Kind::unknown) {
                  return false;
              }
              entry.seen = std::move(now);
              return true;
          }) {}

LinuxDevelopmentActivity::ProcessInspection LinuxDevelopmentProcesses::current() {
    LinuxDevelopmentActivity::ProcessInspection out;
    out.failed = !processes_.current([&out](const Entry& entry) {
        if (entry.seen.kind == Kind::development) {
            out.rows.push_back(entry.seen.process);
        } else if (entry.seen.kind == Kind::unreadable) {
            out.unreadable = true;
        }
    });
    return out;
}

}  // namespace quorvel
