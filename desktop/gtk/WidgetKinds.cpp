/*
 * Finds a kind's row by using the ui::Kind value as an index into a static table of pointers.
 */
#include "desktop/gtk/WidgetKinds.hpp"

#include <iterator>

namespace quorvel::gtk {

const KindRow& kindRow(ui::Kind kind) {
    // In the order of ui::Kind.
    static const KindRow* const rows[] = {
        &nothingKind,        &groupKind,       &columnKind,     &rowKind,
        &layersKind,         &textKind,        &buttonKind,     &spacerKind,
        &dividerKind,        &rectangleKind,   &scrollKind,     &checkboxKind,
        &toggleKind,         &textFieldKind,   &imageKind,      &toggleButtonKind,
        &sliderKind,         &secureFieldKind, &textEditorKind, &pickerKind,
        &progressBarKind,    &spinnerKind,     &pathKind,       &linearGradientKind,
        &radialGradientKind, &datePickerKind,  &containerKind,  &listKind,
        &splitViewKind,      &hostedKind,      &fittingKind,    &lazyListKind,
    };
    // This catches a wrong number of rows, not a wrong order: two swapped entries would compile
    // and give each kind the other's functions.
    static_assert(std::size(rows) == ui::kindCount, "one row per kind");
    // The index is not checked, so kind must be below ui::kindCount.
    return *rows[static_cast<std::size_t>(kind)];
}

}  // namespace quorvel::gtk
