/*
 * Exercises the messages window through its rendered tree, from button press to HTTPS request and
 * back to the text shown. A test sets a reply per action, opens the window, presses buttons by
 * label and runs the main loop until the window is idle. The server handler and the test share the
 * replies and the held action under one mutex. A held reply keeps an action in flight, so the
 * window can be examined while busy; it has to be released before anything waits for that action
 * to end.
 */
#include "desktop/windows/LinuxMessages.hpp"
#include "core/BuildSettings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/SettingsKeys.hpp"
#include "desktop/ui/Query.hpp"
#include "platform/rt/MainRunLoop.hpp"
#include "tests/support/LoopbackHttpServer.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::Not;

// One message in the JSON form the inbox client reads. The link is empty unless a test overrides
// it, and the creation time is fixed so the date line can be compared.
nlohmann::json message(std::int64_t id, bool read, const std::string& type = "news",
                       std::vector<std::string> options = {}) {
    return {{"id", id},
            {"type", type},
            {"title", "Title " + std::to_string(id)},
            {"body", "Body " + std::to_string(id)},
            {"linkUrl", ""},
            {"pollOptions", options},
            {"created", 1'700'000'000},
            {"read", read}};
}

std::string listOf(std::vector<nlohmann::json> messages) {
    nlohmann::json document = nlohmann::json::object();
    document["messages"] = std::move(messages);
    return document.dump();
}

// Must match the text set in refreshing() exactly, or the checks that it is absent would pass for
// the wrong reason.
const std::string kRefreshFailed = "Could not refresh messages. Saved messages remain available.";

// The window over a real inbox client talking to a loopback HTTPS server;
// the server's replies are set by the test and can be held back.
class Messages : public ::testing::Test {
protected:
    Messages() {
        // Proxy variables inherited from the environment could route the client's requests away
        // from the loopback server.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            home_.env().unset(name);
        }
        LinuxInboxService::Endpoint endpoint;
        // Requests go to the loopback server, and caFile names the test authority that issued its
        // certificate for build::kServiceHost.
        endpoint.connectTo = server_.address();
        endpoint.caFile = authority_.caFile();
        inbox_ = std::make_shared<LinuxInboxService>(
            store_, endpoint, LinuxInboxService::Client{},
            [](const std::string&, const std::string&) { return true; });
        rt::setMainExecutor(&loop_);
    }
    // The held reply is released first: close() waits for running actions, and one stuck on that
    // reply would never end. The executor is unset only after the tasks that use it are gone.
    ~Messages() override {
        releaseHeld();
        close();
        rt::setMainExecutor(nullptr);
    }
    // Closes the window and runs the loop until its tasks have ended.
    void close() {
        if (!window_) {
            return;
        }
        // Taken before the reset, while there is still a window to ask. Being weak, it does not
        // itself keep the state alive.
        std::weak_ptr<const void> lifetime = window_->lifetime();
        window_.reset();
        loop_.runUntil([&] { return lifetime.expired(); });
    }

    // Replaces an earlier reply for the same action. An action without a reply gets status 503,
    // which is how tests play the unreachable service.
    void answer(const std::string& action, int status, std::string body) {
        std::lock_guard lock(mutex_);
        replies_[action] = testing::HttpReply{.status = status, .body = std::move(body)};
    }
    // Replies to the action wait until releaseHeld().
    void hold(const std::string& action) {
        std::lock_guard lock(mutex_);
        // One action can be held at a time; a later call replaces the earlier one.
        held_ = action;
    }
    void releaseHeld() {
        std::lock_guard lock(mutex_);
        // Does nothing when no action is held, so the destructor may call it again. The promise
        // can be fulfilled only once, so a test has one hold and release to spend.
        if (held_) {
            release_.set_value();
            held_.reset();
        }
    }

    void open(std::chrono::steady_clock::duration interval = LinuxMessages::kRefreshInterval) {
        LinuxMessages::Services services;
        // Records the link instead of launching it, so a test can compare what was opened.
        services.openLink = [this](const std::string& link) { opened_.push_back(link); };
        window_ = std::make_unique<LinuxMessages>(loop_, store_, inbox_, services, interval);
        // Builds the first tree right away, so query() has something to search before the loop
        // runs.
        window_->host().render();
    }
    // Waits for the redraw as well as for busy to drop, since the last field changes may not be in
    // the tree yet.
    void settle() {
        loop_.runUntil([this] { return !window_->busy() && !window_->host().renderPending(); });
    }
    // For use while a reply is held: settle() would not return, because the action stays busy.
    void rendered() {
        loop_.runUntil([this] { return !window_->host().renderPending(); });
    }
    ui::Query query() const { return ui::Query(window_->host().tree()); }
    void press(const std::string& label) {
        // A failed assertion leaves only this helper; the calling test carries on without the
        // settle.
        ASSERT_TRUE(query().press(label)) << label;
        settle();
    }
    // Counts requests that reached the server, whatever status they were answered with. A GET is a
    // fetch; others name their action in the JSON body.
    std::size_t requests(const std::string& action) const {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) {
            std::string sent = request.method == "GET"
                                   ? "fetch"
                                   : nlohmann::json::parse(request.body).value("action", "");
            count += sent == action;
        }
        return count;
    }

    // Declaration order matters: the authority needs the home directory, and the server comes
    // after the mutex, replies and future its handler uses, so it is destroyed before them.
    testing::TempHome home_;
    testing::TestCertificateAuthority authority_{home_.root()};
    std::mutex mutex_;
    std::map<std::string, testing::HttpReply> replies_;
    std::optional<std::string> held_;
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    testing::LoopbackHttpServer server_{
        [this](const testing::HttpRequest& request) {
            std::string action = request.method == "GET"
                                     ? "fetch"
                                     : nlohmann::json::parse(request.body).value("action", "");
            // Stays invalid unless this request's action is held, which is what the check before
            // waiting relies on.
            std::shared_future<void> wait;
            testing::HttpReply reply{.status = 503};
            {
                std::lock_guard lock(mutex_);
                if (held_ == action) {
                    wait = released_;
                }
                if (auto found = replies_.find(action); found != replies_.end()) {
                    // Copied before the wait, so a reply set while the request is held does not
                    // affect that request.
                    reply = found->second;
                }
            }
            if (wait.valid()) {
                // Waits with the mutex released; releaseHeld() needs the same mutex, and holding
                // it here would deadlock.
                wait.wait();
            }
            return reply;
        },
        authority_.issue({build::kServiceHost})};
    SettingsStore store_{home_.path(".config/quorvel-linux/settings.json")};
    std::shared_ptr<LinuxInboxService> inbox_;
    rt::MainRunLoop loop_;
    std::unique_ptr<LinuxMessages> window_;
    std::vector<std::string> opened_;
};

