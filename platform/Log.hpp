#pragma once

#include <functional>
#include <string_view>

// A tiny logging facade: one line per call, handed to the current sink
// (standard error by default). Safe from any thread; lines never interleave.
namespace quorvel::log {

enum class Level { debug, info, warning, error };

using Sink = std::function<void(Level, std::string_view line)>;

// Replaces the sink; an empty sink restores standard error. Returns the old one.
Sink setSink(Sink sink);
// What the default sink does: "<level>: <line>" and a line break, in one
// write to standard error (as many as a short write needs).
void writeStandardError(Level level, std::string_view line);

void write(Level level, std::string_view line);
inline void debug(std::string_view line) {
    write(Level::debug, line);
}
inline void info(std::string_view line) {
    write(Level::info, line);
}
inline void warning(std::string_view line) {
    write(Level::warning, line);
}
inline void error(std::string_view line) {
    write(Level::error, line);
}

std::string_view levelName(Level level);

}  // namespace quorvel::log
