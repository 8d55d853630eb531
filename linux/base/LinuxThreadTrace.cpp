/*
 * Appends single text lines to files named by environment variables, one variable for thread notes
 * and another for timings. note() and timing() each look up their variable, format a whole line
 * and hand it to append(), which opens the file afresh under one process-wide mutex. The same
 * mutex guards the set of labels that noteOnce() has already seen.
 */
#include "linux/base/LinuxThreadTrace.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include <fmt/format.h>

#include "platform/Descriptor.hpp"

namespace quorvel {

namespace {

std::mutex& traceLock() {
    static std::mutex lock;
    return lock;
}

// Guarded by traceLock().
std::set<std::string, std::less<>>& notedLabels() {
    static std::set<std::string, std::less<>> labels;
    return labels;
}

void append(const char* path, const std::string& line) {
    std::lock_guard lock(traceLock());
    Descriptor fd(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd.valid()) {
        Descriptor::writeAll(fd.get(), line);
    }
}

}  // namespace

void LinuxThreadTrace::note(std::string_view label) {
    const char* path = std::getenv("QUORVEL_TRACE_LOG");
    if (path == nullptr) {
        return;
    }
    auto thread = static_cast<unsigned long long>(::pthread_self());
    append(path, fmt::format("{} tid={}\n", label, thread));
}

void LinuxThreadTrace::noteOnce(std::string_view label) {
    bool inserted;
    {
        // The lock ends with this block because note() reaches append(), which takes the same
        // non-recursive mutex; holding it across that call would deadlock. Inserting under the
        // lock lets just one of several racing threads see inserted as true.
        std::lock_guard lock(traceLock());
        inserted = notedLabels().emplace(label).second;
    }
    if (inserted) {
        note(label);
    }
}

void LinuxThreadTrace::timing(std::string_view label, std::int64_t milliseconds) {
    const char* path = std::getenv("QUORVEL_SCAN_TIMING");
    if (path == nullptr) {
        return;
    }
    append(path, fmt::format("{} {}ms\n", label, milliseconds));
}

std::int64_t LinuxThreadTrace::millisecondsSince(std::chrono::system_clock::time_point start) {
    auto elapsed = std::chrono::system_clock::now() - start;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

}  // namespace quorvel
