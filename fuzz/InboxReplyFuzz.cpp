// The message inbox's replies: a fetch's message list and a vote's answer.
#include "fuzz/FuzzTarget.hpp"
#include "linux/desktop/LinuxInboxService.hpp"
#include "platform/Json.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view reply = fuzz::text(data, size);
    try {
        (void)LinuxInboxService::decodeVote(reply, 0);
    } catch (const json::DecodeError&) {
    }
    std::vector<LinuxInboxService::Message> messages;
    try {
        messages = LinuxInboxService::decodeMessages(reply);
    } catch (const json::DecodeError&) {
        return 0;
    }
    if (messages.size() > LinuxInboxService::kMaxMessages) {
        fuzz::fail("a reply yields at most kMaxMessages messages");
    }
    for (const auto& message : messages) {
        (void)message.link();
        // The cache stores what the server sent and reads it back.
        if (LinuxInboxService::Message::fromJson(message.toJson()) != message) {
            fuzz::fail("a message reads back from the cache as received");
        }
    }
    return 0;
}
