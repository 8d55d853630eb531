#pragma once

namespace quorvel {

// The colours of every desktop window; channels 0...1, opaque.
struct PaletteColour {
    double red, green, blue, opacity;
};

struct Palette {
    static constexpr PaletteColour background{0.12, 0.14, 0.15, 1.0};  // windows and sheets
    static constexpr PaletteColour card{0.17, 0.19, 0.20, 1.0};        // cards and rows
    static constexpr PaletteColour white{0.94, 0.95, 0.95, 1.0};       // primary text
    static constexpr PaletteColour muted{0.66, 0.69, 0.71, 1.0};       // secondary text
    static constexpr PaletteColour accent{0.39, 0.85, 0.57, 1.0};
    static constexpr PaletteColour warning{1.0, 0.72, 0.29, 1.0};
    static constexpr PaletteColour danger{1.0, 0.36, 0.38, 1.0};
    static constexpr PaletteColour iconBackground{0.24, 0.27, 0.28, 1.0};  // behind tool glyphs
};

}  // namespace quorvel
