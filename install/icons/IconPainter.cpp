/*
 * Turns a tool's name into a square icon and stores it as a PNG. A caller derives up to two
 * initials and a colour from the name, hands both to paint together with a size, and passes the
 * resulting image to writePng. Painting lays down the rounded square first and then stamps white
 * letters over it from the two bitmap tables, so the order of those passes matters. No state is
 * kept between calls: the same initials, colour and size give the same pixels.
 */
#include "install/icons/IconPainter.hpp"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace quorvel {

namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
using Glyph = std::array<std::uint8_t, kGlyphHeight>;  // one row per byte, bit 4 leftmost

// Indexed by c - 'A', so the entries must stay in alphabetical order without gaps.
constexpr std::array<Glyph, 26> kLetters = {{
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // C
    {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},  // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},  // G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},  // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},  // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},  // Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},  // W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},  // X
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},  // Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},  // Z
}};

// Indexed by c - '0', in the same way.
constexpr std::array<Glyph, 10> kDigits = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
}};

// Returns null for a character without a drawing, lower case included, and paint leaves such
// characters out. The initials method raises letters to capitals, so its result can be drawn in
// full.
const Glyph* glyphOf(char c) {
    if (c >= 'A' && c <= 'Z') {
        return &kLetters[static_cast<std::size_t>(c - 'A')];
    }
    if (c >= '0' && c <= '9') {
        return &kDigits[static_cast<std::size_t>(c - '0')];
    }
    return nullptr;
}

// Compares plain ranges, so the locale has no say and the bytes of a non-ASCII UTF-8 character
// count as separators.
bool isAsciiAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Share of the pixel (x, y) covered by the rounded square, from 4 × 4 samples.
double coverage(int x, int y, int size, double radius) {
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
            // Samples sit in the middle of each quarter of the pixel: 0.125, 0.375, 0.625 and
            // 0.875 from its edge.
            double px = x + (sx + 0.5) / 4.0;
            double py = y + (sy + 0.5) / 4.0;
            // Clamping finds the nearest point of the inner square that lies radius away from the
            // edges. Beside a straight edge one difference is 0, and only near a corner do both
            // count and cut a quarter circle. At size 64 the radius is 14.08, so the sample of
            // pixel (0, 0) nearest the centre (14.08, 14.08) is still about 18.7 away, and the
            // pixel stays empty.
            double cx = std::clamp(px, radius, size - radius);
            double cy = std::clamp(py, radius, size - radius);
            double dx = px - cx;
            double dy = py - cy;
            if (dx * dx + dy * dy <= radius * radius) {
                ++inside;
            }
        }
    }
    return inside / 16.0;
}

}  // namespace

std::uint32_t IconPainter::Image::pixel(int x, int y) const {
    // There is no bounds check, so x and y must lie in 0 to size - 1. At size 64, pixel (32, 2)
    // starts at byte (2 * 64 + 32) * 4 = 640.
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                            static_cast<std::size_t>(x)) *
                           4;
    return (std::uint32_t{rgba[at]} << 24) | (std::uint32_t{rgba[at + 1]} << 16) |
           (std::uint32_t{rgba[at + 2]} << 8) | std::uint32_t{rgba[at + 3]};
}

