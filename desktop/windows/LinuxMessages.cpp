/*
 * Draws a list of inbox messages and runs the network actions behind its buttons. A button calls a
 * static starter (refresh, markRead or vote), which claims the shared busy flag and starts a
 * coroutine. The coroutine makes the service call through rt::offMain, writes the outcome to the
 * State fields and clears busy; body() and card() build the tree from those same fields.
 * Coroutines hold State by shared_ptr and not the window, so a running action can finish after the
 * window is gone. A timer loop goes through the same refresh starter.
 */
#include "desktop/windows/LinuxMessages.hpp"

#include <time.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include "core/SettingsKeys.hpp"
#include "desktop/ui/Palette.hpp"
#include "desktop/windows/WindowFrame.hpp"
#include "linux/desktop/LinuxDesktopSupport.hpp"
#include "platform/Text.hpp"

namespace quorvel {

using namespace ui;

namespace {

// Keeps counting while the computer sleeps, so a refresh is due 900 s of
// wall time after the last one, suspended or not.
std::chrono::nanoseconds sinceBoot() {
    struct timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // tv_nsec holds only the part below one second, so both are added: 12 s and 500,000,000 ns
    // make 12.5 s.
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

// The parameter hides the member of the same name and is moved from first, so the cached list must
// be read through this->inbox. That relies on inbox being declared before messages.
LinuxMessages::State::State(Host& host, SettingsStore& store,
                            std::shared_ptr<LinuxInboxService> inbox)
    : inbox(std::move(inbox)),
      notifications(host, store, settings::linuxInboxNotifications),
      messages(host, this->inbox->cached()),
      busy(host, false),
      status(host, "") {}

LinuxMessages::Services LinuxMessages::Services::live() {
    return {.openLink = [](const std::string& link) { LinuxDesktopSupport::open(link); }};
}

// The host's callback reads state_, which is built after host_ because its fields need the host.
// Rendering may therefore start only once construction is complete.
LinuxMessages::LinuxMessages(rt::Executor& mainExecutor, SettingsStore& store,
                             std::shared_ptr<LinuxInboxService> inbox, Services services,
                             std::chrono::steady_clock::duration refreshInterval)
    : services_(std::move(services)),
      refreshInterval_(refreshInterval),
      host_(mainExecutor, [this] { return body(); }),
      state_(std::make_shared<State>(host_, store, std::move(inbox))) {}

LinuxMessages::~LinuxMessages() = default;

std::string LinuxMessages::dateText(std::int64_t unixSeconds) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kDefault, icu::DateFormat::kDefault));
    if (!format) {
        // If ICU cannot create a format, the date line is left empty.
        return {};
    }
    icu::UnicodeString text;
    // UDate is a double counting milliseconds, so 1,700,000,000 s becomes 1,700,000,000,000.
    // Casting before multiplying keeps the arithmetic in floating point.
    format->format(static_cast<UDate>(unixSeconds) * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Busy is tested and set with no suspension in between, so a request that arrives during another
// action is dropped, not queued.
void LinuxMessages::refresh(const std::shared_ptr<State>& state) {
    if (state->busy.get()) {
        return;
    }
    state->busy.set(true);
    rt::start(refreshing(state));
}

// Takes the pointer by value: the coroutine frame then owns a share of State, while a reference
// could dangle after the first suspension.
rt::Task<void> LinuxMessages::refreshing(std::shared_ptr<State> state) {
    // The off-main lambda gets the service alone, which keeps the UI fields out of its reach.
    std::shared_ptr<LinuxInboxService> inbox = state->inbox;
    auto fetching = rt::offMain([inbox] { return inbox->fetch(); });
    bool failed = false;
    std::vector<Message> received;
    try {
        received = co_await fetching;
    } catch (...) {
        failed = true;
    }
    if (failed) {
        // The messages field is left untouched here, so the list on screen survives a failed
        // fetch.
        state->status.set("Could not refresh messages. Saved messages remain available.");
    } else {
        state->messages.set(std::move(received));
        state->status.set("");
    }
    // Cleared last, so whoever waits for busy to drop finds the list and status already updated.
    state->busy.set(false);
}

void LinuxMessages::markRead(const std::shared_ptr<State>& state, const Message& message) {
    if (state->busy.get()) {
        return;
    }
    state->busy.set(true);
    rt::start(marking(state, message));
}

// Works on its own copy of the message, since the caller's reference need not outlive the first
// suspension. The list changes only after the service call succeeded.
rt::Task<void> LinuxMessages::marking(std::shared_ptr<State> state, Message message) {
    std::shared_ptr<LinuxInboxService> inbox = state->inbox;
    auto sending = rt::offMain([inbox, message] { inbox->markRead(message); });
    bool failed = false;
    try {
        co_await sending;
    } catch (...) {
        failed = true;
    }
    if (failed) {
        state->status.set("Could not mark this message as read. Try again when connected.");
    } else {
        std::vector<Message> messages = state->messages.get();
        auto found = std::find_if(messages.begin(), messages.end(),
                                  [&](const Message& m) { return m.id == message.id; });
        // The id may be absent from the list; the list is then stored and set unchanged.
        if (found != messages.end()) {
            found->read = true;
        }
        // Must come before the move below, which leaves the local list without dependable
        // contents.
        inbox->store(messages);
        state->messages.set(std::move(messages));
        state->status.set("");
    }
    state->busy.set(false);
}

// option is the zero-based position in pollOptions, as card() passes it.
void LinuxMessages::vote(const std::shared_ptr<State>& state, const Message& message,
                         std::int64_t option) {
    if (state->busy.get()) {
        return;
    }
    state->busy.set(true);
    rt::start(voting(state, message, option));
}

rt::Task<void> LinuxMessages::voting(std::shared_ptr<State> state, Message message,
                                     std::int64_t option) {
    std::shared_ptr<LinuxInboxService> inbox = state->inbox;
    auto sending = rt::offMain([inbox, message, option] { return inbox->vote(message, option); });
    bool failed = false;
    std::int64_t recorded = option;
    try {
        // The service's answer replaces the pressed option: pressing 1 and getting 2 back puts the
        // tick on 2.
        recorded = co_await sending;
    } catch (...) {
        failed = true;
    }
    if (failed) {
        state->status.set("Could not save your vote. Try again when connected.");
    } else {
        std::vector<Message> messages = state->messages.get();
        auto found = std::find_if(messages.begin(), messages.end(),
                                  [&](const Message& m) { return m.id == message.id; });
        if (found != messages.end()) {
            found->votedOption = recorded;
            // A vote also counts as reading, so the card loses its dot and its "Mark as read"
            // button.
            found->read = true;
        }
        inbox->store(messages);
        state->messages.set(std::move(messages));
        state->status.set("Vote saved.");
    }
    state->busy.set(false);
}

// Waits before its first refresh, because onAppear already starts one. The interval must be above
// zero, or the inner loop never sleeps and the outer one spins without suspending.
rt::Task<void> LinuxMessages::periodic(std::shared_ptr<State> state,
                                       std::chrono::steady_clock::duration interval,
                                       rt::CancellationToken token) {
    while (!token.isCancelled()) {
        // Fixed once per round, so late wake-ups do not add up. With 900 s the first piece is 30
        // s; if the computer is then suspended for 20 minutes, left turns negative and the refresh
        // follows at once.
        auto due = sinceBoot() + interval;
        // Slept in short pieces against the boot clock, which also counts
        // time spent suspended.
        for (auto left = interval; left > left.zero(); left = due - sinceBoot()) {
            auto piece =
                std::min<std::chrono::steady_clock::duration>(left, std::chrono::seconds(30));
            auto sleeping = rt::sleepFor(piece, token);
            co_await sleeping;
            // Checked after each piece, so a cancelled loop starts no further fetch.
            if (token.isCancelled()) {
                co_return;
            }
        }
        // A refresh that falls due during another action is skipped, and the next attempt comes a
        // full interval later.
        if (!state->busy.get()) {
            refresh(state);
        }
    }
}

// The button handlers capture copies and the shared state, not this, so they do not depend on the
// window or on the list element the card was built from.
Node LinuxMessages::card(const Message& message) const {
    bool busy = state_->busy.get();
    std::vector<Node> options;
    if (message.isPoll()) {
        for (std::size_t i = 0; i < message.pollOptions.size(); ++i) {
            auto number = static_cast<std::int64_t>(i);
            bool chosen = message.votedOption == number;
            // The server's text, of any length: it wraps in its button.
            options.push_back(
                button((chosen ? "✓ " : "") + text::oneLine(message.pollOptions[i]),
                       [state = state_, message, number] { vote(state, message, number); })
                    .fixedSize(false, true)
                    .disabled(busy)
                    .key(std::to_string(i)));
        }
    }
    std::optional<std::string> link = message.link();
    auto openLink = services_.openLink;
    return column(
               Alignment::leading, 8,
               {ui::text((message.read ? "" : "● ") + text::oneLine(message.title))
                    .font(18, Weight::semibold)
                    .colour(Palette::white)
                    .fixedSize(false, true),
                ui::text(message.body).colour(Palette::muted).fixedSize(false, true),
                ui::text(dateText(message.created)).colour(Palette::muted),
                when(link.has_value(), button("Read more…",
                                              [openLink, link] {
                                                  // The handler is created even for a message without
                                                  // a link, so the optional is tested before it is
                                                  // dereferenced. An empty openLink would throw if
                                                  // called.
                                                  if (openLink && link) {
                                                      openLink(*link);
                                                  }
                                              })),
                group(std::move(options)),
                when(!message.read,
                     button("Mark as read", [state = state_, message] { markRead(state, message); })
                         .disabled(busy))})
        .padding(14)
        .fillWidth(Alignment::leading)
        .background(Palette::card);
}

Node LinuxMessages::body() {
    bool busy = state_->busy.get();
    const std::string& status = state_->status.get();
    std::vector<Node> cards;
    for (const auto& message : state_->messages.get()) {
        cards.push_back(card(message).key(std::to_string(message.id)));
    }
    // Taken now because cards is moved into the group below.
    bool empty = cards.empty();
    auto state = state_;
    auto interval = refreshInterval_;
    return column(Alignment::leading, 14,
                  {row(VerticalAlignment::center, 8,
                       {ui::text("Messages").font(24, Weight::semibold).colour(Palette::white),
                        spacer(),
                        button(busy ? "Refreshing…" : "Refresh", [state] { refresh(state); })
                            .disabled(busy)})
                       .fillWidth(),
                   toggle("Notify me about new product messages", state_->notifications.binding()),
                   when(!status.empty(),
                        ui::text(status).colour(Palette::warning).fixedSize(false, true)),
                   scroll(column(Alignment::leading, 14,
                                 {group(std::move(cards)),
                                  when(empty, ui::text("No messages yet.").colour(Palette::muted))})
                              .fillWidth(Alignment::leading))
                       .frame(windowFrame())})
        .padding(20)
        // Never so narrow that the switch's label is cut.
        .frame(windowFrame(kMinimumWidth, kMinimumHeight))
        .background(Palette::background)
        .colourScheme(ColourScheme::dark)
        .onAppear([state] { refresh(state); })
        .task([state, interval](rt::CancellationToken token) {
            // periodic() copies the state into its own frame, so it does not rely on this lambda's
            // captures.
            return periodic(state, interval, token);
        });
}

}  // namespace quorvel
