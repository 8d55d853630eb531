#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Our own tool icons: a rounded square in a colour taken from the tool's name
// with the tool's initials in white, drawn with a small built-in bitmap font.
// No vendor artwork is involved.
struct IconPainter {
    struct Image {
        int size = 0;
        std::vector<std::uint8_t> rgba;  // size × size pixels, rows top down, straight alpha

        std::uint32_t pixel(int x, int y) const;  // 0xRRGGBBAA
    };

    // Up to two capital letters or digits: the first characters of the first two
    // runs of ASCII letters and digits ("Node.js" gives "NJ", "Docker" "D",
    // ".NET" "N"); "" when the name holds none.
    static std::string initials(std::string_view tool);

    // A colour of its own for every key (FNV-1a of the key picks the hue),
    // 0xRRGGBB.
    static std::uint32_t colour(std::string_view key);

    static Image paint(std::string_view initials, std::uint32_t rgb, int size);

    // Writes the image as an 8-bit RGBA PNG. Throws std::runtime_error.
    static void writePng(const Image& image, const std::string& path);
};

}  // namespace quorvel
