/*
 * Turns environ into a map, splitting each entry at its first "=", so "A=b=c" gives A the value
 * "b=c".
 */
#include "platform/Environment.hpp"

#include <cstring>

extern char** environ;

namespace quorvel {

Environment processEnvironment() {
    Environment result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* text = *entry;
        const char* equals = std::strchr(text, '=');
        // An entry starting with "=" would have an empty name, so it is skipped too.
        if (equals == nullptr || equals == text) {
            continue;
        }
        // The first definition wins, as getenv(3) finds it.
        result.emplace(std::string(text, equals), std::string(equals + 1));
    }
    return result;
}

}  // namespace quorvel
