#pragma once

#include <optional>
#include <string_view>

namespace quorvel {

// How much is lost by removing a row, from least to most; `protected_` rows are
// never cleaned. The trailing underscore only avoids the C++ keyword: the raw
// value is "protected".
enum class CleanupRisk { safe, caution, danger, high, protected_ };

// "safe", "caution", "danger", "high", "protected": the stored form.
std::string_view rawValue(CleanupRisk risk);

// The word shown to the user. danger and high share "Danger" but stay distinct.
std::string_view title(CleanupRisk risk);

// Exactly the five raw values, case-sensitive; nothing for any other text.
std::optional<CleanupRisk> cleanupRiskFromRawValue(std::string_view raw);

}  // namespace quorvel
