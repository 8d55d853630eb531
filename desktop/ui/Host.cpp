/*
 * Turns changes of state into renders, and the difference between two renders into presenter calls
 * and hooks. A change posts one closure to the executor; render() then builds the tree, collects
 * its attachments under path ids and hands the tree to the renderer. Those ids are matched against
 * the sheets, alerts and lifetimes kept from the last render to find what is new, kept or gone.
 * The program's own actions are gathered on the way and run once the host holds the new state.
 * Posted closures and presenter callbacks hold the shared link instead of the host, so they find
 * null after the host is destroyed.
 */
#include "desktop/ui/Host.hpp"

#include <algorithm>
#include <utility>

namespace quorvel::ui {

void Host::Link::markDirty() {
    // Held while asking, so the host cannot go away in between.
    std::lock_guard lock(mutex_);
    // The link's mutex is held here and the host's own is taken inside, so code holding the host's
    // mutex must not call into the link. The executor must also queue the closure: run inside
    // post(), it would lock this mutex again in current().
    if (host_ != nullptr) {
        host_->markDirty();
    }
}

void Host::Link::askAfterRender() {
    std::lock_guard lock(mutex_);
    if (host_ != nullptr) {
        host_->askAfterRender();
    }
}

// The lock is released on return, so the pointer can be relied on only on the main thread, where
// hosts are destroyed.
Host* Host::Link::current() {
    std::lock_guard lock(mutex_);
    return host_;
}

// A node that has attachments, under its path. Holding the attachments by shared pointer keeps
// them alive without the node.
struct Host::Seen {
    std::string id;
    std::shared_ptr<Attachments> attachments;
};

struct Host::Collected {
    std::vector<Seen> seen;
    std::vector<std::unique_ptr<ShownSheet>> sheets;
    std::vector<std::unique_ptr<ShownAlert>> alerts;
};

Host::Host(rt::Executor& mainExecutor, std::function<Node()> body)
    : executor_(mainExecutor), body_(std::move(body)), link_(std::make_shared<Link>()) {
    link_->host_ = this;
}

Host::~Host() {
    {
        // Waits for a markDirty() under way on another thread; after this, fields and posted
        // closures find no host.
        std::lock_guard lock(link_->mutex_);
        link_->host_ = nullptr;
    }
    if (presenter_ != nullptr) {
        for (const auto& alert : alerts_) {
            presenter_->dismissAlert(alert->alert.id);
        }
        // Sheets are stored outer before inner, so going backwards takes a nested sheet away
        // before its parent.
        for (auto it = sheets_.rbegin(); it != sheets_.rend(); ++it) {
            presenter_->dismiss((*it)->sheet.id);
        }
    }
    // A loop of its own, so that all tasks are cancelled before the first disappearance handler
    // runs.
    for (auto& [id, live] : live_) {
        live.token.cancel();
    }
    for (auto& [id, live] : live_) {
        if (live.onDisappear) {
            live.onDisappear();
        }
    }
}

void Host::setRenderer(std::function<void(const Node&)> renderer) {
    renderer_ = std::move(renderer);
}

// Not owned: the destructor still calls it, so it has to outlive the host or be set to null first.
void Host::setSheetPresenter(SheetPresenter* presenter) {
    presenter_ = presenter;
}

void Host::setAfterRender(std::function<void()> hook) {
    afterRender_ = std::move(hook);
}

void Host::askAfterRender() {
    afterRenderAsked_ = true;
    if (afterRenderPosted_) {
        return;
    }
    // Kept apart from afterRenderAsked_: a render may serve the ask while this closure is still
    // queued, and the closure then finds nothing asked for.
    afterRenderPosted_ = true;
    executor_.post([link = link_] {
        Host* host = link->current();
        if (host == nullptr) {
            return;
        }
        // Cleared even when the hook is left to a render, so that a later ask can post again.
        host->afterRenderPosted_ = false;
        // A render asked for later in the asking turn was posted after this
        // closure: it runs the hook once it has the new widgets.
        if (!host->rendering_ && !host->renderPending()) {
            host->runAfterRender();
        }
    });
}

void Host::runAfterRender() {
    if (!afterRenderAsked_) {
        return;
    }
    // Cleared before the call, so an ask made by the hook itself is kept for another run.
    afterRenderAsked_ = false;
    if (afterRender_) {
        afterRender_();
    }
}

void Host::markDirty() {
    {
        std::lock_guard lock(mutex_);
        if (scheduled_) {
            return;
        }
        // Set before posting, so further changes return above: three set() calls in one turn post
        // one closure.
        scheduled_ = true;
    }
    executor_.post([link = link_] {
        // A direct render() in the meantime clears scheduled_, and this closure then does nothing.
        Host* host = link->current();
        // Posted closures run on the main thread, where hosts are destroyed,
        // so the host read above is still there.
        if (host != nullptr && host->renderPending()) {
            host->render();
        }
    });
}

bool Host::renderPending() const {
    std::lock_guard lock(mutex_);
    return scheduled_;
}

// The pointers lead into sheets_, which a render replaces, so they are not to be kept across one.
std::vector<const Host::PresentedSheet*> Host::presentedSheets() const {
    std::vector<const PresentedSheet*> sheets;
    for (const auto& shown : sheets_) {
        sheets.push_back(&shown->sheet);
    }
    return sheets;
}

const Host::PresentedSheet* Host::sheet(const std::string& id) const {
    for (const auto& shown : sheets_) {
        if (shown->sheet.id == id) {
            return &shown->sheet;
        }
    }
    return nullptr;
}

// An id that is no longer shown is ignored: a close may be reported after a render took the sheet
// away.
void Host::closeSheetAsUser(const std::string& id) {
    for (const auto& shown : sheets_) {
        if (shown->sheet.id == id && shown->presented.set) {
            // The setter asks for the render that dismisses the sheet.
            shown->presented.set(false);
            return;
        }
    }
}

std::vector<const Host::PresentedAlert*> Host::presentedAlerts() const {
    std::vector<const PresentedAlert*> alerts;
    for (const auto& shown : alerts_) {
        alerts.push_back(&shown->alert);
    }
    return alerts;
}

void Host::answerAlert(const std::string& id, int index) {
    for (const auto& shown : alerts_) {
        if (shown->alert.id == id) {
            // Copies: the setter may render and replace the list.
            Binding<bool> presented = shown->presented;
            std::function<void(int)> answered = shown->answered;
            if (presented.set) {
                presented.set(false);
            }
            if (answered) {
                answered(index);
            }
            return;
        }
    }
}

void Host::retireAlerts(const std::vector<std::unique_ptr<ShownAlert>>& shown) {
    auto gone = [&](const std::unique_ptr<ShownAlert>& old) {
        return std::none_of(shown.begin(), shown.end(),
                            [&](const auto& alert) { return alert->alert.id == old->alert.id; });
    };
    if (presenter_ != nullptr) {
        for (const auto& old : alerts_) {
            if (gone(old)) {
                presenter_->dismissAlert(old->alert.id);
            }
        }
    }
    // Erased after the presenter calls, because erasing moves the elements that the loop above
    // reads.
    std::erase_if(alerts_, gone);
}

void Host::placeAlerts(std::vector<std::unique_ptr<ShownAlert>> shown) {
    if (presenter_ != nullptr) {
        for (const auto& alert : shown) {
            const std::string& id = alert->alert.id;
            if (std::any_of(alerts_.begin(), alerts_.end(),
                            [&](const auto& old) { return old->alert.id == id; })) {
                continue;
            }
            // The closure carries the id, not the callback: answerAlert() looks the alert up when
            // the answer comes, so the callback of the latest render gets it.
            presenter_->presentAlert(id, alert->alert.parentId, alert->alert.title,
                                     alert->alert.actions, [link = link_, id](int index) {
                                         if (Host* host = link->current()) {
                                             host->answerAlert(id, index);
                                         }
                                     });
        }
    }
    alerts_ = std::move(shown);
}

namespace {

// A node's place among its siblings: its kind and its key, or else its position.
void appendSegment(std::string& path, const Node& child, std::size_t index) {
    path += '/';
    path += kindName(child.kind);
    // A keyed child keeps its path when it moves among its siblings; the third child without a key
    // ends in ":2" and gets another path when it moves. The kind is part of both, so a node of
    // another kind in the same place counts as new.
    if (child.modifiers.key) {
        path += '=';
        path += *child.modifiers.key;
    } else {
        path += ':';
        path += std::to_string(index);
    }
}

}  // namespace

std::string Host::sheetId(const std::string& path, std::size_t index) {
    // newestOnDismiss() rebuilds ids with this to find a sheet's node again, so collect() has to
    // use it too.
    return path + "#sheet" + std::to_string(index);
}

// Walks the tree parents first. path is one buffer shared by the whole walk: a call may extend it
// for a child but has to hand it back as it was.
void Host::collect(const Node& node, std::string& path, const std::string& inSheet,
                   Collected& collected) {
    if (node.attachments) {
        collected.seen.push_back({path, node.attachments});
        const auto& alerts = node.attachments->alerts;
        for (std::size_t i = 0; i < alerts.size(); ++i) {
            const AlertAttachment& alert = alerts[i];
            if (!alert.presented.get || !alert.presented.get()) {
                continue;
            }
            auto shown = std::make_unique<ShownAlert>();
            shown->alert = {path + "#alert" + std::to_string(i), inSheet, alert.title,
                            alert.actions};
            shown->presented = alert.presented;
            shown->answered = alert.answered;
            collected.alerts.push_back(std::move(shown));
        }
        const auto& attached = node.attachments->sheets;
        for (std::size_t i = 0; i < attached.size(); ++i) {
            const SheetAttachment& sheet = attached[i];
            // Tested before content() is called, so the content of a sheet that is not shown is
            // never built.
            if (!sheet.presented.get || !sheet.presented.get() || !sheet.content) {
                continue;
            }
            auto shown = std::make_unique<ShownSheet>();
            shown->sheet.id = sheetId(path, i);
            shown->sheet.parentId = inSheet;
            shown->sheet.content = sheet.content();
            shown->presented = sheet.presented;
            shown->onDismiss = sheet.onDismiss;
            // Taken before the move empties shown. The object stays in place on the heap while the
            // recursion below adds sheets to the vector.
            const ShownSheet& placed = *shown;
            // Added before its content is walked, so a parent comes before its nested sheets and
            // is presented first.
            collected.sheets.push_back(std::move(shown));
            // Paths inside the sheet start with its id, so they cannot clash with those of the
            // window, and a nested sheet's id is longer than its parent's.
            std::string inner = placed.sheet.id + ">";
            collect(placed.sheet.content, inner, placed.sheet.id, collected);
        }
    }
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        std::size_t length = path.size();
        appendSegment(path, node.children[i], i);
        collect(node.children[i], path, inSheet, collected);
        path.resize(length);
    }
}

