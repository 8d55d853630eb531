#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Descriptor.hpp"

namespace quorvel::testing {

// The loopback address the local model server listens on. Tests that serve or
// refuse it first take it with ModelServerPort, so that nothing they do meets
// a real server or another test.
class ModelServerPort {
public:
    static constexpr int kPort = 11434;

    // Moves the calling process into a private network namespace with only a
    // loopback interface (when allowed, as for root), else holds a lock file
    // that serialises the tests that use the port. Call it before the test
    // starts threads.
    ModelServerPort();
    ModelServerPort(const ModelServerPort&) = delete;
    ModelServerPort& operator=(const ModelServerPort&) = delete;

    // Why the port cannot be used by this test (already taken by something
    // else), or nothing.
    const std::optional<std::string>& unavailable() const { return unavailable_; }

private:
    Descriptor lock_;
    std::optional<std::string> unavailable_;
};

struct HttpExchange {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

struct HttpAnswer {
    int status = 200;
    std::string body;
    double delaySeconds = 0;   // waits this long before answering
    std::string extraHeaders;  // raw "Name: value\r\n" lines
};

// A small HTTP/1.1 server on 127.0.0.1:ModelServerPort::kPort that answers
// every request through handler, one connection at a time, and records them.
class FakeModelServer {
public:
    using Handler = std::function<HttpAnswer(const HttpExchange&)>;

    explicit FakeModelServer(Handler handler);
    ~FakeModelServer();
    FakeModelServer(const FakeModelServer&) = delete;
    FakeModelServer& operator=(const FakeModelServer&) = delete;

    // Why it is not listening, or nothing.
    const std::optional<std::string>& failure() const { return failure_; }
    std::vector<HttpExchange> requests() const;

private:
    void serve();
    void answer(int connection);

    Handler handler_;
    Descriptor listen_;
    Descriptor stopRead_, stopWrite_;
    std::atomic<bool> stopping_{false};
    std::optional<std::string> failure_;
    mutable std::mutex mutex_;
    std::vector<HttpExchange> requests_;
    std::thread thread_;
};

}  // namespace quorvel::testing
