/*
 * Answers HTTP requests on the loopback port from one background thread, with replies made by the
 * test's handler. A ModelServerPort comes first, since it either moves the caller into its own
 * network namespace or waits for the lock on the port. FakeModelServer then binds the port, opens
 * a stop pipe and starts serve(), which accepts a connection and hands it to answer(). The stop
 * byte is never read from the pipe, so it stays visible to each later poll and ends the waits in
 * both methods. The recorded requests are shared with the test's thread under mutex_.
 */
#include "tests/support/FakeModelServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/Text.hpp"

namespace quorvel::testing {

namespace {

// unshare(CLONE_NEWNET) with the loopback interface brought up; once per process.
bool privateNetwork() {
    // A static local runs this once and keeps the outcome, so a second ModelServerPort does not
    // unshare again and leave the first network behind.
    static const bool entered = [] {
        if (::unshare(CLONE_NEWNET) != 0) {
            return false;
        }
        // This socket carries no traffic; the interface ioctls just need one to work on.
        const Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!socket.valid()) {
            return false;
        }
        struct ifreq request {};
        // The request starts zeroed and its last byte is not written, so the name stays
        // terminated.
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (::ioctl(socket.get(), SIOCGIFFLAGS, &request) != 0) {
            return false;
        }
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        return ::ioctl(socket.get(), SIOCSIFFLAGS, &request) == 0;
    }();
    return entered;
}

// Empty when the port cannot be had, with why.
Descriptor listenOnPort(std::string& why) {
    Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        why = std::string("socket: ") + std::strerror(errno);
        return socket;
    }
    const int fd = socket.get();
    // SO_REUSEADDR lets a new server bind while closed connections of an earlier one are still in
    // TIME_WAIT.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(ModelServerPort::kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        // The reason is taken before the reset, because closing the socket may change errno.
        // Callers see the failure as an invalid descriptor.
        why = std::string("127.0.0.1:11434: ") + std::strerror(errno);
        socket.reset();
    }
    return socket;
}

void sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has hung up into an error return, where SIGPIPE would end the test program.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

ModelServerPort::ModelServerPort() {
    if (privateNetwork()) {
        return;
    }
    // The lock lasts as long as this descriptor is open, so the object has to live while the test
    // uses the port. LOCK_EX blocks until another holder lets go.
    lock_.reset(
        ::open("/tmp/quorvel-model-server-port.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0666));
    if (lock_.valid()) {
        ::flock(lock_.get(), LOCK_EX);
    }
    // Outside a private namespace the port must be free for this test.
    std::string why;
    if (!listenOnPort(why).valid()) {
        unavailable_ = "the model server port is in use on this machine (" + why + ")";
    }
}

FakeModelServer::FakeModelServer(Handler handler) : handler_(std::move(handler)) {
    std::string why;
    listen_ = listenOnPort(why);
    // The pipe is tried only once the port is held, so an empty why means that the pipe failed.
    // Either failure returns before a thread exists.
    if (!listen_.valid() || !Descriptor::pipe(stopRead_, stopWrite_)) {
        failure_ = why.empty() ? "pipe failed" : why;
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

FakeModelServer::~FakeModelServer() {
    // The flag stops the loop between connections and the byte wakes a poll that is already
    // blocked. The join then keeps the members alive until the thread has finished with them,
    // including a handler that is still running.
    stopping_ = true;
    if (stopWrite_.valid()) {
        char byte = 0;
        (void)!::write(stopWrite_.get(), &byte, 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::vector<HttpExchange> FakeModelServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void FakeModelServer::serve() {
    while (!stopping_) {
        pollfd fds[2] = {{listen_.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
        // There is no timeout: a connection or the stop byte ends this wait.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        const Descriptor connection(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.valid()) {
            answer(connection.get());
        }
    }
}

void FakeModelServer::answer(int connection) {
    std::string data;
    std::size_t headerEnd = std::string::npos;
    auto readMore = [&] {
        pollfd fds[2] = {{connection, POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
        // The five seconds apply to each read, not to the whole request. A client silent for
        // longer is dropped without an answer, so that it cannot block the next one.
        if (::poll(fds, 2, 5000) <= 0 || fds[1].revents != 0) {
            return false;
        }
        char buffer[4096];
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (!readMore()) {
            return;
        }
    }
    HttpExchange exchange;
    std::size_t lineEnd = data.find("\r\n");
    std::string requestLine = data.substr(0, lineEnd);
    std::size_t space1 = requestLine.find(' ');
    std::size_t space2 = requestLine.find(' ', space1 + 1);
    exchange.method = requestLine.substr(0, space1);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from 4,
    // "/a".
    exchange.path = requestLine.substr(space1 + 1, space2 - space1 - 1);
    std::size_t position = lineEnd + 2;
    // headerEnd is where the last header line's own "\r\n" begins, so that line is still read and
    // position then passes headerEnd. With no headers position starts beyond it and the loop is
    // skipped.
    while (position < headerEnd) {
        std::size_t end = data.find("\r\n", position);
        std::string line = data.substr(position, end - position);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // A repeated header keeps its last value.
            exchange.headers[text::asciiLowercase(line.substr(0, colon))] = value;
        }
        position = end + 2;
    }
    std::size_t length = 0;
    if (auto found = exchange.headers.find("content-length"); found != exchange.headers.end()) {
        length = std::stoul(found->second);
    }
    // Part of the body may have come with the headers. With headerEnd at 30 and a length of 10,
    // reading goes on until 44 bytes are there.
    while (data.size() < headerEnd + 4 + length) {
        if (!readMore()) {
            return;
        }
    }
    exchange.body = data.substr(headerEnd + 4, length);
    {
        // Recorded before the handler and the delay, so a test can see a request that is still
        // unanswered. The lock ends with this block, so the handler may call requests() without
        // deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(exchange);
    }
    HttpAnswer reply = handler_(exchange);
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(reply.delaySeconds));
    while (std::chrono::steady_clock::now() < until) {
        pollfd stop{stopRead_.get(), POLLIN, 0};
        // The delay is spent in slices of 20 ms on the stop pipe, so the destructor need not wait
        // for a long one to pass.
        if (::poll(&stop, 1, 20) > 0) {
            return;
        }
    }
    // extraHeaders stands right before the blank line, so each of its lines must bring its own
    // "\r\n".
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " Answer\r\n" +
                           "Content-Length: " + std::to_string(reply.body.size()) + "\r\n" +
                           "Connection: close\r\n" + reply.extraHeaders + "\r\n" + reply.body;
    sendAll(connection, response);
}

}  // namespace quorvel::testing
