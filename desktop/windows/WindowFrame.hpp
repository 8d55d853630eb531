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

}  // namespace quorvel
