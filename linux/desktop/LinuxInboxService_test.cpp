/*
 * Runs the inbox client through its real HTTP layer against an HTTPS server on the loopback
 * address. The fixture's tests set a reply with answer, call the service, then compare the
 * returned values, the cache in a temporary settings file, the collected notifications or the
 * requests the server recorded. One reply serves request after request until answer replaces it.
 * The last test needs no server and checks the message type alone.
 */
#include "linux/desktop/LinuxInboxService.hpp"
#include "core/BuildSettings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/SettingsKeys.hpp"
#include "linux/automation/LinuxInstallIdentity.hpp"
#include "linux/desktop/LinuxInstallIdentityAccessor.hpp"
#include "platform/SettingsStore.hpp"
#include "tests/support/LoopbackHttpServer.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using Message = LinuxInboxService::Message;
using ::testing::ElementsAre;

// Builds a message with every required key, so that a test can spoil one field and know what made
// it fail. votedOption is left out, which the decoder allows.
nlohmann::json message(std::int64_t id, bool read, const std::string& type = "news") {
    return {
        {"id", id},
        {"type", type},
        {"title", "Title " + std::to_string(id)},
        {"body", "Body"},
        {"linkUrl", ""},
        {"pollOptions", type == "poll" ? nlohmann::json{"A", "B", "C"} : nlohmann::json::array()},
        {"created", 1'700'000'000},
        {"read", read}};
}

std::string replyOf(const nlohmann::json& messages) {
    nlohmann::json document = nlohmann::json::object();
    document["messages"] = messages;
    return document.dump();
}

std::string reply(std::vector<nlohmann::json> messages) {
    // Parentheses, not braces: with braces the library may wrap the array in a second one.
    return replyOf(nlohmann::json(std::move(messages)));
}

// Our inbox on a loopback HTTPS server with its own authority; the next
// reply is set by the test.
struct Inbox : ::testing::Test {
    testing::TempHome home;
    testing::TestCertificateAuthority authority{home.root()};
    // fetch blocks the test's thread, so the handler runs on another, and the mutex guards next
    // between them. Both are declared before server, which is therefore destroyed first, while the
    // members its handler uses still exist.
    std::mutex mutex;
    testing::HttpReply next{.status = 200, .body = replyOf(nlohmann::json::array())};
    testing::LoopbackHttpServer server{[this](const testing::HttpRequest&) {
                                           std::lock_guard lock(mutex);
                                           return next;
                                       },
                                       authority.issue({build::kServiceHost})};
    SettingsStore store{home.root() + "/settings.json"};
    std::vector<std::pair<std::string, std::string>> notified;
    // Declared last, so it is destroyed before the store and the vector that it refers to.
    std::unique_ptr<LinuxInboxService> inbox;

    Inbox() {
        // A proxy set where the tests run could take the connection away from the loopback server.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            home.env().unset(name);
        }
        home.env().set("QUORVEL_VERSION", "9.8.7");
        LinuxInboxService::Endpoint endpoint;
        // Only the connection moves: the URL and the certificate keep the service's host name, and
        // caFile makes the test authority the trusted one.
        endpoint.connectTo = server.address();
        endpoint.caFile = authority.caFile();
        inbox = std::make_unique<LinuxInboxService>(
            store, endpoint, LinuxInboxService::Client{},
            [this](const std::string& title, const std::string& body) {
                notified.emplace_back(title, body);
                return true;
            });
    }
    void answer(int status, std::string body) {
        std::lock_guard lock(mutex);
        next = testing::HttpReply{.status = status, .body = std::move(body)};
    }
};

TEST_F(Inbox, AFetchAsksWithTheInstallationAndCachesTheList) {
    EXPECT_EQ(LinuxInboxService::Endpoint().url,
              std::string("https://") + build::kServiceHost + "/api/inbox.php");
    EXPECT_TRUE(inbox->cached().empty());
    answer(200, reply({message(2, false, "poll"), message(1, true)}));
    auto received = inbox->fetch();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].id, 2);
    EXPECT_THAT(received[0].pollOptions, ElementsAre("A", "B", "C"));
    EXPECT_EQ(received[1].votedOption, std::nullopt);
    EXPECT_EQ(inbox->cached(), received);

    // first_seen is written on the first attempt and kept, even when it fails.
    double firstSeen = store.number(settings::linuxInboxFirstSeen);
    EXPECT_GT(firstSeen, 1.7e9);
    answer(500, "");
    EXPECT_ANY_THROW(inbox->fetch());
    EXPECT_EQ(store.number(settings::linuxInboxFirstSeen), firstSeen);
    EXPECT_EQ(inbox->cached(), received);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string id = LinuxInstallIdentity::installID(store);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, "/api/inbox.php");
        // Compared whole, so the order of the parameters is fixed here too. The stored time loses
        // its fraction just as it does in fetch.
        EXPECT_EQ(request.query, "install_id=" + id + "&app_version=9.8.7&first_seen=" +
                                     std::to_string(static_cast<long long>(firstSeen)) +
                                     "&platform=linux");
        EXPECT_EQ(request.header("user-agent").value_or("").rfind("Quorvel/9.8.7 (Linux; ", 0), 0u);
        EXPECT_FALSE(request.header("content-type"));
    }
}

