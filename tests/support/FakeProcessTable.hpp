#pragma once

#include <optional>
#include <string>

#include "tests/support/TempHome.hpp"

namespace quorvel::testing {

// A fake process table in ~/proc of a temporary home: one folder per process
// with status, comm, stat and a cwd link, as the kernel lays them out.
struct FakeProcessTable {
    explicit FakeProcessTable(const TempHome& home);

    // flags is the kernel's task flags field of stat (0x4: already exiting).
    // An existing process of that id is replaced.
    void add(const std::string& pid, unsigned uid, const std::string& comm,
             std::optional<std::string> cwd, char state = 'S', unsigned flags = 0x400000) const;
    void remove(const std::string& pid) const;

    const TempHome& home;
    std::string root;
};

}  // namespace quorvel::testing
