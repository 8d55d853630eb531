/*
 * Turns a cleanup risk grade into a small coloured label. A rule is first reduced to its grade
 * through LinuxCatalog; from there the grade alone picks both the wording and the colours, so two
 * rules of one grade look alike.
 */
#include "desktop/main/RiskBadge.hpp"

#include <string>
#include <string_view>

#include "desktop/ui/Palette.hpp"
#include "linux/scan/LinuxCatalog.hpp"

namespace quorvel {

namespace {

// Changes only a to z and leaves other bytes as they are, so UTF-8 sequences survive and the
// locale plays no part.
std::string upper(std::string_view word) {
    std::string out(word);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

struct BadgeColours {
    ui::Colour foreground, background;
};

// danger and high share one pair. protected_ leaves the switch and takes the muted pair after it.
BadgeColours coloursOf(CleanupRisk risk) {
    switch (risk) {
        case CleanupRisk::safe:
            return {Palette::accent, {0.17, 0.28, 0.21, 1}};
        case CleanupRisk::caution:
            return {Palette::warning, {0.29, 0.25, 0.16, 1}};
        case CleanupRisk::danger:
        case CleanupRisk::high:
            return {Palette::danger, {0.30, 0.19, 0.20, 1}};
        case CleanupRisk::protected_:
            break;
    }
    return {Palette::muted, Palette::iconBackground};
}

}  // namespace

std::string RiskBadge::text(CleanupRisk risk) {
    const std::string word = upper(title(risk));
    switch (risk) {
        case CleanupRisk::caution:
            return "\u26A0 " + word;
        case CleanupRisk::danger:
        case CleanupRisk::high:
            return "! " + word;
        // safe and protected_ get the bare word, without a mark in front.
        default:
            return word;
    }
}

ui::Node RiskBadge::forRisk(CleanupRisk risk) {
    const BadgeColours colours = coloursOf(risk);
    return ui::text(text(risk))
        .font(12)
        .colour(colours.foreground)
        .fixedSize()
        .padding(ui::Edges::symmetric(5, 2))
        .background(colours.background)
        .cornerRadius(6);
}

ui::Node RiskBadge::of(const FileScanRule& rule) {
    return forRisk(LinuxCatalog::risk(rule));
}

}  // namespace quorvel
