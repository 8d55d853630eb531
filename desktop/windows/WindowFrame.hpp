#pragma once

#include "desktop/ui/Node.hpp"

namespace quorvel {

// The whole window, content at the top leading corner.
inline ui::Frame windowFrame() {
    return ui::Frame{.maxWidth = ui::infinity,
                     .maxHeight = ui::infinity,
                     .alignment = ui::Alignment::leading,
                     .verticalAlignment = ui::VerticalAlignment::top};
}

// The same, never smaller than the window's own minimum size.
inline ui::Frame windowFrame(double minWidth, double minHeight) {
    ui::Frame frame = windowFrame();
    frame.minWidth = minWidth;
    frame.minHeight = minHeight;
    return frame;
}

}  // namespace quorvel
