#pragma once

#include <cstdint>

namespace quorvel {

// Byte totals of a scan's rows in which model content shared by several
// models counts once (LinuxModelAccounting::totals).
struct LinuxScanTotals {
    std::int64_t totalBytes = 0;
    std::int64_t selectedBytes = 0;
    std::int64_t cleanableBytes = 0;
    std::int64_t informationalBytes = 0;

    friend bool operator==(const LinuxScanTotals&, const LinuxScanTotals&) = default;
};

}  // namespace quorvel
