#include "linux/projects/LinuxDevelopmentProcesses.hpp"

#include <unistd.h>

#include <utility>

namespace quorvel {

LinuxDevelopmentProcesses::LinuxDevelopmentProcesses(Clock::duration wholeEvery, Now now,
                                                     std::string procRoot)
    : processes_(
          wholeEvery,
          [uid = std::to_string(::getuid())](std::int64_t,
                                             const std::string& folder) -> std::optional<Entry> {
              Entry entry = LinuxDevelopmentActivity::inspectProcess(folder, uid);
              if (entry.kind == Entry::Kind::unknown) {
                  return std::nullopt;
              }
              return entry;
          },
          std::move(now), std::move(procRoot)) {}

LinuxDevelopmentActivity::ProcessInspection LinuxDevelopmentProcesses::current() {
    LinuxDevelopmentActivity::ProcessInspection out;
    out.failed = !processes_.current([&out](const Entry& entry) {
        if (entry.kind == Entry::Kind::development) {
            out.rows.push_back(entry.process);
        } else if (entry.kind == Entry::Kind::unreadable) {
            out.unreadable = true;
        }
    });
    return out;
}

}  // namespace quorvel