void Host::render() {
    // A render from within body() or the renderer would replace state still in use, so it becomes
    // a posted one.
    if (rendering_) {
        markDirty();
        return;
    }
    rendering_ = true;
    {
        std::lock_guard lock(mutex_);
        // Cleared before body() runs, so that a change made during this render schedules another.
        scheduled_ = false;
    }
    ++renders_;

    Node tree;
    Collected collected;
    try {
        tree = body_();
        std::string path = kindName(tree.kind);
        collect(tree, path, "", collected);
        if (renderer_) {
            renderer_(tree);
        }
    } catch (...) {
        // The old tree, sheets, alerts and lifetimes are still in place here, so a later render
        // compares against them as if this one had not run.
        rendering_ = false;
        throw;
    }

    // What the new tree sets off runs after the host holds it, in this order.
    std::vector<std::function<void()>> dismissals, disappearances, rest;
    // Alerts that went are taken away before the sheets they may sit on.
    retireAlerts(collected.alerts);
    retireSheets(collected, dismissals);
    showSheets(collected.sheets);
    placeAlerts(std::move(collected.alerts));
    followLifetimes(collected.seen, disappearances, rest);
    tree_ = std::move(tree);
    sheets_ = std::move(collected.sheets);
    // Cleared before the actions run, so one that calls render() gets it at once. The lists are
    // locals, so such a render does not disturb them.
    rendering_ = false;

    for (auto* list : {&dismissals, &disappearances, &rest}) {
        for (auto& action : *list) {
            action();
        }
    }
    runAfterRender();
}

