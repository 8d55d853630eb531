/*
 * Talks to the local Ollama server over HTTP and boils each exchange down to a value or nothing.
 * One general request function builds the URL, sets the limits and filters by status; the query
 * for loaded models goes through it and then picks the names out of the JSON reply. The delete
 * body is built separately, for a caller to pass to the same request function.
 */
#include "linux/models/LinuxOllamaProbe.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/Http.hpp"
#include "platform/Json.hpp"

namespace quorvel {

std::optional<std::string> LinuxOllamaProbe::request(const std::string& path,
                                                     const std::string& method,
                                                     const std::optional<std::string>& body,
                                                     double timeoutSeconds) {
    // Without the leading slash the path would run into the port: "0/x" would turn 11434 into
    // 114340.
    if (path.empty() || path[0] != '/') {
        return std::nullopt;
    }
    http::Request request;
    request.method = method;
    request.url = std::string("http://") + kHost + ":" + std::to_string(kPort) + path;
    request.body = body;
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
    }
    request.timeoutSeconds = timeoutSeconds;
    request.maxBodyBytes = static_cast<std::int64_t>(kReplyLimit);
    // Only this one plain-HTTP address: no proxy from the environment and no
    // redirect to anywhere else.
    request.allowPlainHttp = true;
    request.useProxy = false;
    request.followRedirects = false;
    try {
        http::Response response = http::fetch(request);
        // Redirects are not followed, so a 3xx reply arrives here and is refused like an error
        // status.
        if (response.head.status < 200 || response.head.status > 299) {
            return std::nullopt;
        }
        // A member is not moved implicitly on return; without the move the body would be copied.
        return std::move(response.body);
    } catch (const http::TransportError&) {
        return std::nullopt;
    }
}

std::set<std::string> LinuxOllamaProbe::loadedNames() {
    std::set<std::string> names;
    auto body = request("/api/ps", "GET", std::nullopt, 1.0);
    if (!body) {
        return names;
    }
    // Text that does not parse becomes null, so the object test below covers it as well.
    nlohmann::json document = json::tryParse(*body).value_or(nullptr);
    if (!document.is_object()) {
        return names;
    }
    auto models = document.find("models");
    if (models == document.end() || !models->is_array()) {
        return names;
    }
    // Checks every entry before a name is taken: a single one that is not an object voids the
    // whole reply, so no partial set gets out.
    for (const auto& model : *models) {
        if (!model.is_object()) {
            return {};
        }
    }
    for (const auto& model : *models) {
        auto name = model.find("name");
        // An object without a text name is merely skipped, and the other names still count.
        if (name != model.end() && name->is_string()) {
            names.insert(name->get<std::string>());
        }
    }
    return names;
}

std::optional<std::string> LinuxOllamaProbe::deleteBody(const std::string& tag) {
    try {
        // The inner braces form a key and value pair, which makes this an object; dump escapes
        // quotes and backslashes in the tag.
        return nlohmann::json{{"name", tag}}.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a tag that is not valid UTF-8
    }
}

}  // namespace quorvel
