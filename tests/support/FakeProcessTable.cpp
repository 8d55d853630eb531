/*
 * Writes a made-up /proc under a temporary home for code that reads process tables. The
 * constructor creates the folder and its uptime, add() and remove() then work on one process
 * folder at a time, and setUptime() ages all processes at once. The home is kept by reference and
 * must outlive the table.
 */
#include "tests/support/FakeProcessTable.hpp"

#include <cstdio>

namespace quorvel::testing {

FakeProcessTable::FakeProcessTable(const TempHome& home) : home(home), root(home.mkdirs("proc")) {
    // 4242 / 100 + 1 gives 43.42 seconds, one more than the processes' start at 42.42.
    setUptime(static_cast<double>(kStarted) / 100 + 1);
}

void FakeProcessTable::setUptime(double seconds) const {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f 0.00\n", seconds);
    home.write("proc/uptime", text);
}

void FakeProcessTable::add(const std::string& pid, unsigned uid, const std::string& comm,
                           std::optional<std::string> cwd, char state, unsigned flags) const {
    // Clears the old folder first, or a cwd link from an earlier add would survive a call without
    // cwd.
    remove(pid);
    home.write("proc/" + pid + "/status", "Name:\t" + comm + "\nState:\t" + state + "\nUid:\t" +
                                              std::to_string(uid) + "\t" + std::to_string(uid) +
                                              "\t0\t0\n");
    home.write("proc/" + pid + "/comm", comm + "\n");
    // state ppid pgrp session tty_nr tpgid flags, twelve more, the start
    // time, then the rest.
    home.write("proc/" + pid + "/stat", pid + " (" + comm + ") " + state + " 1 " + pid + " " + pid +
                                            " 0 -1 " + std::to_string(flags) +
                                            " 0 0 0 0 0 0 0 0 0 0 0 0 " + std::to_string(kStarted) +
                                            " 0 0");
    if (cwd) {
        home.symlink(*cwd, "proc/" + pid + "/cwd");
    }
}

void FakeProcessTable::remove(const std::string& pid) const {
    removeTree(root + "/" + pid);
}

}  // namespace quorvel::testing
