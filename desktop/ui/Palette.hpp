#pragma once

#include "desktop/ui/Node.hpp"

// The colours every window of the desktop program shares; channels 0...1, opaque.
namespace quorvel::Palette {

inline constexpr ui::Colour background{0.12, 0.14, 0.15, 1.0};  // windows and sheets
inline constexpr ui::Colour card{0.17, 0.19, 0.20, 1.0};        // cards and rows
inline constexpr ui::Colour white{0.94, 0.95, 0.95, 1.0};       // primary text
inline constexpr ui::Colour muted{0.66, 0.69, 0.71, 1.0};       // secondary text
inline constexpr ui::Colour accent{0.39, 0.85, 0.57, 1.0};
inline constexpr ui::Colour warning{1.0, 0.72, 0.29, 1.0};
inline constexpr ui::Colour danger{1.0, 0.36, 0.38, 1.0};
inline constexpr ui::Colour iconBackground{0.24, 0.27, 0.28, 1.0};  // behind tool glyphs

}  // namespace quorvel::Palette