// No reply is set at first, so the fetch on appearance gets a 503. The failure text and the
// empty-list text have to show together.
TEST_F(Messages, AnEmptyCacheOfflineSaysSoAndTheNextRefreshRecovers) {
    open();
    EXPECT_TRUE(query().showsText("No messages yet."));
    EXPECT_FALSE(query().findButton("Refreshing…")->enabled());  // the refresh on appearance
    settle();
    EXPECT_TRUE(query().showsText(kRefreshFailed));
    EXPECT_TRUE(query().showsText("No messages yet."));

    answer("fetch", 200, listOf({message(1, false)}));
    press("Refresh");
    EXPECT_FALSE(query().showsText(kRefreshFailed));
    EXPECT_TRUE(query().showsText("● Title 1"));
    EXPECT_FALSE(query().showsText("No messages yet."));

    // A later failure keeps the list.
    answer("fetch", 500, "");
    press("Refresh");
    EXPECT_TRUE(query().showsText(kRefreshFailed));
    EXPECT_TRUE(query().showsText("● Title 1"));
}

// Five messages cover the cases: an accepted link, a refused http link, a poll with options, a
// poll without them, and options on a type that is not a poll.
TEST_F(Messages, CardsShowWhatEachMessageCarries) {
    nlohmann::json linked = message(1, true);
    linked["linkUrl"] = "https://quorvel.app/news/1";
    linked["body"] = "<b>not markup</b> %s";
    nlohmann::json plain = message(2, true);
    plain["linkUrl"] = "http://quorvel.app/news/2";
    // Server text shown on one line: each control character is one space.
    plain["title"] = "Release\nnotes\tout\x7f";
    answer("fetch", 200,
           listOf({linked, plain, message(3, false, "poll", {"Bazel\r\nBuild", "Nix"}),
                   message(4, false, "poll", {}), message(5, false, "survey", {"Not a poll"})}));
    open();
    settle();
    auto texts = query().texts();
    EXPECT_THAT(texts, Contains("Title 1"));
    EXPECT_THAT(texts, Contains("<b>not markup</b> %s"));
    // Compared with dateText() and not a literal, because the text depends on the machine's locale
    // and time zone.
    EXPECT_THAT(texts, Contains(LinuxMessages::dateText(1'700'000'000)));
    EXPECT_FALSE(LinuxMessages::dateText(1'700'000'000).empty());
    EXPECT_THAT(texts, Contains("● Title 3"));
    EXPECT_THAT(texts, Contains("Release notes out "));
    // "\r\n" is two control characters and so becomes two spaces; they are not merged.
    EXPECT_THAT(texts, Contains("Bazel  Build"));
    EXPECT_THAT(texts, Contains("Nix"));
    EXPECT_THAT(texts, Not(Contains("Not a poll")));
    // One link accepted; unread messages (3, 4, 5) each offer "Mark as read".
    EXPECT_EQ(query().findAll([](const ui::Node& n) { return n.text == "Read more…"; }).size(), 1u);
    EXPECT_EQ(query().findAll([](const ui::Node& n) { return n.text == "Mark as read"; }).size(),
              3u);
    // No settle is needed, since opening a link does not make the window busy.
    ASSERT_TRUE(query().press("Read more…"));
    EXPECT_THAT(opened_, ::testing::ElementsAre("https://quorvel.app/news/1"));

    // The switch only changes the setting.
    ASSERT_TRUE(query().setToggle("Notify me about new product messages", true));
    EXPECT_TRUE(store_.value(settings::linuxInboxNotifications));
    // Still the single fetch from opening: neither the link nor the switch sent another.
    EXPECT_EQ(requests("fetch"), 1u);
}

// Titles, poll options and the status come from the server or name its
// failure; at any length they wrap within the card rather than end in "…"
// or widen the window.
TEST_F(Messages, LongTitlesBodiesOptionsAndTheStatusWrap) {
    // The run of 40 letters has no space to break at, and neither has the 70-letter option below.
    nlohmann::json news = message(1, false);
    news["title"] = std::string(40, 'T') + " brings container volume review and project archives";
    const std::string option(70, 'o');
    answer("fetch", 200, listOf({news, message(2, false, "poll", {option, "Nix"})}));
    open();
    settle();
    // Failing the second refresh brings up the status line while the long cards stay on screen.
    answer("fetch", 500, "");
    press("Refresh");
    for (const std::string& shown :
         {"● " + news["title"].get<std::string>(), std::string("Body 1"), kRefreshFailed}) {
        auto text = query().findText(shown);
        ASSERT_TRUE(text) << shown;
        // Fixed height with free width is what fixedSize(false, true) sets: the text keeps its
        // full height and takes its width from the card.
        EXPECT_TRUE(text->node->modifiers.fixedHeight) << shown;
        EXPECT_FALSE(text->node->modifiers.fixedWidth) << shown;
    }
    for (const std::string& label : {option, std::string("Nix")}) {
        auto button = query().findButton(label);
        ASSERT_TRUE(button) << label;
        EXPECT_TRUE(button->node->modifiers.fixedHeight) << label;
        EXPECT_FALSE(button->node->modifiers.fixedWidth) << label;
    }
}

// The failing attempt comes first, to show that the dot goes only after the server has accepted
// the change.
TEST_F(Messages, MarkReadUpdatesTheListAndTheCache) {
    answer("fetch", 200, listOf({message(1, false)}));
    open();
    settle();
    answer("read", 503, "");
    press("Mark as read");
    EXPECT_TRUE(
        query().showsText("Could not mark this message as read. Try again when connected."));
    EXPECT_TRUE(query().showsText("● Title 1"));

    answer("read", 200, "ok");
    press("Mark as read");
    EXPECT_TRUE(query().showsText("Title 1"));
    EXPECT_FALSE(query().findButton("Mark as read"));
    EXPECT_EQ(window_->status(), "");
    // Read through the inbox and not the window, to show that marking() stored the list too.
    ASSERT_EQ(inbox_->cached().size(), 1u);
    EXPECT_TRUE(inbox_->cached()[0].read);

    // A window opened later shows it read before its own refresh ends.
    hold("fetch");
    close();
    open();
    EXPECT_TRUE(query().showsText("Title 1"));
    EXPECT_FALSE(query().showsText("● Title 1"));
    releaseHeld();
    settle();
}

// The reply is held so the window can be examined mid-vote, when refresh, the other options and
// "Mark as read" must all be disabled.
TEST_F(Messages, AVoteKeepsOtherActionsOutUntilItEnds) {
    answer("fetch", 200, listOf({message(3, false, "poll", {"Bazel", "Nix", "Unity"})}));
    open();
    settle();
    answer("vote", 200, "{\"votedOption\": 2}");  // the server recorded another
    hold("vote");
    // Uses the query directly because the fixture's press() would settle, and the held vote keeps
    // the window busy.
    ASSERT_TRUE(query().press("Nix"));
    rendered();
    EXPECT_FALSE(query().findButton("Refreshing…")->enabled());
    EXPECT_FALSE(query().findButton("Bazel")->enabled());
    EXPECT_FALSE(query().findButton("Mark as read")->enabled());
    EXPECT_FALSE(query().press("Refreshing…"));
    releaseHeld();
    settle();
    EXPECT_EQ(requests("fetch"), 1u);  // no refresh ran meanwhile
    EXPECT_EQ(window_->status(), "Vote saved.");
    EXPECT_TRUE(query().showsText("Vote saved."));
    EXPECT_TRUE(query().showsText("Title 3"));
    // "Nix" is option 1, but the server answered 2, so the tick belongs on the third option.
    EXPECT_TRUE(query().findButton("✓ Unity"));
    EXPECT_TRUE(query().findButton("Nix"));
    EXPECT_FALSE(query().findButton("Mark as read"));
    EXPECT_EQ(inbox_->cached().at(0).votedOption, 2);

    answer("vote", 503, "");
    press("Bazel");
    EXPECT_EQ(window_->status(), "Could not save your vote. Try again when connected.");
    // A failed vote leaves the recorded choice in place; "Bazel" gets no tick.
    EXPECT_TRUE(query().findButton("✓ Unity"));
}

TEST_F(Messages, ThePeriodicRefreshRunsWhileTheWindowIsShown) {
    answer("fetch", 200, listOf({message(1, true)}));
    open(std::chrono::milliseconds(50));
    // Three fetches mean the one on appearance plus at least two from the timer.
    loop_.runUntil([this] { return requests("fetch") >= 3 && !window_->busy(); });
    close();  // the periodic task is cancelled with the content
    // Read after close(), which has waited for the window's tasks to end, so the count should no
    // longer grow.
    std::size_t seen = requests("fetch");
    bool waited = false;  // six intervals: no refresh comes any more
    // The timer is posted to the same loop, which keeps it running long enough for a leftover
    // refresh to show itself.
    loop_.postAfter(std::chrono::milliseconds(300), [&] { waited = true; });
    loop_.runUntil([&] { return waited; });
    EXPECT_EQ(requests("fetch"), seen);
}

}  // namespace
}  // namespace quorvel
