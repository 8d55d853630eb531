#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/ui/Field.hpp"
#include "desktop/ui/Host.hpp"
#include "desktop/ui/Setting.hpp"
#include "desktop/ui/View.hpp"
#include "linux/desktop/LinuxInboxService.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/rt/CancellationToken.hpp"
#include "platform/rt/Executor.hpp"
#include "platform/rt/Task.hpp"

namespace quorvel {

// The "messages" window: the product messages of our inbox, with the switch
// for new-message notifications, refresh, mark read, poll votes and links.
// The list starts from the cache; it is fetched when the window appears and
// every refreshInterval while it is open. One network action at a time.
class LinuxMessages : public ui::View {
public:
    using Message = LinuxInboxService::Message;
    static constexpr std::chrono::seconds kRefreshInterval{900};
    // The smallest window, in points, that shows every fixed text whole.
    static constexpr double kMinimumWidth = 480;
    static constexpr double kMinimumHeight = 420;

    // The library calls of the window besides the inbox; live() is this
    // machine's.
    struct Services {
        // An accepted link (LinuxDesktopSupport::open).
        std::function<void(const std::string& link)> openLink;

        static Services live();
    };

    // store and inbox outlive the window's tasks (a running action finishes
    // after the window closed).
    LinuxMessages(rt::Executor& mainExecutor, SettingsStore& store,
                  std::shared_ptr<LinuxInboxService> inbox, Services services = Services::live(),
                  std::chrono::steady_clock::duration refreshInterval = kRefreshInterval);
    ~LinuxMessages() override;
    LinuxMessages(const LinuxMessages&) = delete;
    LinuxMessages& operator=(const LinuxMessages&) = delete;

    ui::Host& host() { return host_; }
    ui::Node body() override;

    bool busy() const { return state_->busy.get(); }
    const std::string& status() const { return state_->status.get(); }
    const std::vector<Message>& messages() const { return state_->messages.get(); }
    // Expires once the window and every task it started have ended.
    std::weak_ptr<const void> lifetime() const { return state_; }

    // The date line of a message: local date and time in the default format.
    static std::string dateText(std::int64_t unixSeconds);

private:
    struct State {
        State(ui::Host& host, SettingsStore& store, std::shared_ptr<LinuxInboxService> inbox);
        std::shared_ptr<LinuxInboxService> inbox;
        ui::Setting<bool> notifications;
        ui::Field<std::vector<Message>> messages;
        ui::Field<bool> busy;
        ui::Field<std::string> status;
    };

    static void refresh(const std::shared_ptr<State>& state);
    static void markRead(const std::shared_ptr<State>& state, const Message& message);
    static void vote(const std::shared_ptr<State>& state, const Message& message,
                     std::int64_t option);
    static rt::Task<void> refreshing(std::shared_ptr<State> state);
    static rt::Task<void> marking(std::shared_ptr<State> state, Message message);
    static rt::Task<void> voting(std::shared_ptr<State> state, Message message,
                                 std::int64_t option);
    static rt::Task<void> periodic(std::shared_ptr<State> state,
                                   std::chrono::steady_clock::duration interval,
                                   rt::CancellationToken token);
    ui::Node card(const Message& message) const;

    Services services_;
    std::chrono::steady_clock::duration refreshInterval_;
    ui::Host host_;
    std::shared_ptr<State> state_;
};

}  // namespace quorvel
