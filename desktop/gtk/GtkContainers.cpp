// Containers that place their children themselves: the generic container
// (children at the positions they name), the selectable list and the
// two-pane split view. GTK's own layout never fights the view's: fixed
// positions, panes that do not shrink, and selections the program makes do
// not come back as the user's.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "desktop/gtk/FamilyHelpers.hpp"
#include "desktop/gtk/RootContainer.hpp"
#include "desktop/gtk/WidgetKinds.hpp"
#include "desktop/gtk/WidgetStyling.hpp"

namespace quorvel::gtk {

namespace {

using ui::Kind;

constexpr int kInitialSidebarWidth = 200;

// What the containers keep beyond WidgetData, on the widget itself.
struct ContainerData {
    // Generic containers: the children in the view's order (GTK's sibling
    // order is not kept in step with it).
    std::vector<GtkWidget*> children;
    // Lists: the row last selected by the program or reported to the view,
    // and the rows added.
    std::optional<int> cachedSelection;
    int cachedRowCount = 0;
    std::function<void(std::optional<int>)> onSelect;
    // Split views.
    std::function<void(double)> onResize;
};

GQuark containerQuark() {
    static GQuark quark = g_quark_from_static_string("quorvel-container-data");
    return quark;
}

ContainerData& containerData(GtkWidget* widget) {
    auto* data =
        static_cast<ContainerData*>(g_object_get_qdata(G_OBJECT(widget), containerQuark()));
    if (data == nullptr) {
        data = new ContainerData();
        g_object_set_qdata_full(G_OBJECT(widget), containerQuark(), data,
                                [](gpointer p) { delete static_cast<ContainerData*>(p); });
    }
    return *data;
}

double pixels(double points) {
    return static_cast<double>(std::lround(points));
}

// The list's selected row, nothing for none.
std::optional<int> selectedRow(GtkListBox* list) {
    GtkListBoxRow* row = gtk_list_box_get_selected_row(list);
    return row != nullptr ? std::optional<int>(gtk_list_box_row_get_index(row)) : std::nullopt;
}

void selectRow(GtkListBox* list, std::optional<int> index) {
    GtkListBoxRow* row = index ? gtk_list_box_get_row_at_index(list, *index) : nullptr;
    if (row != nullptr) {
        gtk_list_box_select_row(list, row);
    } else {
        gtk_list_box_unselect_all(list);
    }
}

void onRowSelected(GtkListBox* list, GtkListBoxRow* row, gpointer) {
    if (row == nullptr) {
        return;
    }
    const int index = gtk_list_box_row_get_index(row);
    ContainerData& data = containerData(GTK_WIDGET(list));
    // The program's own selection was recorded before it was made.
    if (data.cachedSelection == index) {
        return;
    }
    data.cachedSelection = index;
    if (data.onSelect) {
        auto onSelect = data.onSelect;
        onSelect(index);
    }
    afterUserChange(GTK_WIDGET(list));
}

void onPosition(GObject* pane, GParamSpec*, gpointer) {
    ContainerData& data = containerData(GTK_WIDGET(pane));
    if (data.onResize) {
        auto onResize = data.onResize;
        onResize(gtk_paned_get_position(GTK_PANED(pane)));
    }
}

GtkWidget* side(GtkWidget* pane, std::size_t index) {
    return index == 0 ? gtk_paned_get_start_child(GTK_PANED(pane))
                      : gtk_paned_get_end_child(GTK_PANED(pane));
}

void setSidebarWidthBounds(GtkWidget* pane, const ui::SidebarBounds& bounds) {
    GtkWidget* start = side(pane, 0);
    gtk_widget_set_visible(start, TRUE);
    int natural = 0;
    gtk_widget_measure(pane, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
    gtk_widget_set_size_request(start, static_cast<int>(pixels(std::max(0.0, bounds.minimum))), 0);
    if (GtkWidget* end = side(pane, 1)) {
        gtk_widget_set_size_request(end, trailingRequest(natural, bounds.maximum), 0);
    }
}

// Generic containers: a GtkFixed with each child at the position it names.
GtkWidget* newContainer(const ui::Node&, ui::WidgetFamilies&) {
    return gtk_fixed_new();
}

void insertPositioned(GtkWidget* container, GtkWidget* child, std::size_t index) {
    auto& children = containerData(container).children;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), child);
    const ui::Point& at = widgetData(child).position;
    gtk_fixed_put(GTK_FIXED(container), child, pixels(at.x), pixels(at.y));
}

void movePositioned(GtkWidget* container, GtkWidget* child, std::size_t index) {
    // Only the child list changes: the widget stays where it is.
    auto& children = containerData(container).children;
    std::erase(children, child);
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), child);
}

void removePositioned(GtkWidget* container, GtkWidget* child) {
    std::erase(containerData(container).children, child);
    gtk_fixed_remove(GTK_FIXED(container), child);
}

constexpr ChildSlots positionedSlots{insertPositioned, movePositioned, removePositioned};

// Selectable lists: a GtkListBox of one selected row at most.
GtkWidget* newList(const ui::Node&, ui::WidgetFamilies&) {
    GtkWidget* list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_SINGLE);
    gtk_widget_add_css_class(list, "navigation-sidebar");
    return list;
}