std::string IconPainter::initials(std::string_view tool) {
    std::string out;
    bool inWord = false;
    for (char c : tool) {
        if (!isAsciiAlnum(c)) {
            inWord = false;
            continue;
        }
        // Takes a character only at the start of a word and while fewer than two are held. In
        // "Node.js" the N opens the first word, the dot ends it, and the j opens the second and
        // becomes J.
        if (!inWord && out.size() < 2) {
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        inWord = true;
    }
    return out;
}

std::uint32_t IconPainter::colour(std::string_view key) {
    std::uint32_t hash = 2166136261u;
    for (char c : key) {
        // Without the cast, a byte from 0x80 up would be sign-extended where char is signed, and
        // the colour would differ between platforms.
        hash ^= static_cast<std::uint8_t>(c);
        // The product wraps modulo 2^32, which is defined for unsigned types and part of the hash.
        hash *= 16777619u;
    }
    // A mid-dark tone of the hue, so white letters stay readable.
    const double hue = (hash % 360u) / 60.0;
    // Value and chroma are fixed, so the strongest channel comes out as 184 and the weakest as 77,
    // and only the hue varies. For hash % 360 = 90 the hue is 1.5 and x is half the chroma; case 1
    // then gives red 130, green 184 and blue 77, that is 0x82B84D.
    const double value = 0.72;
    const double chroma = value * 0.58;
    const double x = chroma * (1 - std::fabs(std::fmod(hue, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue)) {
        case 0:
            r = chroma, g = x;
            break;
        case 1:
            r = x, g = chroma;
            break;
        case 2:
            g = chroma, b = x;
            break;
        case 3:
            g = x, b = chroma;
            break;
        case 4:
            r = x, b = chroma;
            break;
        // Sector 5: hash % 360 is at most 359, so hue stays below 6.
        default:
            r = chroma, b = x;
            break;
    }
    const double m = value - chroma;
    auto channel = [m](double v) {
        return static_cast<std::uint32_t>(std::lround((v + m) * 255.0));
    };
    return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

IconPainter::Image IconPainter::paint(std::string_view initials, std::uint32_t rgb, int size) {
    Image image;
    image.size = size;
    // Starts fully transparent, so pixels outside the square need no write.
    image.rgba.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4, 0);
    // Overwrites the pixel without blending. At a rounded edge the colour is therefore stored at
    // full strength and only alpha falls with the coverage.
    auto set = [&](int x, int y, std::uint32_t colour, std::uint8_t alpha) {
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                                static_cast<std::size_t>(x)) *
                               4;
        image.rgba[at] = static_cast<std::uint8_t>(colour >> 16);
        image.rgba[at + 1] = static_cast<std::uint8_t>(colour >> 8);
        image.rgba[at + 2] = static_cast<std::uint8_t>(colour);
        image.rgba[at + 3] = alpha;
    };

    const double radius = size * 0.22;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double covered = coverage(x, y, size, radius);
            if (covered > 0) {
                set(x, y, rgb, static_cast<std::uint8_t>(std::lround(covered * 255)));
            }
        }
    }

    std::vector<const Glyph*> glyphs;
    for (char c : initials) {
        if (const Glyph* glyph = glyphOf(c)) {
            glyphs.push_back(glyph);
        }
    }
    if (glyphs.empty()) {
        return image;
    }
    // A glyph takes five columns and one of spacing, and the last needs no spacing: two glyphs
    // make 2 * 6 - 1 = 11.
    const int columns = static_cast<int>(glyphs.size()) * (kGlyphWidth + 1) - 1;
    // The largest whole factor that keeps the letters within 70 percent of the width and 62
    // percent of the height, but at least 1. Two letters at size 64 give 44 / 11 = 4 and 39 / 7 =
    // 5, so a font dot becomes 4 × 4 pixels, with left 10 and top 18.
    const int scale =
        std::max(1, std::min(size * 70 / 100 / columns, size * 62 / 100 / kGlyphHeight));
    const int left = (size - columns * scale) / 2;
    const int top = (size - kGlyphHeight * scale) / 2;
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
        const int glyphLeft = left + static_cast<int>(g) * (kGlyphWidth + 1) * scale;
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int column = 0; column < kGlyphWidth; ++column) {
                // Column 0 is the highest of the five bits, so it is shifted down by 4, and column
                // 4 by 0.
                if (((*glyphs[g])[static_cast<std::size_t>(row)] >> (kGlyphWidth - 1 - column) &
                     1) == 0) {
                    continue;
                }
                for (int dy = 0; dy < scale; ++dy) {
                    for (int dx = 0; dx < scale; ++dx) {
                        set(glyphLeft + column * scale + dx, top + row * scale + dy, 0xFFFFFF, 255);
                    }
                }
            }
        }
    }
    return image;
}

void IconPainter::writePng(const Image& image, const std::string& path) {
    // The file is closed on every way out, the throws below included.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file) {
        throw std::runtime_error("cannot create " + path);
    }
    // Without error callbacks, libpng reports a failure by jumping back to the setjmp point below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("cannot start a PNG for " + path);
    }
    // Built before setjmp, because a longjmp that skips the destructor of a later object is
    // undefined in C++. The pointers lead into image.rgba and copy nothing.
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.size));
    for (int y = 0; y < image.size; ++y) {
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(image.rgba.data() + static_cast<std::size_t>(y) *
                                                          static_cast<std::size_t>(image.size) * 4);
    }
    // Returns 0 at first and goes on; when a later libpng call fails, control comes back here with
    // a nonzero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot write " + path);
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.size),
                 static_cast<png_uint_32>(image.size), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The deleter drops the result of fclose, so this flush is what turns a failed write of
    // buffered data, as on a full disk, into an error.
    if (std::fflush(file.get()) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace quorvel
