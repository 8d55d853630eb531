#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ui/Host.hpp"
#include "desktop/ui/Node.hpp"

namespace quorvel::gtk {

// One sheet: an undecorated modal GtkWindow (not an application window) over
// its parent window or parent sheet, holding the sheet's content. Escape
// (unless interactive dismissal is off) and a close request report the
// sheet as closed by the user from the main-thread queue, never from inside
// their own handlers.
struct Sheet {
    // GTK owns the window; this turns null once it is gone (also when GTK
    // destroyed it with its parent).
    GtkWindow* window = nullptr;
    std::function<void()> onDismiss;
    bool interactiveDismissDisabled = false;
    // The sheet presented on top of this one; cleared when that one goes.
    std::weak_ptr<Sheet> nestedSheet;
    std::weak_ptr<Sheet> parentSheet;

    ~Sheet();
};
using SheetRef = std::shared_ptr<Sheet>;

// Sheet operations on their own, below the presenter.
SheetRef createSheet(GtkWidget* content);
// Default size (-1 sides leave GTK's), dismiss callback, the sheet's own CSS
// (a 1-pixel grey border, the corner radius truncated, 10 without one, and
// the background when given) and whether Escape dismisses.
void updateSheet(const SheetRef& sheet, int width, int height, std::function<void()> onDismiss,
                 std::optional<double> cornerRadius, std::optional<ui::Colour> background,
                 bool interactiveDismissDisabled);
// Over the parent sheet when given, else over the window.
void presentSheet(const SheetRef& sheet, GtkWindow* window, const SheetRef& parentSheet);
// The program closes the sheet: every sheet nested over it goes first,
// topmost first, each reporting its dismissal; the sheet's own onDismiss is
// not called.
void dismissSheet(const SheetRef& sheet);
// The user closes the sheet: as dismissSheet, and the sheet's own onDismiss
// runs last.
void dismissSheetChain(const SheetRef& sheet);
// The CSS rule text last installed on the sheet window (for tests).
std::string sheetCss(const SheetRef& sheet);

// Alerts: a GtkMessageDialog with one button per action; Escape inside it
// does nothing.
GtkWidget* createAlert();
// Sets the text (plain, never markup) and appends one button per label, response ids 0, 1, 2…
void updateAlert(GtkWidget* alert, const std::string& title,
                 const std::vector<std::string>& actions);
// Over `window`, or the backend's first window when null. Any answer but the
// dialog's own delete destroys the dialog, then calls `answered` with the
// button's index.
void showAlert(GtkWidget* alert, GtkWindow* window, std::function<void(int)> answered);
void dismissAlert(GtkWidget* alert);

// A host's sheets and alerts in GTK: each sheet's content is reconciled into
// its own window, over the window `parentWindow` names (asked when a sheet
// of the window itself is presented) or over the sheet it came from. Main
// thread only.
class GtkSheetPresenter : public ui::SheetPresenter {
public:
    // afterUserEvent as for GtkWidgetFamilies (the host renders again).
    GtkSheetPresenter(std::function<GtkWindow*()> parentWindow,
                      std::function<void()> afterUserEvent);
    ~GtkSheetPresenter() override;
    GtkSheetPresenter(const GtkSheetPresenter&) = delete;
    GtkSheetPresenter& operator=(const GtkSheetPresenter&) = delete;

    void present(const std::string& id, const std::string& parentId, const ui::Node& content,
                 std::function<void()> closedByUser) override;
    void update(const std::string& id, const ui::Node& content) override;
    void dismiss(const std::string& id) override;
    void presentAlert(const std::string& id, const std::string& parentId, const std::string& title,
                      const std::vector<std::string>& actions,
                      std::function<void(int)> answered) override;
    void dismissAlert(const std::string& id) override;

    // The sheet's or alert's window while it is shown (for tests).
    GtkWindow* sheetWindow(const std::string& id) const;
    SheetRef sheet(const std::string& id) const;
    GtkWindow* alertWindow(const std::string& id) const;

private:
    struct Presented;
    struct ShownAlert;

    void restyle(Presented& presented, const ui::Node& content);
    GtkWindow* parentFor(const std::string& parentId) const;

    std::function<GtkWindow*()> parentWindow_;
    std::function<void()> afterUserEvent_;
    std::map<std::string, std::unique_ptr<Presented>> sheets_;
    std::map<std::string, std::unique_ptr<ShownAlert>> alerts_;
};

}  // namespace quorvel::gtk
