#pragma once

#include "desktop/ui/Node.hpp"

namespace quorvel {

// The whole window, content at the top leading corner.
inline ui::Frame windowFrame() {
    ui::Frame frame;
    frame.maxWidth = ui::infinity;
    frame.maxHeight = ui::infinity;
    frame.alignment = ui::Alignment::leading;
    frame.verticalAlignment = ui::VerticalAlignment::top;
    return frame;
}

}  // namespace quorvel
