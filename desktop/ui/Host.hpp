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

    private:
        friend class Host;
        std::mutex mutex_;
        Host* host_ = nullptr;
    };

    struct PresentedSheet {
        std::string id;
        std::string parentId;  // "" for a sheet of the window itself
        Node content;
    };

    Host(rt::Executor& mainExecutor, std::function<Node()> body);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Where each render's tree goes (a window's reconciler); headless hosts
    // have none and are queried through tree().
    void setRenderer(std::function<void(const Node&)> renderer);
    void setSheetPresenter(SheetPresenter* presenter);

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
    struct Seen;

    void collect(const Node& node, std::string& path, const std::string& sheetId,
                 std::vector<Seen>& seen, std::vector<std::unique_ptr<ShownSheet>>& sheets);

    rt::Executor& executor_;
    std::function<Node()> body_;
    std::function<void(const Node&)> renderer_;
    SheetPresenter* presenter_ = nullptr;
    std::shared_ptr<Link> link_;

    mutable std::mutex mutex_;
    bool scheduled_ = false;  // a render is posted and has not started

    bool rendering_ = false;
    std::size_t renders_ = 0;
    Node tree_;
    std::map<std::string, Live> live_;
    std::vector<std::unique_ptr<ShownSheet>> sheets_;
};

}  // namespace quorvel::ui