void Host::retireSheets(const Collected& collected,
                        std::vector<std::function<void()>>& dismissals) {
    const auto& shown = collected.sheets;
    std::vector<ShownSheet*> gone;
    for (auto& old : sheets_) {
        if (std::none_of(shown.begin(), shown.end(),
                         [&](const auto& sheet) { return sheet->sheet.id == old->sheet.id; })) {
            gone.push_back(old.get());
        }
    }
    // The innermost first: a sheet's id is longer than the one it came from.
    std::stable_sort(gone.begin(), gone.end(), [](const ShownSheet* a, const ShownSheet* b) {
        return a->sheet.id.size() > b->sheet.id.size();
    });
    for (ShownSheet* sheet : gone) {
        if (presenter_ != nullptr) {
            presenter_->dismiss(sheet->sheet.id);
        }
        // A sheet that went with the content it came from (its Bool still
        // true) is closed for good, so it does not come back with that content.
        if (sheet->presented.get && sheet->presented.set && sheet->presented.get()) {
            // The binding is copied because its ShownSheet is destroyed when render() replaces
            // sheets_, before this action runs. It also goes in ahead of the sheet's dismiss
            // action.
            dismissals.push_back([presented = sheet->presented] { presented.set(false); });
        }
        if (std::function<void()> action = newestOnDismiss(collected.seen, *sheet)) {
            dismissals.push_back(std::move(action));
        }
    }
}

