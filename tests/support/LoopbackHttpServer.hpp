#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Descriptor.hpp"
#include "tests/support/TestCertificates.hpp"

namespace quorvel::testing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;
    std::string query;    // after "?", "" when none
    HttpHeaders headers;  // names in lower case
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
    // The raw (still percent-encoded) value of a query key.
    std::optional<std::string> queryValue(std::string_view key) const;
};

// The open connection a streaming reply writes to.
class HttpConnection {
public:
    virtual ~HttpConnection() = default;
    // False once the client has gone away or the server is stopping.
    virtual bool send(std::string_view bytes) = 0;
    virtual bool stopping() const = 0;
    // False once the client has closed its end.
    virtual bool clientConnected() const = 0;
};

struct HttpReply {
    int status = 200;
    HttpHeaders headers{};
    std::string body{};
    // Without a Content-Length header of its own, the reply gets the body's,
    // unless this is set (the closing connection then ends the body).
    bool omitContentLength = false;
    // When set, runs after the head instead of sending body: any bytes, at
    // any pace (slow, endless, longer than announced).
    std::function<void(HttpConnection&)> stream{};
};

// A stream that sends bytes in pieces of pieceBytes with a pause after each, as
// a network would: a transfer of n bytes lasts at least
// ceil(n / pieceBytes) × pause however fast the machine is, so clients that
// time their transfer see a real duration. Ends early when the client goes.
std::function<void(HttpConnection&)> pacedBody(
    std::string bytes, std::size_t pieceBytes = 65536,
    std::chrono::milliseconds pause = std::chrono::milliseconds(3));

// A one-connection-at-a-time HTTP/1.1 server on 127.0.0.1 (a free port) for
// tests of network clients: plain, or HTTPS with an identity from a
// TestCertificateAuthority. Every reply closes its connection. Requests are
// kept for inspection. Stops and joins when destroyed.
class LoopbackHttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    explicit LoopbackHttpServer(Handler handler, std::optional<TlsIdentity> tls = std::nullopt);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string origin() const;
    // "127.0.0.1:<port>", for a client's connect-to override.
    std::string address() const;
    std::vector<HttpRequest> requests() const;

private:
    struct Tls;
    void serve();
    void handle(int fd);

    Handler handler_;
    std::unique_ptr<Tls> tls_;
    Descriptor listen_;
    Descriptor wakeRead_, wakeWrite_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::thread thread_;
};

}  // namespace quorvel::testing
