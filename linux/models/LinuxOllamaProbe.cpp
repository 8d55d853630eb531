#include "linux/models/LinuxOllamaProbe.hpp"

#include <curl/curl.h>

#include <cmath>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

struct Reply {
    std::string body;
    bool tooLarge = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* reply = static_cast<Reply*>(user);
    std::size_t bytes = size * count;
    if (reply->body.size() + bytes > LinuxOllamaProbe::kReplyLimit) {
        reply->tooLarge = true;
        return 0;  // aborts the transfer
    }
    reply->body.append(data, bytes);
    return bytes;
}

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::string> LinuxOllamaProbe::request(const std::string& path,
                                                     const std::string& method,
                                                     const std::optional<std::string>& body,
                                                     double timeoutSeconds) {
    if (path.empty() || path[0] != '/') {
        return std::nullopt;
    }
    initialiseOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        return std::nullopt;
    }
    CURL* h = curl.get();
    std::string url = std::string("http://") + kHost + ":" + std::to_string(kPort) + path;
    long timeoutMs = static_cast<long>(std::ceil(std::max(timeoutSeconds, 0.001) * 1000.0));
    Reply reply;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        curl_slist_free_all);
    // Only this one plain-HTTP address: no proxy from the environment, no
    // redirect to anywhere else, no other protocol.
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kReplyLimit));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    if (method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (body) {
        headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
        if (!headers) {
            return std::nullopt;
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        if (method == "GET") {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
        }
    }
    if (curl_easy_perform(h) != CURLE_OK || reply.tooLarge) {
        return std::nullopt;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        return std::nullopt;
    }
    return std::move(reply.body);
}

std::set<std::string> LinuxOllamaProbe::loadedNames() {
    std::set<std::string> names;
    auto body = request("/api/ps", "GET", std::nullopt, 1.0);
    if (!body) {
        return names;
    }
    nlohmann::json document = nlohmann::json::parse(*body, nullptr, false);
    if (!document.is_object()) {
        return names;
    }
    auto models = document.find("models");
    if (models == document.end() || !models->is_array()) {
        return names;
    }
    for (const auto& model : *models) {
        if (!model.is_object()) {
            return {};
        }
    }
    for (const auto& model : *models) {
        auto name = model.find("name");
        if (name != model.end() && name->is_string()) {
            names.insert(name->get<std::string>());
        }
    }
    return names;
}

std::optional<std::string> LinuxOllamaProbe::deleteBody(const std::string& tag) {
    try {
        return nlohmann::json{{"name", tag}}.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a tag that is not valid UTF-8
    }
}

}  // namespace quorvel