TEST_F(Inbox, RepliesThatFailTheFetchLeaveTheCache) {
    answer(200, reply({message(1, true)}));
    const auto kept = inbox->fetch();
    // Each variant differs from a valid message in one field. They show that a required key may
    // not be left out, that 1 is not taken for true, and that 1.5 is not rounded.
    nlohmann::json noOptions = message(3, false);
    noOptions.erase("pollOptions");
    nlohmann::json wrongType = message(3, false);
    wrongType["read"] = 1;
    nlohmann::json fractional = message(3, false);
    fractional["id"] = 1.5;
    nlohmann::json badVote = message(3, false);
    badVote["votedOption"] = "2";
    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    // 201 and 404 come with a valid list, so it is the status that rejects them. The last reply is
    // valid JSON padded with spaces, which JSON allows, so its size is the only reason to refuse
    // it.
    const std::vector<Case> cases = {
        {"created", 201, reply({message(3, false)})},
        {"no content", 204, ""},
        {"not found", 404, reply({message(3, false)})},
        {"not JSON", 200, "<html>hello</html>"},
        {"an array", 200, "[]"},
        {"no messages key", 200, "{\"items\": []}"},
        {"no poll options", 200, reply({noOptions})},
        {"a number for a flag", 200, reply({wrongType})},
        {"a fraction for an id", 200, reply({fractional})},
        {"a text for the vote", 200, reply({badVote})},
        {"over a mebibyte", 200,
         reply({message(3, false)}) + std::string(LinuxInboxService::kMaxReplyBytes, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.status, c.body);
        EXPECT_ANY_THROW(inbox->fetch());
        EXPECT_EQ(inbox->cached(), kept);
    }
    EXPECT_TRUE(notified.empty());
}

TEST_F(Inbox, HostileTextsStayTextAndTheListIsCapped) {
    nlohmann::json many = nlohmann::json::array();
    // 250 messages against a cap of 200; the excess is dropped without failing the fetch.
    for (std::size_t i = 0; i < LinuxInboxService::kMaxMessages + 50; ++i) {
        nlohmann::json m = message(static_cast<std::int64_t>(i), true);
        // Markup, printf conversions and U+202E, which reverses the text direction, must come back
        // unchanged: the service neither escapes nor filters.
        m["title"] = "<b>%s%n</b>\u202e";
        m["extra"] = {{"nested", true}};  // unknown keys are ignored
        many.push_back(m);
    }
    answer(200, replyOf(many));
    auto received = inbox->fetch();
    EXPECT_EQ(received.size(), LinuxInboxService::kMaxMessages);
    EXPECT_EQ(received.front().title, "<b>%s%n</b>\u202e");
    EXPECT_EQ(inbox->cached().size(), LinuxInboxService::kMaxMessages);

    // A cache that does not decode reads as empty and stays until replaced.
    store.setData(settings::linuxInboxCache, "[{\"id\": true}]");
    EXPECT_TRUE(inbox->cached().empty());
    EXPECT_EQ(store.data(settings::linuxInboxCache), "[{\"id\": true}]");
}

TEST_F(Inbox, OneNotificationForTheFirstNewUnreadMessageWhenSwitchedOn) {
    answer(200, reply({message(1, false)}));
    inbox->fetch();  // notifications off: cached, nobody told
    EXPECT_TRUE(notified.empty());
    // The fetch above cached message 1 while notifications were off, so it is known by now and is
    // not announced after the switch.
    store.set(settings::linuxInboxNotifications, true);

    answer(200, reply({message(1, false), message(4, true), message(5, false), message(6, false)}));
    inbox->fetch();
    // 1 is known and 4 is read, so 5 comes first; 6 is new as well but gets no notification of its
    // own.
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0],
              std::make_pair(std::string("Title 5"),
                             std::string("Open Messages in Quorvel to read the update.")));

    // 6 was cached along with 5, so it is not announced later either.
    inbox->fetch();  // nothing new since
    EXPECT_EQ(notified.size(), 1u);
}

