/*
 * Holds one sink for the whole process and passes it each line under a mutex, or writes to
 * standard error while the sink is empty. The mutex is held during the sink's call and is not
 * recursive, so a sink must not call write or setSink itself.
 */
#include "platform/Log.hpp"

#include <unistd.h>

#include <mutex>
#include <string>

namespace quorvel::log {

namespace {

std::mutex& sinkMutex() {
    // Built at first use, so static initializers elsewhere can log already.
    static std::mutex mutex;
    return mutex;
}

Sink& currentSink() {
    static Sink sink;
    return sink;
}

}  // namespace

void writeStandardError(Level level, std::string_view line) {
    std::string text;
    text.reserve(line.size() + 12);
    text += levelName(level);
    text += ": ";
    text += line;
    text += '\n';
    std::string_view rest = text;
    while (!rest.empty()) {
        ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        // A failed write drops the rest of the line.
        if (n <= 0) {
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string_view levelName(Level level) {
    switch (level) {
        case Level::debug:
            return "debug";
        case Level::info:
            return "info";
        case Level::warning:
            return "warning";
        case Level::error:
            return "error";
    }
    return "info";
}

Sink setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    // The lock hides the moved-from sink from write until the new one is in place.
    Sink old = std::move(currentSink());
    currentSink() = std::move(sink);
    return old;
}

void write(Level level, std::string_view line) {
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(level, line);
    } else {
        writeStandardError(level, line);
    }
}

}  // namespace quorvel::log
