#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small HTTP(S) client over libcurl, which is loaded on the first request
// (without it every request fails with TransportError::Kind::other). Requests
// block the calling thread and stop early when the calling task is cancelled
// (rt::isCancelled()). TLS certificates and host names are always verified;
// only https is spoken unless a request allows plain http; redirects are
// refused unless a request asks to follow them; bodies are capped while they
// arrive.
namespace quorvel::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers{};
    std::optional<std::string> body{};  // sent as is; set Content-Type yourself

    double timeoutSeconds = 60;  // the whole exchange
    // The exchange fails when no byte moves for this long, give or take a
    // second (0: only the whole-exchange timeout applies).
    double idleTimeoutSeconds = 0;
    // Larger bodies fail with tooLarge as soon as the cap is passed; a
    // negative cap leaves the limit to the data handler.
    std::int64_t maxBodyBytes = 16 * 1024 * 1024;

    bool followRedirects = false;  // at most 5, never from https to http
    bool allowPlainHttp = false;
    bool useProxy = true;  // the usual proxy variables; false for loopback services
    // Certificates of these authorities are trusted instead of the system's
    // (PEM file). For tests with a private authority.
    std::optional<std::string> caFile{};
    // Connect to this "host:port" instead of the URL's, keeping the URL's
    // host for TLS and the Host header. For tests with a loopback server.
    std::optional<std::string> connectTo{};
};

// The final response's status line and header block.
struct ResponseHead {
    long status = 0;
    Headers headers{};         // names in lower case, in arrival order
    std::string effectiveUrl;  // the URL that answered
    // The announced body length (Content-Length), -1 when absent or invalid.
    std::int64_t contentLength = -1;

    // The first header of that name (compared without case).
    std::optional<std::string> header(std::string_view name) const;
};

struct Response {
    ResponseHead head;
    std::string body;
};

struct TransferTimes {
    double firstByteSeconds = 0;  // from the start to the first response byte
    double totalSeconds = 0;      // from the start to the end of the body
};

class TransportError : public std::runtime_error {
public:
    enum class Kind {
        cancelled,      // the calling task was cancelled
        timedOut,       // whole or idle timeout
        cannotConnect,  // name resolution or connection failed
        insecure,       // TLS failed or a certificate was not trusted
        tooLarge,       // the body passed maxBodyBytes
        refused,        // a handler of perform() stopped the transfer
        redirect,       // too many redirects or a scheme that is not allowed
        other,
    };
    TransportError(Kind kind, const std::string& message);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// What perform() tells its caller while the response arrives. Returning false
// from a handler stops the transfer; perform() then throws refused.
struct Handlers {
    std::function<bool(const ResponseHead&)> onResponse{};
    std::function<bool(std::string_view chunk)> onData{};
};

// Runs one exchange and streams the response to the handlers (the body is not
// kept). Returns the final head and the transfer times; throws TransportError.
std::pair<ResponseHead, TransferTimes> perform(const Request& request, const Handlers& handlers);

// Runs one exchange and returns the whole response, whatever its status.
Response fetch(const Request& request);

// Percent-encodes everything but unreserved characters (RFC 3986).
std::string escape(std::string_view text);

}  // namespace quorvel::http
