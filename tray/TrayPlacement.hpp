// Where the overview goes on X11: centred under the pointer, kept inside the
// work area horizontally, just below the work area's top edge.
#pragma once

#include <algorithm>

namespace quorvel::tray {

struct OverviewPosition {
    int x = 0;
    int y = 0;
};

// All values in root-window pixels; `areaX`/`areaY`/`areaWidth` describe the
// work area of the monitor under the pointer. A work area narrower than the
// window pins it to the left edge.
inline OverviewPosition overviewPosition(int pointerX, int windowWidth, int areaX, int areaY,
                                         int areaWidth) {
    int x = pointerX - windowWidth / 2;
    x = std::max(x, areaX);
    x = std::min(x, std::max(areaX, areaX + areaWidth - windowWidth));
    return OverviewPosition{x, areaY + 4};
}

}  // namespace quorvel::tray