void connectList(GtkWidget* widget, WidgetData& data) {
    data.handler = g_signal_connect(widget, "row-selected", G_CALLBACK(onRowSelected), nullptr);
}

void updateList(GtkWidget* widget, const ui::Node&, const ui::Environment& environment,
                const ui::CssProperties& box) {
    gtk_widget_set_sensitive(widget, environment.enabled);
    installCss(widget, box);
}

void refreshList(GtkWidget* widget, const ui::Node& node) {
    ContainerData& data = containerData(widget);
    data.onSelect = node.valueActions.onSelect;
    auto* list = GTK_LIST_BOX(widget);
    const std::optional<int>& wanted = node.values.selection;
    if (data.cachedSelection != wanted || selectedRow(list) != wanted) {
        // Recorded first, so the row-selected report that follows
        // is not taken for the user's.
        data.cachedSelection = wanted;
        selectRow(list, wanted);
    }
}

void insertRow(GtkWidget* container, GtkWidget* child, std::size_t index) {
    ContainerData& data = containerData(container);
    gtk_list_box_insert(GTK_LIST_BOX(container), child, static_cast<int>(index));
    ++data.cachedRowCount;
    // The program's selection may name a row that only now exists.
    if (data.cachedSelection == static_cast<int>(index)) {
        selectRow(GTK_LIST_BOX(container), data.cachedSelection);
    }
}

void removeRow(GtkWidget* container, GtkWidget* child) {
    if (GtkWidget* row = gtk_widget_get_parent(child); GTK_IS_LIST_BOX_ROW(row)) {
        gtk_list_box_remove(GTK_LIST_BOX(container), row);
        --containerData(container).cachedRowCount;
    }
}

void moveRow(GtkWidget* container, GtkWidget* child, std::size_t index) {
    removeRow(container, child);
    insertRow(container, child, index);
}

constexpr ChildSlots rowSlots{insertRow, moveRow, removeRow};

// Split views: a GtkPaned of two root containers, the sidebar first.
GtkWidget* newSplitView(const ui::Node&, ui::WidgetFamilies&) {
    GtkWidget* pane = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_paned_set_start_child(GTK_PANED(pane), rootContainerNew());
    gtk_paned_set_end_child(GTK_PANED(pane), rootContainerNew());
    // Neither side can be made smaller than its size request.
    gtk_paned_set_shrink_start_child(GTK_PANED(pane), FALSE);
    gtk_paned_set_shrink_end_child(GTK_PANED(pane), FALSE);
    gtk_paned_set_position(GTK_PANED(pane), kInitialSidebarWidth);
    return pane;
}

void connectSplitView(GtkWidget* widget, WidgetData& data) {
    data.handler = g_signal_connect(widget, "notify::position", G_CALLBACK(onPosition), nullptr);
}

void updateSplitView(GtkWidget* widget, const ui::Node& node, const ui::Environment&,
                     const ui::CssProperties& box) {
    setSidebarWidthBounds(widget, node.values.sidebar);
    installCss(widget, box);
}

void refreshSplitView(GtkWidget* widget, const ui::Node& node) {
    containerData(widget).onResize = node.valueActions.onResize;
}

void insertSide(GtkWidget* pane, GtkWidget* child, std::size_t index) {
    if (index < 2) {
        rootContainerSetChild(QUORVEL_ROOT_CONTAINER(side(pane, index)), child);
    }
}

void removeSide(GtkWidget*, GtkWidget* child) {
    if (GtkWidget* holder = gtk_widget_get_parent(child);
        holder != nullptr && QUORVEL_IS_ROOT_CONTAINER(holder)) {
        rootContainerSetChild(QUORVEL_ROOT_CONTAINER(holder), nullptr);
    }
}

void moveSide(GtkWidget* pane, GtkWidget* child, std::size_t index) {
    removeSide(pane, child);
    insertSide(pane, child, index);
}

constexpr ChildSlots sideSlots{insertSide, moveSide, removeSide};

}  // namespace

void placeAtPosition(GtkWidget* child, const ui::Point& position) {
    WidgetData& data = widgetData(child);
    if (data.position == position) {
        return;
    }
    data.position = position;
    GtkWidget* parent = gtk_widget_get_parent(child);
    if (parent != nullptr) {
        if (WidgetData* holder = findWidgetData(parent);
            holder && holder->kind == Kind::container) {
            gtk_fixed_move(GTK_FIXED(parent), child, pixels(position.x), pixels(position.y));
        }
    }
}

int trailingRequest(int naturalWidth, double sidebarMaximum) {
    const double request = naturalWidth - sidebarMaximum;
    return request > 0 ? static_cast<int>(pixels(request)) : 0;
}

const KindRow containerKind{.kind = Kind::container,
                            .create = newContainer,
                            .update = updateBox,
                            .children = &positionedSlots};
const KindRow listKind{.kind = Kind::list,
                       .create = newList,
                       .connect = connectList,
                       .update = updateList,
                       .refresh = refreshList,
                       .children = &rowSlots};
const KindRow splitViewKind{.kind = Kind::splitView,
                            .create = newSplitView,
                            .connect = connectSplitView,
                            .update = updateSplitView,
                            .refresh = refreshSplitView,
                            .children = &sideSlots};

}  // namespace quorvel::gtk
