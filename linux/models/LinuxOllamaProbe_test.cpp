/*
 * Runs the probe against a fake server on the real Ollama port, since the address is fixed in the
 * probe. Each test first claims the port and is skipped when that is not possible. The fake
 * server's handler decides the reply, and the recorded requests show what was sent and how often.
 * The tests cover refusal, odd replies, size and time limits, proxy settings and delete requests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

#include "linux/models/LinuxOllamaProbe.hpp"
#include "tests/support/FakeModelServer.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::FakeModelServer;
using testing::HttpAnswer;
using testing::HttpExchange;
using testing::ModelServerPort;

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper. It also keeps the port object alive to the end of the test.
#define TAKE_MODEL_SERVER_PORT(port)         \
    ModelServerPort port;                    \
    if (port.unavailable()) {                \
        GTEST_SKIP() << *port.unavailable(); \
    }

// Extra headers are raw text, so each one brings its own line ending, as the redirect below does.
HttpAnswer reply(int status, std::string body, double delaySeconds = 0,
                 std::string extraHeaders = "") {
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.delaySeconds = delaySeconds;
    answer.extraHeaders = std::move(extraHeaders);
    return answer;
}

double secondsOf(const std::function<void()>& fn) {
    // The steady clock does not jump when the system time is changed.
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(LinuxOllamaProbe, NoServerMeansNoLoadedModelsAtOnce) {
    TAKE_MODEL_SERVER_PORT(port);
    // Starts out filled, so an empty set afterwards can only have come from the call.
    std::set<std::string> names{"x"};
    names = LinuxOllamaProbe::loadedNames();
    EXPECT_TRUE(names.empty());
    // Refused, not waited out: far inside a long timeout, whatever the load.
    std::optional<std::string> body = "x";
    EXPECT_LT(
        secondsOf([&] { body = LinuxOllamaProbe::request("/api/ps", "GET", std::nullopt, 60); }),
        30);
    EXPECT_EQ(body, std::nullopt);
}

TEST(LinuxOllamaProbe, LoadedNamesTakeTextNamesOnly) {
    TAKE_MODEL_SERVER_PORT(port);
    std::string text;
    // The handler reads text by reference, so each case only has to change it before asking. The
    // call blocks until the answer is in, which keeps the cases apart.
    FakeModelServer server([&](const HttpExchange&) { return reply(200, text); });
    ASSERT_FALSE(server.failure()) << *server.failure();
    struct Case {
        std::string body;
        std::set<std::string> names;
    } cases[] = {
        {R"({"models":[{"name":"llama3:8b","size":1},{"model":"x"},{"name":7},)"
         R"({"name":"hf.co/a/b:Q4"}],"other":true})",
         {"llama3:8b", "hf.co/a/b:Q4"}},
        {R"({"models":[]})", {}},
        {R"({"models":[{"name":"a:1"}, 3]})", {}},  // not an array of objects
        {R"({"models":{"name":"a:1"}})", {}},
        {R"({"other":[]})", {}},
        {R"([{"name":"a:1"}])", {}},
        {"not json", {}},
    };
    for (const auto& c : cases) {
        text = c.body;
        EXPECT_EQ(LinuxOllamaProbe::loadedNames(), c.names) << c.body;
    }
    auto requests = server.requests();
    // One request per case shows that an unusable reply is not asked for again.
    ASSERT_EQ(requests.size(), std::size(cases));
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/ps");
    // The header goes out only with a body, and this query has none.
    EXPECT_EQ(requests[0].headers.count("content-type"), 0u);
    EXPECT_EQ(requests[0].headers.at("host"), "127.0.0.1:11434");
}

TEST(LinuxOllamaProbe, OnlyASuccessfulDirectReplyCounts) {
    TAKE_MODEL_SERVER_PORT(port);
    HttpAnswer answer;
    FakeModelServer server([&](const HttpExchange&) { return answer; });
    ASSERT_FALSE(server.failure()) << *server.failure();
    auto ask = [] { return LinuxOllamaProbe::request("/api/ps", "GET", std::nullopt, 1.0); };

    // An empty body on a 2xx status is still an answer: an empty string, not a missing value.
    answer = reply(204, "");
    EXPECT_EQ(ask(), "");
    // 300 is the first status past the accepted range.
    for (int status : {404, 500, 300}) {
        answer = reply(status, R"({"models":[]})");
        EXPECT_EQ(ask(), std::nullopt) << status;
    }
    // A redirect is an answer of its own, never followed.
    answer = reply(302, "", 0, "Location: http://127.0.0.1:11434/x\r\n");
    // The redirect points back at this same server, so following it would show up as a second
    // request.
    std::size_t before = server.requests().size();
    EXPECT_EQ(ask(), std::nullopt);
    EXPECT_EQ(server.requests().size(), before + 1);
    // A reply bigger than the limit is dropped while it streams.
    answer = reply(200, std::string(LinuxOllamaProbe::kReplyLimit + 1, 'x'));
    EXPECT_EQ(ask(), std::nullopt);
    // Exactly the limit still passes; the reply above was one byte over it.
    answer = reply(200, std::string(LinuxOllamaProbe::kReplyLimit, 'x'));
    EXPECT_EQ(ask()->size(), LinuxOllamaProbe::kReplyLimit);
}

TEST(LinuxOllamaProbe, ASlowServerIsGivenUpAfterTheTimeout) {
    TAKE_MODEL_SERVER_PORT(port);
    // The server answers only once the probe has given up on it (or the test
    // ends), however long that takes on a busy machine.
    struct Release {
        std::promise<void> promise;
        // Declared after the promise because its initial value comes from it.
        std::shared_future<void> released = promise.get_future().share();
        void now() {
            // Setting a promise twice throws, and this runs both from the test and from the
            // destructor.
            if (!done) {
                done = true;
                promise.set_value();
            }
        }
        ~Release() { now(); }
        bool done = false;
    } release;
    // The handler holds its own copy of the shared future, so it does not refer back to the
    // release object.
    FakeModelServer server([released = release.released](const HttpExchange&) {
        released.wait();
        return reply(200, R"({"models":[{"name":"a:1"}]})");
    });
    ASSERT_FALSE(server.failure()) << *server.failure();
    std::set<std::string> names{"x"};
    double seconds = secondsOf([&] { names = LinuxOllamaProbe::loadedNames(); });
    // Lets the waiting handler finish before the server is torn down at the end of the test.
    release.now();
    // The late reply names a:1, so an empty set means it was not used.
    EXPECT_TRUE(names.empty());
    // There is no upper bound, as a busy machine may take longer; 0.9 leaves a little slack below
    // the 1 second timeout.
    EXPECT_GE(seconds, 0.9);  // not before its second
}

TEST(LinuxOllamaProbe, ProxySettingsAreIgnored) {
    TAKE_MODEL_SERVER_PORT(port);
    testing::ScopedEnv env;
    // Points the usual proxy variables at a port other than the fake server's, so a request sent
    // by proxy would not reach it.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        env.set(name, "http://127.0.0.1:9");
    }
    // An exemption for local addresses in the caller's environment could bypass the proxy and hide
    // a mistake, so both spellings are cleared.
    env.unset("no_proxy");
    env.unset("NO_PROXY");
    FakeModelServer server(
        [](const HttpExchange&) { return reply(200, R"({"models":[{"name":"a:1"}]})"); });
    ASSERT_FALSE(server.failure()) << *server.failure();
    EXPECT_EQ(LinuxOllamaProbe::loadedNames(), std::set<std::string>{"a:1"});
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/api/ps");  // not an absolute proxy form
}

TEST(LinuxOllamaProbe, DeleteRequestsCarryTheTagAsJson) {
    TAKE_MODEL_SERVER_PORT(port);
    FakeModelServer server([](const HttpExchange&) { return HttpAnswer{}; });
    ASSERT_FALSE(server.failure()) << *server.failure();
    auto body = LinuxOllamaProbe::deleteBody("llama3:latest");
    ASSERT_TRUE(body);
    // The default answer has an empty body, so an empty string here means the request succeeded.
    EXPECT_EQ(LinuxOllamaProbe::request("/api/delete", "DELETE", body, 30), "");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const HttpExchange& sent = requests[0];
    EXPECT_EQ(sent.method, "DELETE");
    EXPECT_EQ(sent.path, "/api/delete");
    EXPECT_EQ(sent.headers.at("content-type"), "application/json");
    // Compares parsed values, so spacing in the body does not matter.
    EXPECT_EQ(nlohmann::json::parse(sent.body), (nlohmann::json{{"name", "llama3:latest"}}));
    // The byte 0xff never occurs in valid UTF-8, so this tag cannot be written as JSON.
    EXPECT_EQ(LinuxOllamaProbe::deleteBody("bad\xff"), std::nullopt);
}

}  // namespace
}  // namespace quorvel