std::function<void()> Host::newestOnDismiss(const std::vector<Seen>& seen,
                                            const ShownSheet& sheet) {
    // Stays the choice when the node went too and no attachment rebuilds this id. The result may
    // be empty, which the caller tests for.
    const std::function<void()>* newest = &sheet.onDismiss;
    for (const Seen& s : seen) {
        const auto& attached = s.attachments->sheets;
        for (std::size_t i = 0; i < attached.size(); ++i) {
            if (sheetId(s.id, i) == sheet.sheet.id) {
                newest = &attached[i].onDismiss;  // the last node of the place wins
            }
        }
    }
    return *newest;
}

void Host::showSheets(const std::vector<std::unique_ptr<ShownSheet>>& shown) {
    if (presenter_ == nullptr) {
        return;
    }
    for (const auto& sheet : shown) {
        const std::string& id = sheet->sheet.id;
        // sheets_ still holds the last render's sheets here; render() replaces it later, or new
        // sheets would be taken for old ones.
        if (std::any_of(sheets_.begin(), sheets_.end(),
                        [&](const auto& old) { return old->sheet.id == id; })) {
            presenter_->update(id, sheet->sheet.content);
            continue;
        }
        presenter_->present(id, sheet->sheet.parentId, sheet->sheet.content, [link = link_, id] {
            if (Host* host = link->current()) {
                host->closeSheetAsUser(id);
            }
        });
    }
}

void Host::followLifetimes(const std::vector<Seen>& seen,
                           std::vector<std::function<void()>>& disappearances,
                           std::vector<std::function<void()>>& rest) {
    std::map<std::string, Live> next;
    for (const Seen& s : seen) {
        if (next.count(s.id)) {
            continue;  // a second node in the same place has no hooks of its own
        }
        const Attachments& attached = *s.attachments;
        Live live;
        if (auto found = live_.find(s.id); found == live_.end()) {
            if (attached.onAppear) {
                rest.push_back(attached.onAppear);
            }
            if (attached.task) {
                rest.push_back(
                    [start = attached.task, token = live.token] { rt::start(start(token)); });
            }
        } else {
            // Moves the token along, so a running task goes on undisturbed and is not started
            // again by a later render.
            live = std::move(found->second);
            // Taking out the nodes that are still there leaves in live_ just those that went.
            live_.erase(found);
            observeChanges(live.observed, attached.observers, rest);
        }
        // Refreshed by each render: the next one compares with these values, and the newest
        // disappearance handler is the one that runs.
        live.observed = attached.observers;
        live.onDisappear = attached.onDisappear;
        next.emplace(s.id, std::move(live));
    }
    // What is left went with this render.
    for (auto& [id, live] : live_) {
        live.token.cancel();
        if (live.onDisappear) {
            disappearances.push_back(std::move(live.onDisappear));
        }
    }
    live_ = std::move(next);
}

void Host::observeChanges(const std::vector<ChangeObserver>& before,
                          const std::vector<ChangeObserver>& now,
                          std::vector<std::function<void()>>& actions) {
    for (std::size_t i = 0; i < now.size() && i < before.size(); ++i) {
        // Observers are matched by position, and values are compared only when both sides share a
        // comparer. A slot with another comparer, or one beyond the shorter list, stays silent;
        // going from 5 to 6 queues the new action.
        if (before[i].equal == now[i].equal &&
            !now[i].equal(before[i].value.get(), now[i].value.get())) {
            actions.push_back(now[i].action);
        }
    }
}

}  // namespace quorvel::ui
