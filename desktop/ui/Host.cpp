#include "desktop/ui/Host.hpp"

#include <algorithm>
#include <utility>

namespace quorvel::ui {

void Host::Link::markDirty() {
    // Held while asking, so the host cannot go away in between.
    std::lock_guard lock(mutex_);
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
        std::lock_guard lock(link_->mutex_);
        link_->host_ = nullptr;
    }
    if (presenter_ != nullptr) {
        for (const auto& alert : alerts_) {
            presenter_->dismissAlert(alert->alert.id);
        }
        for (auto it = sheets_.rbegin(); it != sheets_.rend(); ++it) {
            presenter_->dismiss((*it)->sheet.id);
        }
    }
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
    afterRenderPosted_ = true;
    executor_.post([link = link_] {
        Host* host;
        {
            std::lock_guard lock(link->mutex_);
            host = link->host_;
        }
        if (host == nullptr) {
            return;
        }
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
        scheduled_ = true;
    }
    executor_.post([link = link_] {
        Host* host;
        {
            std::lock_guard lock(link->mutex_);
            host = link->host_;
        }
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

void Host::placeAlerts(std::vector<std::unique_ptr<ShownAlert>> shown) {
    auto has = [](const std::vector<std::unique_ptr<ShownAlert>>& list, const std::string& id) {
        return std::any_of(list.begin(), list.end(),
                           [&](const auto& alert) { return alert->alert.id == id; });
    };
    if (presenter_ != nullptr) {
        for (const auto& old : alerts_) {
            if (!has(shown, old->alert.id)) {
                presenter_->dismissAlert(old->alert.id);
            }
        }
        for (const auto& alert : shown) {
            if (has(alerts_, alert->alert.id)) {
                continue;
            }
            presenter_->presentAlert(alert->alert.id, alert->alert.parentId, alert->alert.title,
                                     alert->alert.actions,
                                     [link = link_, id = alert->alert.id](int index) {
                                         Host* host;
                                         {
                                             std::lock_guard lock(link->mutex_);
                                             host = link->host_;
                                         }
                                         if (host != nullptr) {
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
    if (child.modifiers.key) {
        path += '=';
        path += *child.modifiers.key;
    } else {
        path += ':';
        path += std::to_string(index);
    }
}

}  // namespace

void Host::collect(const Node& node, std::string& path, const std::string& sheetId,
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
            shown->alert = {path + "#alert" + std::to_string(i), sheetId, alert.title,
                            alert.actions};
            shown->presented = alert.presented;
            shown->answered = alert.answered;
            collected.alerts.push_back(std::move(shown));
        }
        const auto& attached = node.attachments->sheets;
        for (std::size_t i = 0; i < attached.size(); ++i) {
            const SheetAttachment& sheet = attached[i];
            if (!sheet.presented.get || !sheet.presented.get() || !sheet.content) {
                continue;
            }
            auto shown = std::make_unique<ShownSheet>();
            shown->sheet.id = path + "#sheet" + std::to_string(i);
            shown->sheet.parentId = sheetId;
            shown->sheet.content = sheet.content();
            shown->presented = sheet.presented;
            shown->onDismiss = sheet.onDismiss;
            const ShownSheet& placed = *shown;
            collected.sheets.push_back(std::move(shown));
            std::string inner = placed.sheet.id + ">";
            collect(placed.sheet.content, inner, placed.sheet.id, collected);
        }
    }
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        std::size_t length = path.size();
        appendSegment(path, node.children[i], i);
        collect(node.children[i], path, sheetId, collected);
        path.resize(length);
    }
}

void Host::render() {
    if (rendering_) {
        markDirty();
        return;
    }
    rendering_ = true;
    {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
    }
    ++renders_;

    Node tree;
    Collected collected;
    std::vector<Seen>& seen = collected.seen;
    std::vector<std::unique_ptr<ShownSheet>>& shown = collected.sheets;
    try {
        tree = body_();
        std::string path = kindName(tree.kind);
        collect(tree, path, "", collected);
        if (renderer_) {
            renderer_(tree);
        }
    } catch (...) {
        rendering_ = false;
        throw;
    }

    std::vector<std::function<void()>> dismissals, disappearances, rest;

    // Sheets: gone ones first, the innermost before the sheet it came from;
    // their dismiss action is the newest one the tree gives.
    std::map<std::string, std::function<void()>> dismissers;
    for (const Seen& s : seen) {
        for (std::size_t i = 0; i < s.attachments->sheets.size(); ++i) {
            dismissers[s.id + "#sheet" + std::to_string(i)] = s.attachments->sheets[i].onDismiss;
        }
    }
    auto isShown = [&](const std::string& id) {
        return std::any_of(shown.begin(), shown.end(),
                           [&](const auto& sheet) { return sheet->sheet.id == id; });
    };
    // Alerts that went are taken away before the sheets they may sit on.
    {
        std::vector<std::unique_ptr<ShownAlert>> alerts = std::move(collected.alerts);
        auto has = [&](const std::string& id) {
            return std::any_of(alerts.begin(), alerts.end(),
                               [&](const auto& alert) { return alert->alert.id == id; });
        };
        if (presenter_ != nullptr) {
            for (const auto& old : alerts_) {
                if (!has(old->alert.id)) {
                    presenter_->dismissAlert(old->alert.id);
                }
            }
        }
        std::erase_if(alerts_, [&](const auto& old) { return !has(old->alert.id); });
        collected.alerts = std::move(alerts);
    }
    std::vector<ShownSheet*> gone;
    for (auto& old : sheets_) {
        if (!isShown(old->sheet.id)) {
            gone.push_back(old.get());
        }
    }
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
            dismissals.push_back([presented = sheet->presented] { presented.set(false); });
        }
        auto newest = dismissers.find(sheet->sheet.id);
        std::function<void()> action =
            newest != dismissers.end() ? newest->second : sheet->onDismiss;
        if (action) {
            dismissals.push_back(std::move(action));
        }
    }
    if (presenter_ != nullptr) {
        for (const auto& sheet : shown) {
            const std::string& id = sheet->sheet.id;
            bool wasShown = std::any_of(sheets_.begin(), sheets_.end(),
                                        [&](const auto& old) { return old->sheet.id == id; });
            if (wasShown) {
                presenter_->update(id, sheet->sheet.content);
            } else {
                presenter_->present(id, sheet->sheet.parentId, sheet->sheet.content,
                                    [link = link_, id] {
                                        Host* host;
                                        {
                                            std::lock_guard lock(link->mutex_);
                                            host = link->host_;
                                        }
                                        if (host != nullptr) {
                                            host->closeSheetAsUser(id);
                                        }
                                    });
            }
        }
    }

    placeAlerts(std::move(collected.alerts));

    // Lifetime hooks, in tree order.
    std::map<std::string, Live> next;
    for (const Seen& s : seen) {
        if (next.count(s.id)) {
            continue;  // a second node in the same place has no hooks of its own
        }
        const Attachments& attached = *s.attachments;
        Live live;
        auto found = live_.find(s.id);
        if (found == live_.end()) {
            if (attached.onAppear) {
                rest.push_back(attached.onAppear);
            }
            if (attached.task) {
                rest.push_back(
                    [start = attached.task, token = live.token] { rt::start(start(token)); });
            }
        } else {
            live = std::move(found->second);
            live_.erase(found);
            for (std::size_t i = 0; i < attached.observers.size(); ++i) {
                const ChangeObserver& now = attached.observers[i];
                if (i < live.observed.size() && live.observed[i].equal == now.equal &&
                    !now.equal(live.observed[i].value.get(), now.value.get())) {
                    rest.push_back(now.action);
                }
            }
        }
        live.observed = attached.observers;
        live.onDisappear = attached.onDisappear;
        next.emplace(s.id, std::move(live));
    }
    for (auto& [id, live] : live_) {
        live.token.cancel();
        if (live.onDisappear) {
            disappearances.push_back(std::move(live.onDisappear));
        }
    }
    live_ = std::move(next);
    tree_ = std::move(tree);
    sheets_ = std::move(shown);
    rendering_ = false;

    for (auto* list : {&dismissals, &disappearances, &rest}) {
        for (auto& action : *list) {
            action();
        }
    }
    runAfterRender();
}

}  // namespace quorvel::ui
