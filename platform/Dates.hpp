#pragma once

#include <compare>

namespace quorvel {

// A point in time as seconds, with fraction, since 2001-01-01 00:00:00 UTC:
// the form the stored records use.
struct Date {
    // Seconds from 1970-01-01 to 2001-01-01 UTC.
    static constexpr double kUnixOffset = 978307200.0;

    double sinceReferenceDate = 0;

    static Date now();
    static constexpr Date fromUnix(double unixSeconds) { return Date{unixSeconds - kUnixOffset}; }
    constexpr double unixTime() const { return sinceReferenceDate + kUnixOffset; }
    // Seconds from other to this (negative when this is earlier).
    constexpr double secondsSince(Date other) const {
        return sinceReferenceDate - other.sinceReferenceDate;
    }

    friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

}  // namespace quorvel
