#pragma once

#include "desktop/ui/Node.hpp"

namespace quorvel::ui {

// A window's content: a function of its state. body() is called on every
// render and returns the whole tree; the backend keeps the widgets.
class View {
public:
    virtual ~View() = default;
    virtual Node body() = 0;
};

}  // namespace quorvel::ui
