/*
 * Answers HTTP/1.1 requests on the loopback address from one background thread, so a test can run
 * a client against replies of its own. The constructor binds the socket before it starts the
 * thread; serve() accepts connections and passes each to handle(), which reads and parses a
 * request, records it, calls the handler and writes the reply. The handler and any stream
 * therefore run on the server's thread, not the test's. The recorded requests are shared under
 * mutex_, and stopping_ together with a wake pipe lets the destructor end the thread.
 */
#include "tests/support/LoopbackHttpServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/Text.hpp"

namespace quorvel::testing {

namespace {

std::string trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// A status not listed still gets a well-formed status line: 503 goes out as "HTTP/1.1 503 Status".
const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Borrows the descriptor, the TLS session and the stop flag and frees none of them, so it must not
// outlive the handle() call that made it.
class Connection : public HttpConnection {
public:
    Connection(int fd, SSL* ssl, const std::atomic<bool>& stopping)
        : fd_(fd), ssl_(ssl), stopping_(stopping) {}

    bool send(std::string_view bytes) override {
        while (!bytes.empty()) {
            if (stopping_) {
                return false;
            }
            // Either call may take only part of the bytes, so the loop drops what was taken and
            // goes round again. The stop flag is checked before each write, which is what ends an
            // endless stream.
            int n = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                         : static_cast<int>(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
            if (n <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool stopping() const override { return stopping_; }
    bool clientConnected() const override {
        // A zero timeout makes this a snapshot that never blocks. POLLRDHUP also reports a client
        // that has only shut down its sending side.
        pollfd p{fd_, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) == 0 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }

    // Up to 64 KiB; 0 at end or after 10 s without data, -1 on error.
    int receive(char* buffer, int size) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            // TLS decrypts a whole record at a time, so the rest of one may wait inside OpenSSL
            // where poll() on the descriptor cannot see it. Without this check the loop would wait
            // for bytes that have already arrived.
            if (ssl_ && SSL_pending(ssl_) > 0) {
                return SSL_read(ssl_, buffer, size);
            }
            pollfd p{fd_, POLLIN, 0};
            // Waits in slices of 100 ms, so a stop request is noticed soon even when the client
            // stays silent.
            int ready = ::poll(&p, 1, 100);
            if (stopping_ || std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            if (ready <= 0) {
                continue;
            }
            int n = ssl_ ? SSL_read(ssl_, buffer, size)
                         : static_cast<int>(::recv(fd_, buffer, static_cast<std::size_t>(size), 0));
            return n;
        }
    }

private:
    int fd_;
    SSL* ssl_;
    const std::atomic<bool>& stopping_;
};

}  // namespace

std::function<void(HttpConnection&)> pacedBody(std::string bytes, std::size_t pieceBytes,
                                               std::chrono::milliseconds pause) {
    return [bytes = std::move(bytes), pieceBytes, pause](HttpConnection& connection) {
        // pieceBytes must be above 0, or the position never advances. The last piece may be
        // shorter and is followed by a pause too: 200000 bytes in pieces of 65536 make four sends
        // and four pauses, at least 12 ms at 3 ms each.
        for (std::size_t at = 0; at < bytes.size(); at += pieceBytes) {
            if (!connection.send(std::string_view(bytes).substr(at, pieceBytes))) {
                return;
            }
            std::this_thread::sleep_for(pause);
        }
    };
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    // handle() stores header names in lower case, so only the wanted name needs converting. The
    // first of several equal headers wins.
    std::string wanted = text::asciiLowercase(name);
    for (const auto& [key, value] : headers) {
        if (key == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> HttpRequest::queryValue(std::string_view key) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        std::size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        std::size_t eq = pair.find('=');
        // A key without "=" counts as present with an empty value. In "a=1&b&a=2", a gives "1"
        // (the first match), b gives "" and c gives nothing.
        if (pair.substr(0, eq) == key) {
            return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

struct LoopbackHttpServer::Tls {
    SSL_CTX* context = nullptr;
    // SSL_CTX_free accepts null, so this also holds when the context could not be created and the
    // constructor throws.
    ~Tls() { SSL_CTX_free(context); }
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler, std::optional<TlsIdentity> tls)
    : handler_(std::move(handler)) {
    // A client that hangs up mid-reply must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    if (tls) {
        tls_ = std::make_unique<Tls>();
        tls_->context = SSL_CTX_new(TLS_server_method());
        std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
            BIO_new_mem_buf(tls->certificatePem.data(),
                            static_cast<int>(tls->certificatePem.size())),
            &BIO_free);
        std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
            BIO_new_mem_buf(tls->privateKeyPem.data(), static_cast<int>(tls->privateKeyPem.size())),
            &BIO_free);
        X509* cert = PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr);
        bool ok = tls_->context && cert && key &&
                  SSL_CTX_use_certificate(tls_->context, cert) == 1 &&
                  SSL_CTX_use_PrivateKey(tls_->context, key) == 1;
        // The context holds its own references to the certificate and key, so these are released
        // whether or not it took them; both calls accept null.
        X509_free(cert);
        EVP_PKEY_free(key);
        if (!ok) {
            throw std::runtime_error("loopback server: unusable TLS identity");
        }
    }
    listen_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int fd = listen_.get();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname() below writes the chosen one back into
    // addr.
    addr.sin_port = 0;
    socklen_t length = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
        !Descriptor::pipe(wakeRead_, wakeWrite_)) {
        throw std::runtime_error(std::string("loopback server: ") + std::strerror(errno));
    }
    port_ = ntohs(addr.sin_port);
    // Started last, because serve() uses the descriptors set up above, and a throw with the thread
    // already running would end the process.
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The flag is set before the byte is written, so the woken thread finds it. The join then
    // keeps the members alive until serve() has returned, which includes waiting for a handler
    // still at work.
    stopping_ = true;
    if (wakeWrite_.valid()) {
        (void)!::write(wakeWrite_.get(), "x", 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string LoopbackHttpServer::origin() const {
    return (tls_ ? "https://" : "http://") + address();
}

std::string LoopbackHttpServer::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackHttpServer::serve() {
    while (!stopping_) {
        // Waits without a timeout; the pipe's read end is there so the destructor can interrupt an
        // idle server.
        pollfd fds[2] = {{listen_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (stopping_ || (fds[1].revents & POLLIN)) {
            return;
        }
        const Descriptor connection(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.valid()) {
            // Runs on this same thread, so further clients wait in the listen backlog until this
            // one is done.
            handle(connection.get());
        }
    }
}

void LoopbackHttpServer::handle(int fd) {
    SSL* ssl = nullptr;
    if (tls_) {
        // SSL_accept blocks on the socket and does not look at stopping_, so each blocked read or
        // write is limited to 5 s; a client that connects and says nothing cannot hold up the
        // server for good.
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        ssl = SSL_new(tls_->context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            // OpenSSL's error queue belongs to the thread, and would otherwise carry this failed
            // handshake over to the next connection.
            ERR_clear_error();
            SSL_free(ssl);
            return;
        }
    }
    std::unique_ptr<SSL, decltype(&SSL_free)> sslGuard(ssl, &SSL_free);
    Connection connection(fd, ssl, stopping_);

    std::string data;
    char buffer[65536];
    std::size_t headEnd;
    // Reads until the blank line that ends the head. One read may go past it, and those extra
    // bytes become the start of the body below.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        int n = connection.receive(buffer, sizeof buffer);
        if (n <= 0 || data.size() > 1024 * 1024) {
            return;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    HttpRequest request;
    std::string_view head(data.data(), headEnd);
    std::size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
    // "/a?b=1", split into path "/a" and query "b=1".
    std::size_t sp1 = requestLine.find(' ');
    std::size_t sp2 = requestLine.find(' ', sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) {
        return;
    }
    request.method = std::string(requestLine.substr(0, sp1));
    request.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    std::size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    request.query = question == std::string::npos ? "" : request.target.substr(question + 1);
    // lineEnd is the line break before the next header, so each line starts two characters later;
    // it becomes npos after the last line.
    while (lineEnd != std::string_view::npos) {
        std::size_t next = head.find("\r\n", lineEnd + 2);
        std::string_view line =
            head.substr(lineEnd + 2, next == std::string_view::npos ? std::string_view::npos
                                                                    : next - lineEnd - 2);
        if (auto colon = line.find(':'); colon != std::string_view::npos) {
            request.headers.emplace_back(text::asciiLowercase(trim(line.substr(0, colon))),
                                         trim(line.substr(colon + 1)));
        }
        lineEnd = next;
    }
    std::size_t bodyLength = 0;
    if (auto length = request.header("content-length")) {
        bodyLength = std::stoul(*length);
    }
    request.body = data.substr(headEnd + 4);
    while (request.body.size() < bodyLength) {
        int n = connection.receive(buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    {
        // Recorded before the reply is sent, so a client that has its answer finds the request in
        // requests(). The lock ends with this block, which lets the handler call requests()
        // without a deadlock.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }

    HttpReply reply;
    try {
        reply = handler_(request);
    } catch (const std::exception& e) {
        // An exception leaving the thread's function would end the test program, so its message
        // becomes a 500 reply.
        reply = HttpReply{500, {{"Content-Type", "text/plain"}}, e.what()};
    }
    std::string out =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : reply.headers) {
        // A Content-Length set by the handler goes out unchanged, even when it differs from the
        // body's size.
        hasLength = hasLength || text::asciiLowercase(name) == "content-length";
        out += name + ": " + value + "\r\n";
    }
    if (!hasLength && !reply.omitContentLength && !reply.stream) {
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    if (!connection.send(out)) {
        return;
    }
    if (reply.stream) {
        reply.stream(connection);
    } else if (request.method != "HEAD") {
        connection.send(reply.body);
    }
    if (ssl) {
        // Sends the TLS closing alert, by which a client can tell a finished body from a cut
        // connection when no length was announced.
        SSL_shutdown(ssl);
    }
}

}  // namespace quorvel::testing
