#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// The Debian order of package versions ([epoch:]upstream[-revision]), for
// when dpkg is not there to ask.
struct LinuxVersionOrder {
    enum class Ordering { ascending = -1, same = 0, descending = 1 };

    struct Components {
        std::int64_t epoch = 0;
        std::string upstream;
        std::string revision;
        friend bool operator==(const Components&, const Components&) = default;
    };

    // ascending when a sorts before b, descending when after.
    static Ordering compare(std::string_view a, std::string_view b);
    // compare(candidate, installed) is descending.
    static bool isNewer(std::string_view candidate, std::string_view installed);

    // The epoch before the first ":" when it is all digits and fits 64 bits
    // (else 0, and the colon stays in the upstream part); the revision after
    // the last "-" ("0" when there is none).
    static Components components(std::string_view version);
    // Compares two upstream parts or two revisions character by character
    // (user-perceived characters): runs of digits as numbers of any length,
    // "~" before the end, the end before letters, letters before the rest.
    static Ordering compareFragment(std::string_view a, std::string_view b);
};

}  // namespace quorvel
