#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/ui/Binding.hpp"
#include "desktop/ui/Node.hpp"

// Builders of the less common controls and drawings.
namespace quorvel::ui {

// A push button that stays down while on.
Node toggleButton(std::string label, Binding<bool> on);
// A horizontal slider over range, its value shown with range.digits decimals.
Node slider(Binding<double> value, SliderRange range);
// A single-line field whose characters are masked.
Node secureField(std::string placeholder, Binding<std::string> content);
// Multi-line text, wrapped at words or characters.
Node textEditor(Binding<std::string> content);
// A drop-down of options; the binding holds the chosen index, nothing for none.
Node picker(std::vector<std::string> options, Binding<std::optional<int>> selection);
// A bar filled to fraction (0 to 1); nothing shows it empty.
Node progressBar(std::optional<double> fraction);
// A spinning activity indicator.
Node spinner();
// A vector path filled, then stroked; a transparent colour leaves either out.
Node path(Path shape, std::array<double, 4> strokeRgba, std::array<double, 4> fillRgba,
          std::optional<StrokeStyle> strokeOverride = std::nullopt);
// A calendar; the binding holds seconds since 1970, kept within range.
Node datePicker(Binding<double> date, DateRange range = {});
Node linearGradient(Gradient gradient);
Node radialGradient(Gradient gradient);

}  // namespace quorvel::ui
