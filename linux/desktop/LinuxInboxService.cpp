/*
 * Fetches the message list over HTTPS, caches it in the settings store and posts read marks and
 * votes. GET and POST both go through one request method, which sets the limits and turns any
 * status but 200 into an exception. A fetched list is decoded in full before it is stored, so a
 * failed fetch leaves the cache alone. Server replies and the cache share one decoder, so a change
 * to the message form affects both.
 */
#include "linux/desktop/LinuxInboxService.hpp"

#include <chrono>
#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/BuildSettings.hpp"
#include "core/SettingsKeys.hpp"
#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/automation/LinuxClientIdentity.hpp"
#include "linux/automation/LinuxInstallIdentity.hpp"
#include "linux/desktop/LinuxAutomationMirror.hpp"
#include "linux/desktop/LinuxDesktopSupport.hpp"
#include "linux/desktop/LinuxInstallIdentityAccessor.hpp"
#include "platform/Json.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/Url.hpp"

namespace quorvel {

namespace {

LinuxInboxService::Message decodeMessage(const json::Value& value) {
    LinuxInboxService::Message message;
    message.id = value.int64("id");
    message.type = value.string("type");
    message.title = value.string("title");
    message.body = value.string("body");
    message.linkUrl = value.string("linkUrl");
    json::Value options = value.at("pollOptions");
    for (std::size_t i = 0; i < options.size(); ++i) {
        message.pollOptions.push_back(options[i].asString());
    }
    message.created = value.int64("created");
    message.read = value.boolean("read");
    message.votedOption = value.optionalInt64("votedOption");
    return message;
}

// The first kMaxMessages of an array of messages.
std::vector<LinuxInboxService::Message> decodeList(const json::Value& array) {
    std::vector<LinuxInboxService::Message> messages;
    // Elements past the cap are not decoded, so a malformed one there does not fail the list.
    std::size_t count = std::min(array.size(), LinuxInboxService::kMaxMessages);
    for (std::size_t i = 0; i < count; ++i) {
        // One message that does not decode fails the whole list.
        messages.push_back(decodeMessage(array[i]));
    }
    return messages;
}

}  // namespace

std::optional<std::string> LinuxInboxService::Message::link() const {
    std::optional<Url> url = Url::parse(linkUrl);
    if (!url || !url->scheme || *url->scheme != "https" || url->lowerHost().empty()) {
        return std::nullopt;
    }
    // The text as received, not one rebuilt from the parsed parts.
    return linkUrl;
}

nlohmann::json LinuxInboxService::Message::toJson() const {
    nlohmann::json object = {
        {"id", id},           {"type", type},       {"title", title},
        {"body", body},       {"linkUrl", linkUrl}, {"pollOptions", pollOptions},
        {"created", created}, {"read", read},
    };
    if (votedOption) {
        object["votedOption"] = *votedOption;
    }
    return object;
}

LinuxInboxService::Message LinuxInboxService::Message::fromJson(const nlohmann::json& document) {
    return decodeMessage(json::Value(document));
}

LinuxInboxService::Endpoint::Endpoint()
    : url(std::string("https://") + build::kServiceHost + "/api/inbox.php") {}

// An empty std::function throws when called, so an empty client or notifier is replaced here and
// the other methods can call both unchecked.
LinuxInboxService::LinuxInboxService(SettingsStore& store, Endpoint endpoint, Client client,
                                     Notifier notifier)
    : store_(store),
      endpoint_(std::move(endpoint)),
      client_(client ? std::move(client) : Client(http::fetch)),
      notifier_(notifier ? std::move(notifier) : Notifier(LinuxDesktopSupport::notify)) {}

std::vector<LinuxInboxService::Message> LinuxInboxService::cached() const {
    std::optional<std::string> data = store_.data(settings::linuxInboxCache);
    // An oversized cache counts as absent and is not parsed.
    if (!data || static_cast<std::int64_t>(data->size()) > kMaxReplyBytes) {
        return {};
    }
    // Bad JSON and wrong fields both end as an empty list, so a damaged cache does not make fetch
    // fail.
    try {
        nlohmann::json document = json::parse(*data);
        return decodeList(json::Value(document));
    } catch (const std::exception&) {
        return {};
    }
}

void LinuxInboxService::store(const std::vector<Message>& messages) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& message : messages) {
        array.push_back(message.toJson());
    }
    try {
        store_.setData(settings::linuxInboxCache, array.dump());
    } catch (const std::exception&) {
        // Text that is not UTF-8 cannot be encoded: the cache stays as it was.
    }
}