TEST_F(Inbox, MarkReadAndVotesArePostedAndTheRecordedOptionReturned) {
    Message poll = Message::fromJson(message(7, false, "poll"));
    // A 200 is enough for markRead: this text is not JSON and is not decoded.
    answer(200, "anything");
    inbox->markRead(poll);
    answer(204, "");
    EXPECT_ANY_THROW(inbox->markRead(poll));

    struct Case {
        const char* name;
        std::string body;
        std::int64_t sent;
        std::optional<std::int64_t> recorded;  // nothing: the vote fails
    };
    // An absent or null votedOption confirms the option sent; a number from the server wins over
    // it, so 0 sent and 2 recorded returns 2. The last three replies arrive with status 200 but do
    // not decode.
    const std::vector<Case> cases = {
        {"empty object", "{}", 1, 1},
        {"null", "{\"votedOption\": null}", 0, 0},
        {"the server's own", "{\"votedOption\": 2}", 0, 2},
        {"not an object", "[2]", 1, std::nullopt},
        {"a text", "{\"votedOption\": \"2\"}", 1, std::nullopt},
        {"a fraction", "{\"votedOption\": 1.5}", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(200, c.body);
        if (c.recorded) {
            EXPECT_EQ(inbox->vote(poll, c.sent), *c.recorded);
        } else {
            EXPECT_ANY_THROW(inbox->vote(poll, c.sent));
        }
    }
    auto requests = server.requests();
    // Two read marks and six votes: a vote whose reply does not decode has still been sent.
    ASSERT_EQ(requests.size(), 2u + cases.size());
    const std::string id = LinuxInstallIdentity::installID(store);
    EXPECT_EQ(
        nlohmann::json::parse(requests[0].body),
        (nlohmann::json{
            {"action", "read"}, {"message_id", 7}, {"install_id", id}, {"platform", "linux"}}));
    // Requests 0 and 1 are the read marks, so 4 is the third vote. It posts the option sent, 0,
    // though the reply records 2.
    EXPECT_EQ(nlohmann::json::parse(requests[4].body), (nlohmann::json{{"action", "vote"},
                                                                       {"message_id", 7},
                                                                       {"option", 0},
                                                                       {"install_id", id},
                                                                       {"platform", "linux"}}));
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/api/inbox.php");
        EXPECT_EQ(request.header("content-type"), "application/json");
    }

    // Refused before anything is sent.
    Message news = Message::fromJson(message(8, false));
    // Three options allow 0 to 2, so -1 and 3 miss on either side; news is refused at 0 because it
    // is no poll.
    for (auto [target, option] :
         {std::pair{poll, std::int64_t{-1}}, std::pair{poll, std::int64_t{3}},
          std::pair{news, std::int64_t{0}}}) {
        EXPECT_THROW(inbox->vote(target, option), std::invalid_argument);
    }
    EXPECT_EQ(server.requests().size(), requests.size());
}

TEST(InboxMessage, OnlyHttpsLinksWithAHostAreOffered) {
    struct Case {
        const char* link;
        bool offered;
    };
    // A port, query and fragment do no harm. https:quorvel.app has no //, so the name is a path
    // and the URL has no host; a raw space is not allowed in a URL.
    for (const auto& c : std::vector<Case>{{"https://quorvel.app/news", true},
                                           {"https://a.example:8443/x?y#z", true},
                                           {"http://quorvel.app/news", false},
                                           {"https:///nohost", false},
                                           {"https:quorvel.app", false},
                                           {"file:///etc/passwd", false},
                                           {"mailto:a@b.c", false},
                                           {"javascript:alert(1)", false},
                                           {"https://quorvel.app/a b", false},
                                           {"", false}}) {
        Message m;
        m.linkUrl = c.link;
        EXPECT_EQ(m.link().has_value(), c.offered) << c.link;
    }
    // The cache form leaves votedOption out when there is none.
    Message m = Message::fromJson(message(3, false));
    EXPECT_FALSE(m.toJson().contains("votedOption"));
    m.votedOption = 1;
    // With a vote the key is written and read back; equality covers it along with the other
    // fields.
    EXPECT_EQ(Message::fromJson(m.toJson()), m);
}

}  // namespace
}  // namespace quorvel
