#pragma once

// Pieces shared by the scanners and the executor of LinuxCommandCatalog.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileScanSnapshot.hpp"
#include "linux/commands/CommandSystem.hpp"

namespace quorvel::command_rows {

// A command row: no patterns, no paths, the tool's estimate as its size.
FileScanSnapshot row(std::string id, std::string tool, std::string name, std::string summary,
                     bool actionable, std::int64_t sizeBytes, bool selected,
                     bool defaultSelected = false);

// The status row of a family whose tool could not be asked: never actionable,
// never selected, size 0; summary = prefix + why.
FileScanSnapshot status(std::string id, std::string tool, std::string name, std::string_view prefix,
                        std::string_view why);

// selection[id] when present, else fallback.
bool chosen(const LinuxCommandCatalog::Selection& selection, const std::string& id, bool fallback);

// The user-facing description of the error being handled (call in a catch).
std::string describeCurrentError();

// Lines of text split at "\n", empty ones dropped; nothing else trimmed.
std::vector<std::string_view> lines(std::string_view text);

// Fields of text split at every separator, empty fields kept.
std::vector<std::string_view> fields(std::string_view text, char separator);

// Allocated bytes below path (a folder or a single file), on the worker queue;
// 0 when missing.
std::int64_t measure(const std::string& path);

// Bytes of the first size text in text ("1.2GB (50%)", "512 kB", "0B"):
// a decimal number, optional white space, then B, kB, KB, MB, GB or TB
// (decimal units, case as written). The fraction of the byte count is
// dropped. Nothing when no size text is found or it exceeds the int64 range.
std::optional<std::int64_t> parseSize(std::string_view text);

// Timeouts of the tools' queries and clean-ups, in seconds.
inline constexpr double kContainerQueryTimeout = 15;
inline constexpr double kBrewDryRunTimeout = 120;
inline constexpr double kSnapListTimeout = 30;
inline constexpr double kFlatpakListTimeout = 30;
inline constexpr double kContainerPruneTimeout = 180;
inline constexpr double kBrewCleanupTimeout = 300;
inline constexpr double kFlatpakUninstallTimeout = 300;
inline constexpr double kPrivilegedBatchTimeout = 600;

}  // namespace quorvel::command_rows
