/*
 * Runs http::fetch and http::perform against loopback servers with handlers written here, and
 * checks what comes back or which kind of TransportError is thrown. Fixture::get builds a request
 * that trusts the fixture's own authority, and each test then changes the few fields it is about.
 * Fetches that must fail go through kindOf, which reduces the outcome to one enum value to
 * compare. Limits on elapsed time tell an early stop from the 20 second timeout that get sets.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Http.hpp"
#include "platform/rt/TaskContext.hpp"
#include "tests/support/LoopbackHttpServer.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Kind = http::TransportError::Kind;
using testing::HttpConnection;
using testing::HttpReply;
using testing::HttpRequest;
using testing::LoopbackHttpServer;
using testing::TempHome;
using testing::TestCertificateAuthority;

Kind kindOf(const http::Request& request) {
    try {
        http::fetch(request);
    } catch (const http::TransportError& e) {
        return e.kind();
    }
    // A fetch that succeeds is recorded as a failure here, so the Kind::other returned next cannot
    // pass unnoticed.
    ADD_FAILURE() << "no error for " << request.url;
    return Kind::other;
}

// Joins path, X-Test value and body with bars, with "-" for a missing header: a GET of /to without
// X-Test answers "/to|-|".
HttpReply echo(const HttpRequest& request) {
    return HttpReply{
        200,
        {{"Content-Type", "text/plain"}, {"X-Method", request.method}},
        request.path + "|" + request.header("x-test").value_or("-") + "|" + request.body};
}

// Sends data until the client leaves (or the server stops).
void endless(HttpConnection& connection) {
    std::string chunk(16384, 'x');
    while (connection.send(chunk)) {
    }
}

// Sends 7 bytes, then keeps the connection open in silence. Polling every 20 ms lets the handler
// return soon after the client leaves or the server stops.
void stall(HttpConnection& connection) {
    connection.send("partial");
    while (!connection.stopping() && connection.clientConnected()) {
        std::this_thread::sleep_for(20ms);
    }
}

struct Fixture {
    // Must stay the first member: both authorities are built from home.root(), and members are
    // initialised in declaration order.
    TempHome home;
    TestCertificateAuthority authority{home.root(), "ours"};
    TestCertificateAuthority stranger{home.root(), "stranger"};

    http::Request get(const LoopbackHttpServer& server, const std::string& path) const {
        http::Request request;
        request.url = server.origin() + path;
        request.caFile = authority.caFile();
        // Proxy variables in the environment must not divert requests meant for a loopback server.
        request.useProxy = false;
        request.timeoutSeconds = 20;
        return request;
    }
};

TEST(Http, HttpsWithTrustedAuthorityAndTlsAlwaysVerified) {
    Fixture f;
    LoopbackHttpServer server(echo, f.authority.issue({"quorvel.test"}));
    http::Request request = f.get(server, "/a?b=1");
    request.method = "POST";
    request.headers = {{"X-Test", "yes"}, {"Content-Type", "application/json"}};
    request.body = R"({"k":1})";
    http::Response response = http::fetch(request);
    EXPECT_EQ(response.head.status, 200);
    EXPECT_EQ(response.body, R"(/a|yes|{"k":1})");
    EXPECT_EQ(response.head.header("X-METHOD"), "POST");
    // "/a", "yes" and the 7 byte body plus two bars: 2 + 3 + 7 + 2 = 14.
    EXPECT_EQ(response.head.contentLength, 14);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].queryValue("b"), "1");

    // The URL's own name is checked against the certificate; the connection
    // may be pointed elsewhere.
    http::Request named = f.get(server, "");
    named.url = "https://quorvel.test/named";
    named.connectTo = server.address();
    EXPECT_EQ(http::fetch(named).body, "/named|-|");
    // connectTo still points at the same server, so only the name in the URL differs from the
    // exchange that just passed.
    named.url = "https://other.test/named";
    EXPECT_EQ(kindOf(named), Kind::insecure);

    // The same origin was accepted above with the right authority, so the changed caFile alone
    // accounts for the failure.
    http::Request untrusted = f.get(server, "/a");
    untrusted.caFile = f.stranger.caFile();
    EXPECT_EQ(kindOf(untrusted), Kind::insecure);
    untrusted.caFile.reset();  // the system's authorities do not know ours
    EXPECT_EQ(kindOf(untrusted), Kind::insecure);
}

TEST(Http, PlainHttpOnlyWhenAllowedAndRedirectsOnlyWhenAsked) {
    Fixture f;
    LoopbackHttpServer plain([](const HttpRequest& request) {
        if (request.path == "/from") {
            return HttpReply{302, {{"Location", "/to"}}, "moved"};
        }
        return echo(request);
    });
    http::Request request = f.get(plain, "/from");
    EXPECT_EQ(kindOf(request), Kind::insecure);
    // The refusal comes before any request reaches the server.
    EXPECT_TRUE(plain.requests().empty());

    request.allowPlainHttp = true;
    http::Response response = http::fetch(request);
    // Without followRedirects a 302 is an ordinary response, returned with its body rather than
    // thrown as an error.
    EXPECT_EQ(response.head.status, 302);
    EXPECT_EQ(response.body, "moved");
    request.followRedirects = true;
    response = http::fetch(request);
    EXPECT_EQ(response.head.status, 200);
    EXPECT_EQ(response.body, "/to|-|");
    EXPECT_EQ(response.head.effectiveUrl, plain.origin() + "/to");

    // From https, a redirect to plain http is refused even when following.
    LoopbackHttpServer secure(
        [&](const HttpRequest&) {
            return HttpReply{302, {{"Location", plain.origin() + "/to"}}, ""};
        },
        f.authority.issue({}));
    http::Request downgrade = f.get(secure, "/x");
    downgrade.followRedirects = true;
    EXPECT_EQ(kindOf(downgrade), Kind::redirect);
}

TEST(Http, BodiesAreCappedWhileTheyArrive) {
    Fixture f;
    LoopbackHttpServer server(
        [](const HttpRequest&) {
            HttpReply reply;
            // With no announced length, the cap can only act on bytes counted as they arrive. Six
            // chunks from endless make 98304 bytes and the seventh makes 114688, past the 100000
            // set below.
            reply.omitContentLength = true;
            reply.stream = endless;
            return reply;
        },
        f.authority.issue({}));
    http::Request request = f.get(server, "/big");
    request.maxBodyBytes = 100000;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kindOf(request), Kind::tooLarge);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    // A handler may stop a transfer itself.
    http::Handlers handlers;
    // False for any status but 404, which stops the transfer at the head, before the endless body
    // matters.
    handlers.onResponse = [](const http::ResponseHead& head) { return head.status == 404; };
    try {
        http::perform(f.get(server, "/big"), handlers);
        ADD_FAILURE() << "not refused";
    } catch (const http::TransportError& e) {
        EXPECT_EQ(e.kind(), Kind::refused);
    }
}

TEST(Http, IdleTimeoutAndCancellationEndATransferPromptly) {
    Fixture f;
    LoopbackHttpServer server(
        [](const HttpRequest&) {
            HttpReply reply;
            // stall sends only 7 of these 1000 bytes, so the client goes on waiting for the other
            // 993.
            reply.headers = {{"Content-Length", "1000"}};
            reply.stream = stall;
            return reply;
        },
        f.authority.issue({}));
    http::Request request = f.get(server, "/slow");
    request.idleTimeoutSeconds = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kindOf(request), Kind::timedOut);
    // The whole-exchange timeout would also give timedOut, but only after 20 seconds; this limit
    // shows that the idle timeout ended the transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);

    // With the idle limit off, silence alone would hold the exchange for 20 seconds, so an end
    // within 3 comes from the token.
    request.idleTimeoutSeconds = 0;
    rt::CancellationToken token;
    rt::TaskScope scope(token);
    // The thread cancels its own copy of the token, so the test relies on copies sharing one state
    // with the token given to the scope.
    std::thread canceller([token] {
        std::this_thread::sleep_for(300ms);
        token.cancel();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(kindOf(request), Kind::cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // A std::thread destroyed while joinable ends the program. The checks above are EXPECT, not
    // ASSERT, so a failed one still reaches this join.
    canceller.join();
}

}  // namespace
}  // namespace quorvel