std::vector<LinuxInboxService::Message> LinuxInboxService::decodeMessages(std::string_view reply) {
    nlohmann::json document = json::parse(reply);
    json::Value root(document);
    if (!root.raw().is_object()) {
        root.fail("not an object");
    }
    return decodeList(root.at("messages"));
}

std::int64_t LinuxInboxService::decodeVote(std::string_view reply, std::int64_t sent) {
    nlohmann::json document = json::parse(reply);
    json::Value root(document);
    // Checked first so that a reply such as [2] fails instead of counting as a vote with no
    // recorded option.
    if (!root.raw().is_object()) {
        root.fail("not an object");
    }
    return root.optionalInt64("votedOption").value_or(sent);
}

std::string LinuxInboxService::request(http::Request request) const {
    LinuxClientIdentity::apply(request);
    request.timeoutSeconds = kTimeoutSeconds;
    request.maxBodyBytes = kMaxReplyBytes;
    request.connectTo = endpoint_.connectTo;
    request.caFile = endpoint_.caFile;
    http::Response response = client_(request);
    // Other success codes fail too: a 204 has no body to decode, and markRead has the status as
    // its only sign of success.
    if (response.head.status != 200) {
        throw std::runtime_error("bad server response: status " +
                                 std::to_string(response.head.status));
    }
    // body is a member of a local, which return would copy without the move.
    return std::move(response.body);
}

std::string LinuxInboxService::post(nlohmann::json payload) const {
    payload["install_id"] = LinuxInstallIdentity::installID(store_);
    payload["platform"] = "linux";
    http::Request out;
    out.method = "POST";
    out.url = endpoint_.url;
    out.headers.emplace_back("Content-Type", "application/json");
    out.body = payload.dump();
    return request(std::move(out));
}

std::vector<LinuxInboxService::Message> LinuxInboxService::fetch() {
    // Written before the request goes out, so a failed first attempt still fixes the time and
    // later fetches send the same value.
    if (!store_.contains(settings::linuxInboxFirstSeen)) {
        double now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        store_.setNumber(settings::linuxInboxFirstSeen, now);
    }
    // Seconds with a fraction; the query takes the whole part, so 1700000000.75 goes out as
    // 1700000000.
    double firstSeen = store_.number(settings::linuxInboxFirstSeen);
    http::Request out;
    out.url = endpoint_.url +
              "?install_id=" + http::escape(LinuxInstallIdentity::installID(store_)) +
              "&app_version=" + http::escape(LinuxClientIdentity::version()) +
              "&first_seen=" + std::to_string(static_cast<long long>(std::trunc(firstSeen))) +
              "&platform=linux";
    std::vector<Message> received = decodeMessages(request(std::move(out)));

    // Read before store replaces it; afterwards the received ids would count as known and nothing
    // would be announced.
    std::vector<Message> previous = cached();
    store(received);
    if (LinuxAutomationPreferences::appStorageValue<bool>(settings::linuxInboxNotifications, store_,
                                                          false)) {
        // With 1 cached, and 1 unread, 4 read, 5 and 6 unread received, 5 is announced: 1 is
        // known, 4 is read, and the loop stops before 6. An empty or damaged cache makes every id
        // new.
        std::set<std::int64_t> known;
        for (const auto& message : previous) {
            known.insert(message.id);
        }
        for (const auto& message : received) {
            if (!message.read && known.count(message.id) == 0) {
                // The result is ignored. The list has already been stored, so a notification that
                // fails is not tried again at the next fetch.
                notifier_(message.title, kNotificationBody);
                break;
            }
        }
    }
    return received;
}

// The reply's text is ignored and the cache is left alone, so the message keeps its old read flag
// there until the next list is stored.
void LinuxInboxService::markRead(const Message& message) {
    post({{"action", "read"}, {"message_id", message.id}});
}

std::int64_t LinuxInboxService::vote(const Message& message, std::int64_t option) {
    // With three options, 0 to 2 are valid. The check precedes post, so a bad vote sends nothing.
    if (!message.isPoll() || option < 0 ||
        option >= static_cast<std::int64_t>(message.pollOptions.size())) {
        throw std::invalid_argument("not an option of this poll");
    }
    return decodeVote(post({{"action", "vote"}, {"message_id", message.id}, {"option", option}}),
                      option);
}

}  // namespace quorvel
