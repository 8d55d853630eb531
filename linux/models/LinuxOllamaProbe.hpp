#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace quorvel {

// The client of the local Ollama server. It only ever talks plain HTTP to
// 127.0.0.1:11434: no proxy whatever the environment says, no redirects, and
// replies larger than kReplyLimit are dropped while they stream. Every failure
// is an empty answer; nothing is retried. Blocking; safe from any thread.
struct LinuxOllamaProbe {
    static constexpr const char* kHost = "127.0.0.1";
    static constexpr int kPort = 11434;
    static constexpr std::size_t kReplyLimit = 1024 * 1024;

    // Sends method to path ("/api/ps") with an optional JSON body and a
    // timeout in seconds; the reply body on a 2xx status, else nothing. For
    // the model code only.
    static std::optional<std::string> request(const std::string& path, const std::string& method,
                                              const std::optional<std::string>& body,
                                              double timeoutSeconds);

    // The names ("model:tag") of the models the server has loaded; empty when
    // it does not answer within 1 second or answers something else.
    static std::set<std::string> loadedNames();

    // The body of a delete request for tag: {"name": tag}; nothing when the
    // tag is not valid UTF-8.
    static std::optional<std::string> deleteBody(const std::string& tag);
};

}  // namespace quorvel
