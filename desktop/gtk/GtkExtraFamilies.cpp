/*
 * Maps a kind of widget to the hooks that serve it. Related kinds share one set, so the path and
 * both gradients get the same drawing hooks.
 */
#include "desktop/gtk/GtkExtraFamilies.hpp"

namespace quorvel::gtk {

const FamilyHooks* familyHooks(ui::Kind kind) {
    switch (kind) {
        case ui::Kind::textField:
        case ui::Kind::toggleButton:
        case ui::Kind::slider:
        case ui::Kind::secureField:
        case ui::Kind::textEditor:
        case ui::Kind::picker:
        case ui::Kind::progressBar:
        case ui::Kind::spinner:
        case ui::Kind::datePicker:
            return &inputControlHooks();
        case ui::Kind::path:
        case ui::Kind::linearGradient:
        case ui::Kind::radialGradient:
            return &drawingHooks();
        case ui::Kind::container:
        case ui::Kind::list:
        case ui::Kind::splitView:
            return &containerHooks();
        case ui::Kind::hosted:
            return &hostedHooks();
        case ui::Kind::lazyList:
            return &lazyListHooks();
        // Null tells the caller that no hooks here serve this kind, so check before using the
        // result.
        default:
            return nullptr;
    }
}

}  // namespace quorvel::gtk
