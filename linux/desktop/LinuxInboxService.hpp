#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Http.hpp"

namespace quorvel {

class SettingsStore;

// The client of our product message inbox (announcements and polls) at
// https://<our service host>/api/inbox.php: fetches the messages, reports the
// ones read and sends poll votes. The last list received is cached in the
// settings store (linuxInboxCache), so it shows at once and offline; the
// first fetch attempt is remembered (linuxInboxFirstSeen). Operations block
// and throw on any failure; errors carry no text meant for the user.
class LinuxInboxService {
public:
    // One message. Its JSON form (the server's and the cache's) uses the
    // field names as keys; every key but votedOption is required.
    struct Message {
        std::int64_t id = 0;
        std::string type;  // "poll" marks a poll
        std::string title;
        std::string body;
        std::string linkUrl;
        std::vector<std::string> pollOptions;  // an option's number is its position
        std::int64_t created = 0;              // Unix seconds
        bool read = false;
        std::optional<std::int64_t> votedOption;

        bool isPoll() const { return type == "poll"; }
        // linkUrl when it parses as an https URL with a host, else nothing.
        std::optional<std::string> link() const;

        nlohmann::json toJson() const;
        // Throws json::DecodeError.
        static Message fromJson(const nlohmann::json& document);
        friend bool operator==(const Message&, const Message&) = default;
    };

    // Where the inbox is. Tests point the connection at a loopback server and
    // trust their own authority; nothing else changes it.
    struct Endpoint {
        std::string url;
        std::optional<std::string> connectTo{};
        std::optional<std::string> caFile{};
        Endpoint();
    };

    // Sends one exchange and returns the whole response (http::fetch).
    using Client = std::function<http::Response(const http::Request&)>;
    // Raises a desktop notification (LinuxDesktopSupport::notify).
    using Notifier = std::function<bool(const std::string& title, const std::string& body)>;

    // Replies are refused past this size, while they arrive.
    static constexpr std::int64_t kMaxReplyBytes = 1024 * 1024;
    // Messages past this many in a reply or the cache are dropped unread.
    static constexpr std::size_t kMaxMessages = 200;
    static constexpr double kTimeoutSeconds = 15;
    static constexpr const char* kNotificationBody = "Open Messages in Quorvel to read the update.";

    // store outlives the service. Empty client and notifier: the real ones.
    LinuxInboxService(SettingsStore& store, Endpoint endpoint = {}, Client client = {},
                      Notifier notifier = {});

    // The cached list; empty when absent or undecodable. Any thread.
    std::vector<Message> cached() const;
    // Replaces the cache with the list (nothing is written when it cannot
    // be encoded).
    void store(const std::vector<Message>& messages);

    // Fetches the list in server order and caches it; when notifications are
    // on, raises one for the first unread message not in the previous cache.
    std::vector<Message> fetch();
    // Tells the server the message was read.
    void markRead(const Message& message);
    // Sends a vote and returns the option the server recorded. Refused without
    // a request unless the message is a poll and the option one of its own.
    std::int64_t vote(const Message& message, std::int64_t option);

    // The messages of a fetch reply (an object with the array "messages"), at
    // most kMaxMessages. Throws json::DecodeError.
    static std::vector<Message> decodeMessages(std::string_view reply);
    // The option of a vote reply: votedOption, or sent when absent or null.
    static std::int64_t decodeVote(std::string_view reply, std::int64_t sent);

private:
    std::string request(http::Request request) const;
    std::string post(nlohmann::json payload) const;

    SettingsStore& store_;
    Endpoint endpoint_;
    Client client_;
    Notifier notifier_;
};

}  // namespace quorvel
