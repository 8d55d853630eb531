/*
 * Converts a cleanup risk to its stored text and display word through one table, and parses stored
 * text by searching that same table.
 */
#include "linux/scan/CleanupRisk.hpp"

#include <array>
#include <cstddef>

namespace quorvel {
namespace {

struct RiskText {
    CleanupRisk risk;
    std::string_view raw;
    std::string_view title;
};

// Rows must stay in enum order, because textOf uses the enum value as the index: high is 3, so it
// reads the fourth row.
constexpr std::array<RiskText, 5> kRiskTexts = {{
    {CleanupRisk::safe, "safe", "Safe"},
    {CleanupRisk::caution, "caution", "Warning"},
    {CleanupRisk::danger, "danger", "Danger"},
    {CleanupRisk::high, "high", "Danger"},
    {CleanupRisk::protected_, "protected", "Protected"},
}};

const RiskText& textOf(CleanupRisk risk) {
    return kRiskTexts[static_cast<std::size_t>(risk)];
}

}  // namespace

std::string_view rawValue(CleanupRisk risk) {
    return textOf(risk).raw;
}

std::string_view title(CleanupRisk risk) {
    return textOf(risk).title;
}

std::optional<CleanupRisk> cleanupRiskFromRawValue(std::string_view raw) {
    for (const RiskText& text : kRiskTexts) {
        if (text.raw == raw) {
            return text.risk;
        }
    }
    return std::nullopt;
}

}  // namespace quorvel
