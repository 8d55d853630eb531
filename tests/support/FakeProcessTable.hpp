#pragma once

#include <optional>
#include <string>

#include "tests/support/TempHome.hpp"

namespace quorvel::testing {

// A fake process table in ~/proc of a temporary home: one folder per process
// with status, comm, stat and a cwd link, as the kernel lays them out, and
// the table's uptime. Every process starts kStarted ticks (the kernel's 100 a
// second) after boot, and the uptime is a second later, so that each is
// young until setUptime moves the table on.
struct FakeProcessTable {
    static constexpr unsigned long long kStarted = 4242;

    explicit FakeProcessTable(const TempHome& home);

    // The table's time since boot, in seconds.
    void setUptime(double seconds) const;

    // flags is the kernel's task flags field of stat (0x4: already exiting).
    // An existing process of that id is replaced.
    void add(const std::string& pid, unsigned uid, const std::string& comm,
             std::optional<std::string> cwd, char state = 'S', unsigned flags = 0x400000) const;
    void remove(const std::string& pid) const;

    const TempHome& home;
    std::string root;
};

}  // namespace quorvel::testing
