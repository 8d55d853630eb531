#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ui/Node.hpp"
#include "platform/rt/Executor.hpp"

namespace quorvel::ui {

// Shows a host's sheets. Ids are stable for a sheet's presentation; a nested
// sheet names the sheet it was presented from. closedByUser is for a close the
// program did not ask for (the window's close control, Escape): the host then
// turns the sheet's Bool false and dismisses it in the next render.
class SheetPresenter {
public:
    virtual ~SheetPresenter() = default;
    virtual void present(const std::string& id, const std::string& parentId, const Node& content,
                         std::function<void()> closedByUser) = 0;
    virtual void update(const std::string& id, const Node& content) = 0;
    // Also called when the user's close already took the sheet away.
    virtual void dismiss(const std::string& id) = 0;
    // Alerts, over the sheet parentId names ("" the window): answered gets
    // the index of the action the user chose, after the alert is gone.
    virtual void presentAlert(const std::string& /*id*/, const std::string& /*parentId*/,
                              const std::string& /*title*/,
                              const std::vector<std::string>& /*actions*/,
                              std::function<void(int)> /*answered*/) {}
    // Also called when the user's answer already took the alert away.
    virtual void dismissAlert(const std::string& /*id*/) {}
};

// One window's view: calls body() and hands the tree to its renderer, at most
// once per turn of the main executor however many fields and settings changed,
// and runs the tree's hooks: appearance handlers, view-bound tasks, change
// observers and sheets. Main thread only, except markDirty().
class Host {
public:
    // What fields and settings hold to ask for a render; outlives its host
    // safely (a render asked for after the host went is dropped).
    class Link {
    public:
        // Any thread.
        void markDirty();
        // Main thread: as Host::askAfterRender.
        void askAfterRender();

    private:
        friend class Host;
        // The host, while it lives.
        Host* current();
        std::mutex mutex_;
        Host* host_ = nullptr;
    };

    struct PresentedSheet {
        std::string id;
        std::string parentId;  // "" for a sheet of the window itself
        Node content;
    };
    struct PresentedAlert {
        std::string id;
        std::string parentId;
        std::string title;
        std::vector<std::string> actions;
    };

    Host(rt::Executor& mainExecutor, std::function<Node()> body);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Where each render's tree goes (a window's reconciler); headless hosts
    // have none and are queried through tree().
    void setRenderer(std::function<void(const Node&)> renderer);
    void setSheetPresenter(SheetPresenter* presenter);
    // What runs after a render that was asked for it: work on the widgets a
    // render brings (the native bridge's walk over buttons and tooltips).
    void setAfterRender(std::function<void()> hook);
    // The hook runs once after the render this turn asks for, when the
    // renderer and the sheets have the new tree; with no render asked for by
    // the end of the turn, on a turn of its own. Asks before it runs share it.
    void askAfterRender();

    const std::shared_ptr<Link>& link() const { return link_; }
    // Any thread: one render on a later turn of the main executor.
    void markDirty();
    // Renders now (the first render when the window opens). A render asked
    // for while one runs follows on the next turn.
    void render();

    bool renderPending() const;
    std::size_t renderCount() const { return renders_; }
    const Node& tree() const { return tree_; }
    // In presentation order, outer sheets before the ones presented from them.
    std::vector<const PresentedSheet*> presentedSheets() const;
    const PresentedSheet* sheet(const std::string& id) const;
    // As if the user closed the sheet (its close control or Escape).
    void closeSheetAsUser(const std::string& id);
    std::vector<const PresentedAlert*> presentedAlerts() const;
    // As if the user chose the action at `index`: the alert's Bool turns
    // false, then its answer runs.
    void answerAlert(const std::string& id, int index);

private:
    struct Live {
        rt::CancellationToken token;
        std::function<void()> onDisappear;
        std::vector<ChangeObserver> observed;
        bool fresh = false;
    };
    struct ShownSheet {
        PresentedSheet sheet;
        Binding<bool> presented;
        std::function<void()> onDismiss;
    };
    struct ShownAlert {
        PresentedAlert alert;
        Binding<bool> presented;
        std::function<void(int)> answered;
    };
    struct Seen;
    struct Collected;

    // A sheet's id: the path of the node it is attached to and its index there.
    static std::string sheetId(const std::string& path, std::size_t index);
    // The tree's attachments by path (a node's kind and key, or else its
    // position, at every level), and the sheets and alerts it presents; a
    // sheet's content is collected under the sheet.
    void collect(const Node& node, std::string& path, const std::string& inSheet,
                 Collected& collected);
    // The steps of a render, in their order: alerts that went, sheets that
    // went (innermost first, their dismiss actions into `dismissals`), new
    // and updated sheets, new alerts, then lifetimes.
    void retireAlerts(const std::vector<std::unique_ptr<ShownAlert>>& shown);
    void retireSheets(const Collected& collected, std::vector<std::function<void()>>& dismissals);
    // The dismiss action the tree gives the sheet now, else the one it was shown with.
    static std::function<void()> newestOnDismiss(const std::vector<Seen>& seen,
                                                 const ShownSheet& sheet);
    void showSheets(const std::vector<std::unique_ptr<ShownSheet>>& shown);
    void placeAlerts(std::vector<std::unique_ptr<ShownAlert>> shown);
    void followLifetimes(const std::vector<Seen>& seen,
                         std::vector<std::function<void()>>& disappearances,
                         std::vector<std::function<void()>>& rest);
    // The actions of the observers whose value differs from the last render's.
    static void observeChanges(const std::vector<ChangeObserver>& before,
                               const std::vector<ChangeObserver>& now,
                               std::vector<std::function<void()>>& actions);
    void runAfterRender();

    rt::Executor& executor_;
    std::function<Node()> body_;
    std::function<void(const Node&)> renderer_;
    SheetPresenter* presenter_ = nullptr;
    std::function<void()> afterRender_;
    bool afterRenderAsked_ = false;
    bool afterRenderPosted_ = false;  // a turn that runs it without a render is posted
    std::shared_ptr<Link> link_;

    mutable std::mutex mutex_;
    bool scheduled_ = false;  // a render is posted and has not started

    bool rendering_ = false;
    std::size_t renders_ = 0;
    Node tree_;
    std::map<std::string, Live> live_;
    std::vector<std::unique_ptr<ShownSheet>> sheets_;
    std::vector<std::unique_ptr<ShownAlert>> alerts_;
};

}  // namespace quorvel::ui
