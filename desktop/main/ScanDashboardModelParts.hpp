#pragma once

// What the files of the main window's model (ScanDashboardModel*.cpp) share;
// nothing else includes it.

#include <string>
#include <utility>

#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/main/ShownRows.hpp"

namespace quorvel::model_parts {

inline LinuxScanRow selecting(const LinuxScanRow& row, bool selected) {
    return ShownRows::selecting(row, selected);
}

// A snapshot of the row's figures for the pure totals and grading functions
// only; a cached row copied so must never reach a planner.
inline FileScanSnapshot figuresOf(const LinuxScanRow& row) {
    if (const FileScanSnapshot* fresh = row.fresh()) {
        return *fresh;
    }
    return FileScanSnapshot(row.rule(), row.paths(), row.sizeBytes(), row.isSelected());
}

// The one effect of a transition, moved in: a braced list would copy it (a
// clean run's request of tens of thousands of entries on the main thread).
template <class Effect>
ScanDashboardEffects only(Effect effect) {
    ScanDashboardEffects effects;
    effects.emplace_back(std::move(effect));
    return effects;
}

inline void log(ScanDashboardEffects& effects, std::string line) {
    effects.emplace_back(scan_effect::Log{std::move(line)});
}

// A log line, then the effect.
template <class Effect>
ScanDashboardEffects logged(std::string line, Effect effect) {
    ScanDashboardEffects effects;
    log(effects, std::move(line));
    effects.emplace_back(std::move(effect));
    return effects;
}

}  // namespace quorvel::model_parts
