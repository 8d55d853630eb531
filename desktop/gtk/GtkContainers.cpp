// Containers that place their children themselves: the generic container
// (children at the positions they name), the selectable list, the two-pane
// split view and the choice of the first child that fits. GTK's own layout never fights the view's:
// fixed positions, panes that do not shrink, and selections the program makes do not come back as
// the user's.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "desktop/gtk/FamilyHelpers.hpp"
#include "desktop/gtk/RootContainer.hpp"
#include "desktop/gtk/WidgetKinds.hpp"
#include "desktop/gtk/WidgetStyling.hpp"

// The first child whose least width fits the allocated width (the last
// otherwise) is shown; the others stay unmapped. It asks for the least of
// the children's least widths and the last one's natural width (it fills
// the width its container offers, and a wider choice shows once it fits);
// its height is the shown child's at the width given.
struct _QuorvelFitting {
    GtkWidget parent_instance;
};

G_DECLARE_FINAL_TYPE(QuorvelFitting, quorvel_fitting, QUORVEL, FITTING, GtkWidget)
G_DEFINE_FINAL_TYPE(QuorvelFitting, quorvel_fitting, GTK_TYPE_WIDGET)

namespace {

int leastWidth(GtkWidget* child) {
    int minimum = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, nullptr, nullptr, nullptr);
    return minimum;
}

// The child shown at width; -1: the first (the width is not known yet).
GtkWidget* fittingChoice(GtkWidget* widget, int width) {
    GtkWidget* last = nullptr;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (!gtk_widget_get_visible(child)) {
            continue;
        }
        if (width < 0 || leastWidth(child) <= width) {
            return child;
        }
        last = child;
    }
    return last;
}

void fittingMeasure(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum,
                    int* natural, int* minimumBaseline, int* naturalBaseline) {
    *minimum = 0;
    *natural = 0;
    *minimumBaseline = -1;
    *naturalBaseline = -1;
    if (orientation == GTK_ORIENTATION_VERTICAL && forSize >= 0) {
        if (GtkWidget* chosen = fittingChoice(widget, forSize)) {
            gtk_widget_measure(chosen, orientation, forSize, minimum, natural, nullptr, nullptr);
        }
        return;
    }
    // Across: the narrowest choice. Down without a width: room for
    // whichever shows.
    bool first = true;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (!gtk_widget_get_visible(child)) {
            continue;
        }
        int least = 0, wanted = 0;
        gtk_widget_measure(child, orientation, -1, &least, &wanted, nullptr, nullptr);
        if (orientation == GTK_ORIENTATION_HORIZONTAL) {
            *minimum = first ? least : std::min(*minimum, least);
            *natural = wanted;
        } else {
            *minimum = std::max(*minimum, least);
            *natural = std::max(*natural, wanted);
        }
        first = false;
    }
    *natural = std::max(*natural, *minimum);
}

// Which child shows depends on the width, and so does the height.
GtkSizeRequestMode fittingRequestMode(GtkWidget*) {
    return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

void fittingSizeAllocate(GtkWidget* widget, int width, int height, int baseline) {
    GtkWidget* chosen = fittingChoice(widget, width);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        gtk_widget_set_child_visible(child, child == chosen);
    }
    if (chosen != nullptr) {
        gtk_widget_allocate(chosen, width, height, baseline, nullptr);
    }
}

void fittingDispose(GObject* object) {
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(object))) {
        gtk_widget_unparent(child);
    }
    G_OBJECT_CLASS(quorvel_fitting_parent_class)->dispose(object);
}

}  // namespace

static void quorvel_fitting_class_init(QuorvelFittingClass* klass) {
    GTK_WIDGET_CLASS(klass)->get_request_mode = fittingRequestMode;
    GTK_WIDGET_CLASS(klass)->measure = fittingMeasure;
    GTK_WIDGET_CLASS(klass)->size_allocate = fittingSizeAllocate;
    G_OBJECT_CLASS(klass)->dispose = fittingDispose;
}

static void quorvel_fitting_init(QuorvelFitting*) {}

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

// The first that fits: its children in the view's order as GTK's siblings.
GtkWidget* newFitting(const ui::Node&, ui::WidgetFamilies&) {
    return GTK_WIDGET(g_object_new(quorvel_fitting_get_type(), nullptr));
}

GtkWidget* childAt(GtkWidget* container, std::size_t index) {
    GtkWidget* child = gtk_widget_get_first_child(container);
    for (std::size_t i = 0; child != nullptr && i < index; ++i) {
        child = gtk_widget_get_next_sibling(child);
    }
    return child;
}

void insertChoice(GtkWidget* container, GtkWidget* child, std::size_t index) {
    gtk_widget_insert_before(child, container, childAt(container, index));
    gtk_widget_queue_resize(container);
}

void moveChoice(GtkWidget* container, GtkWidget* child, std::size_t index) {
    GtkWidget* at = childAt(container, index);
    if (at != child) {
        gtk_widget_insert_before(child, container, at);
        gtk_widget_queue_resize(container);
    }
}

void removeChoice(GtkWidget* container, GtkWidget* child) {
    if (gtk_widget_get_parent(child) == container) {
        gtk_widget_unparent(child);
        gtk_widget_queue_resize(container);
    }
}

constexpr ChildSlots choiceSlots{insertChoice, moveChoice, removeChoice};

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
const KindRow fittingKind{
    .kind = Kind::fitting, .create = newFitting, .update = updateBox, .children = &choiceSlots};
const KindRow splitViewKind{.kind = Kind::splitView,
                            .create = newSplitView,
                            .connect = connectSplitView,
                            .update = updateSplitView,
                            .refresh = refreshSplitView,
                            .children = &sideSlots};

}  // namespace quorvel::gtk
