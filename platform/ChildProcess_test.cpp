/*
 * Runs real children through /bin/cat and /bin/sh and judges them by what they print and how they
 * end. The helper run gives the child a known signal state and a captured standard output; mask
 * and bit then pick single signals out of the status text the child printed about itself. The last
 * test uses CaptureFolder directly, without a child.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <thread>

#include "platform/CaptureFolder.hpp"
#include "platform/ChildProcess.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

struct ChildRun {
    // Stays -1 when an assertion leaves the thread's lambda before the child has been waited for.
    int status = -1;
    std::string out;
};

// Runs the child with standard output in a capture folder below folder,
// started from a thread that blocks SIGUSR1 while the process ignores SIGPIPE.
ChildRun run(const std::string& folder, const std::string& executable,
             const std::vector<std::string>& arguments, ChildProcess::Options& options) {
    ::signal(SIGPIPE, SIG_IGN);
    ChildRun result;
    // The signal mask belongs to a thread, so blocking SIGUSR1 on a short-lived one leaves the
    // test's own thread as it was. The join makes result complete before it is returned.
    std::thread([&] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        CaptureFolder capture(folder, "child-");
        // This adds to the caller's options, and the descriptor is closed once the run is over, so
        // each run needs Options of its own.
        options.redirect(STDOUT_FILENO, capture.outFd());
        pid_t pid = -1;
        ASSERT_EQ(ChildProcess::start(executable, arguments, options, pid), 0);
        // The child has to end before the capture is read, or the output could be cut short.
        std::optional<int> raw = ChildProcess::wait(pid);
        ASSERT_TRUE(raw);
        result.status = ChildProcess::statusOrSignal(*raw);
        int error = 0;
        result.out = capture.readOut(error).value_or("unreadable");
    }).join();
    return result;
}

// The value of a "Name:\t<hex>" line of /proc/<pid>/status.
unsigned long long mask(const std::string& status, const std::string& name) {
    std::istringstream in(status);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + ":", 0) == 0) {
            // The text after the colon begins with a tab, which stoull skips before it reads the
            // hex digits.
            return std::stoull(line.substr(name.size() + 1), nullptr, 16);
        }
    }
    ADD_FAILURE() << name << " missing in " << status;
    return 0;
}

constexpr unsigned long long bit(int signal) {
    // Signal n is bit n - 1 in the masks of /proc: SIGPIPE, 13, is 0x1000.
    return 1ULL << (signal - 1);
}

TEST(ChildProcess, SignalStateIsInheritedUnlessCleaned) {
    TempHome home;
    ChildProcess::Options inherit;
    ChildRun plain = run(home.root(), "/bin/cat", {"/proc/self/status"}, inherit);
    ASSERT_EQ(plain.status, 0) << plain.out;
    // The first run proves that the odd signal state really reaches a child; without it the
    // cleaned run below could pass for nothing.
    EXPECT_NE(mask(plain.out, "SigBlk") & bit(SIGUSR1), 0u);
    EXPECT_NE(mask(plain.out, "SigIgn") & bit(SIGPIPE), 0u);

    ChildProcess::Options clean;
    clean.cleanSignals();
    ChildRun cleaned = run(home.root(), "/bin/cat", {"/proc/self/status"}, clean);
    ASSERT_EQ(cleaned.status, 0) << cleaned.out;
    // The whole mask must be empty, while for ignored signals only SIGPIPE is checked, because
    // cleanSignals without everySignal resets no other.
    EXPECT_EQ(mask(cleaned.out, "SigBlk"), 0u);
    EXPECT_EQ(mask(cleaned.out, "SigIgn") & bit(SIGPIPE), 0u);
}

TEST(ChildProcess, NewSessionDiscardedInputAndStatusOrSignal) {
    TempHome home;
    // Fields 1 and 6 of /proc/self/stat: the process id and its session.
    const std::string sessionScript =
        "read -r pid name state ppid pgrp sid rest < /proc/self/stat; "
        "[ \"$pid\" = \"$sid\" ] && echo leader; cat";
    ChildProcess::Options own;
    // With its input at /dev/null the closing cat meets end of file at once instead of waiting on
    // the test's own input.
    own.newSession().discard(STDIN_FILENO);
    ChildRun leader = run(home.root(), "/bin/sh", {"-c", sessionScript}, own);
    EXPECT_EQ(leader.status, 0);
    EXPECT_EQ(leader.out, "leader\n") << "its own session, and nothing to read";

    ChildProcess::Options inherit;
    // Without newSession the child stays in the session of the test, so its pid differs from the
    // sid and "leader" is not printed. The added redirection applies to cat, the last command of
    // the script.
    ChildRun member = run(home.root(), "/bin/sh", {"-c", sessionScript + " </dev/null"}, inherit);
    EXPECT_EQ(member.out, "");

    ChildProcess::Options none;
    EXPECT_EQ(run(home.root(), "/bin/sh", {"-c", "exit 3"}, none).status, 3);
    ChildProcess::Options again;
    // The shell kills itself, so there is no exit status and the signal's number comes back.
    EXPECT_EQ(run(home.root(), "/bin/sh", {"-c", "kill -TERM $$"}, again).status, SIGTERM);

    pid_t pid = -1;
    // A path that does not exist is reported by start itself, not as a child that fails later.
    EXPECT_EQ(ChildProcess::start(home.path("missing"), {}, ChildProcess::Options(), pid), ENOENT);
}

TEST(CaptureFolder, IsPrivateAndGoneWithEveryFile) {
    TempHome home;
    std::string path;
    {
        CaptureFolder capture(home.root(), "capture-");
        path = capture.path();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type and keeps the permission bits together with setuid, setgid
        // and sticky.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        ASSERT_EQ(::stat((path + "/stderr").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_EQ(::write(capture.errFd(), "err", 3), 3);
        int error = 0;
        // The write moved the shared offset to 3, yet the read still starts at the first byte.
        EXPECT_EQ(capture.readErr(error), "err");
        EXPECT_EQ(capture.readOut(error), "");
    }
    struct stat st {};
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
    // mkdir makes only the last folder of a path, so a missing parent makes the constructor throw.
    EXPECT_THROW(CaptureFolder(home.path("missing/folder"), "capture-"), std::system_error);
}

}  // namespace
}  // namespace quorvel
