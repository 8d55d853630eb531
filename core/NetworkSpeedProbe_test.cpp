/*
 * Runs the probe against a loopback HTTPS server and checks the request it sends, the sample it
 * returns and the errors it raises. ProbeServer bundles a temporary home, a certificate authority,
 * the server and an endpoint that leads the probe to it; a test sets reply first and then calls
 * measure, directly or through refusal. Replies range from the genuine file to bodies with a wrong
 * length, encoding or content, and one stalls so that the transfer can be cancelled.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/NetworkSpeedProbe.hpp"
#include "platform/Http.hpp"
#include "platform/Uuid.hpp"
#include "platform/rt/TaskContext.hpp"
#include "tests/support/LoopbackHttpServer.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::HttpConnection;
using testing::HttpReply;
using testing::HttpRequest;
using testing::LoopbackHttpServer;

constexpr std::size_t kSize = NetworkSpeedProbe::kProbeSize;

// Sends the bytes in pieces over about a tenth of a second, as a network would.
std::function<void(HttpConnection&)> paced(std::string bytes) {
    return testing::pacedBody(std::move(bytes));
}

// Frames the bytes as an HTTP/1.1 chunked body: each piece follows its length in hexadecimal, and
// a zero-length chunk ends the body. For 2197152 bytes this gives 33 pieces marked "10000" and a
// last one marked "86a0" (34464 bytes).
std::string chunked(const std::string& bytes) {
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 65536) {
        std::string piece = bytes.substr(at, 65536);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Member order matters: the authority needs the home, the server's certificate needs the authority
// and endpoint.host, and the server, declared last, is destroyed first, while the reply it calls
// still exists.
struct ProbeServer {
    testing::TempHome home;
    testing::TestCertificateAuthority authority{home.root()};
    NetworkSpeedProbe::Endpoint endpoint;
    std::function<HttpReply(const HttpRequest&)> reply;
    // Going through this lets a test set or replace reply after the server is constructed. It must
    // be set before the first request, as an empty std::function throws when called. The
    // certificate names the probe host because the URL keeps that host although the connection
    // goes to the loopback address.
    LoopbackHttpServer server{[this](const HttpRequest& request) { return reply(request); },
                              authority.issue({endpoint.host})};

    ProbeServer() {
        // The probe honours proxy settings; the loopback server is reached directly.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            home.env().unset(name);
        }
        endpoint.connectTo = server.address();
        endpoint.caFile = authority.caFile();
    }

    // Turns the outcome into text to compare: the probe's own message, another exception's message
    // behind a prefix, or "no error", so a transport failure cannot pass for a refusal.
    std::string refusal() {
        try {
            NetworkSpeedProbe::measure(endpoint);
        } catch (const NetworkSpeedProbe::ProbeError& e) {
            return e.errorDescription();
        } catch (const std::exception& e) {
            return std::string("other error: ") + e.what();
        }
        return "no error";
    }
};

TEST(NetworkSpeedProbe, TheProbeFileMatchesItsDigest) {
    std::string file = NetworkSpeedProbe::probeFile();
    ASSERT_EQ(file.size(), kSize);
    EXPECT_EQ(NetworkSpeedProbe::fold(NetworkSpeedProbe::kFnvOffsetBasis, file),
              NetworkSpeedProbe::kExpectedDigest);
    // The known FNV-1a value of a single letter checks fold independently of the generated file.
    EXPECT_EQ(NetworkSpeedProbe::fold(NetworkSpeedProbe::kFnvOffsetBasis, "a"),
              0xaf63dc4c8601ec8cULL);
}

TEST(NetworkSpeedProbe, CompleteTransferOfTheProbeFileBecomesASample) {
    ProbeServer s;
    EXPECT_FALSE(s.endpoint.host.empty());
    s.reply = [](const HttpRequest&) {
        HttpReply reply{206, {{"Content-Length", std::to_string(kSize)}}};
        reply.stream = paced(NetworkSpeedProbe::probeFile());
        return reply;
    };
    Date before = Date::now();
    DownloadSpeedSample sample = NetworkSpeedProbe::measure(s.endpoint);
    EXPECT_TRUE(sample.isUsable());
    // 2097152 bytes in about 0.1 s is near 21 MB/s; the bound of roughly 42 MB/s fails if the
    // measured duration misses much of the body.
    EXPECT_LT(sample.bytesPerSecond, double(kSize) / 0.05) << "paced over about 0.1 s";
    EXPECT_GE(sample.measuredAt, before);
    EXPECT_LE(sample.measuredAt, Date::now());

    // Must stop the test on failure, since the next line indexes the list.
    ASSERT_EQ(s.server.requests().size(), 1u);
    const HttpRequest request = s.server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/network-probe.bin");
    std::string value = request.queryValue("sample").value_or("");
    ASSERT_TRUE(Uuid::parse(value)) << value;
    EXPECT_EQ(Uuid::parse(value)->string(), value) << "upper-case UUID text";
    EXPECT_EQ(request.header("host"), s.endpoint.host);
    EXPECT_EQ(request.header("accept-encoding"), "identity");
    EXPECT_EQ(request.header("cache-control"), "no-cache");
    EXPECT_EQ(request.header("range"), "bytes=0-2097151");
    EXPECT_EQ(request.header("user-agent"), "Quorvel network estimate");
    EXPECT_FALSE(request.header("cookie"));
}

TEST(NetworkSpeedProbe, RefusedOrUnverifiableTransfers) {
    const std::string file = NetworkSpeedProbe::probeFile();
    const std::string length = std::to_string(kSize);
    // Each reply is a factory, so a case builds its response when the request arrives. An empty
    // expected text marks the case with two accepted outcomes.
    struct Case {
        const char* what;
        std::function<HttpReply()> reply;
        std::string expected;
    } cases[] = {
        {"gzip encoding",
         [&] {
             HttpReply r{200, {{"Content-Length", length}, {"Content-Encoding", "gzip"}}};
             r.stream = paced(file);
             return r;
         },
         "Invalid network probe response."},
        {"redirect",
         [&] {
             return HttpReply{302, {{"Location", "https://elsewhere.test/"}}, "x"};
         },
         "Invalid network probe response."},
        {"not found",
         [&] {
             return HttpReply{404, {}, "missing"};
         },
         "Invalid network probe response."},
        {"range ignored, larger length",
         [&] {
             // The announced 4194304 bytes are refused at the response head, before any of the
             // body is counted.
             HttpReply r{200, {{"Content-Length", std::to_string(2 * kSize)}}};
             r.stream = paced(file + file);
             return r;
         },
         "Invalid network probe response."},
        {"no length",
         [&] {
             HttpReply r{200};
             r.omitContentLength = true;
             r.stream = paced(file);
             return r;
         },
         "Invalid network probe response."},
        {"announces the size, sends more",
         [&] {
             // The length header satisfies the response check, while chunked framing lets the body
             // run past it: 2197152 bytes exceed the limit of 2097152, so the data handler
             // refuses.
             HttpReply r{200, {{"Content-Length", length}, {"Transfer-Encoding", "chunked"}}};
             r.stream = paced(chunked(file + file.substr(0, 100000)));
             return r;
         },
         "Network probe exceeded its data limit."},
        {"other content of the right size",
         [&] {
             // Head and byte count are both right here, which leaves the digest to reject the
             // zeros.
             HttpReply r{206, {{"Content-Length", length}}};
             r.stream = paced(std::string(kSize, '\0'));
             return r;
         },
         "Incomplete or unverifiable speed sample."},
        {"too fast to time",
         [&] {
             return HttpReply{206, {{"Content-Length", length}}, file};
         },
         ""},
    };
    ProbeServer s;
    for (const auto& c : cases) {
        s.reply = [&](const HttpRequest&) { return c.reply(); };
        std::string refusal = s.refusal();
        if (c.expected.empty()) {
            // Loopback may deliver 2 MiB within 10 ms, which is no sample.
            EXPECT_TRUE(refusal == "no error" ||
                        refusal == "Incomplete or unverifiable speed sample.")
                << refusal;
        } else {
            EXPECT_EQ(refusal, c.expected) << c.what;
        }
    }
}

TEST(NetworkSpeedProbe, TransportErrorsArePassedOnUnchanged) {
    std::promise<void> underway;
    std::future<void> sent = underway.get_future();
    std::atomic<bool> told{false};
    ProbeServer s;  // stops before what its replies use goes
    s.reply = [&](const HttpRequest&) {
        HttpReply r{206, {{"Content-Length", std::to_string(kSize)}}};
        r.stream = [&](HttpConnection& connection) {
            connection.send(std::string(100000, 'x'));
            // A promise can be fulfilled only once and a second set_value would throw, so a
            // repeated request has to skip it.
            if (!told.exchange(true)) {
                underway.set_value();
            }
            // Holds the body at 100000 of 2097152 bytes until the client leaves or the server
            // stops, so the transfer cannot complete.
            while (!connection.stopping() && connection.clientConnected()) {
                std::this_thread::sleep_for(20ms);
            }
        };
        return r;
    };
    // Cancelled once the sample is under way and the server has stalled. The
    // transfer then only ends by the cancellation or by the probe's own
    // timeouts, which would say so in their kind, however busy the machine.
    rt::CancellationToken token;
    std::thread canceller([token, &sent] {
        // The bounded wait lets this thread cancel and be joined even if no body is ever sent.
        sent.wait_for(60s);
        token.cancel();
    });
    try {
        // measure takes no token; the scope is what ties the cancellation to the calls made inside
        // it.
        rt::TaskScope scope(token);
        NetworkSpeedProbe::measure(s.endpoint);
        ADD_FAILURE() << "not cancelled";
    } catch (const http::TransportError& e) {
        EXPECT_EQ(e.kind(), http::TransportError::Kind::cancelled) << e.what();
    }
    canceller.join();
    // If the wait had run out after 60 s, the cancellation could still have given the expected
    // kind; this check tells the two apart.
    EXPECT_EQ(sent.wait_for(0s), std::future_status::ready) << "no sample was under way";
}

// On a server of its own: behind the stalled transfer above, a busy machine
// could let the probe time out before the handshake.
TEST(NetworkSpeedProbe, AServerWithoutOurAuthorityIsNotTrusted) {
    ProbeServer s;
    s.reply = [](const HttpRequest&) { return HttpReply{500, {}}; };
    // Keeps the loopback address but drops the test authority, so the system's authorities decide.
    // Had the handshake passed, the 500 reply would raise a ProbeError instead.
    NetworkSpeedProbe::Endpoint untrusted = s.endpoint;
    untrusted.caFile.reset();
    try {
        NetworkSpeedProbe::measure(untrusted);
        ADD_FAILURE() << "untrusted server accepted";
    } catch (const http::TransportError& e) {
        EXPECT_EQ(e.kind(), http::TransportError::Kind::insecure);
    }
}

}  // namespace
}  // namespace quorvel
