#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/CleanupMode.hpp"
#include "platform/Dates.hpp"
#include "platform/Json.hpp"
#include "platform/Uuid.hpp"

namespace quorvel {

// The permanent account of one clean-up run. Its JSON form is a file format
// shared by the desktop program and the scanner (one record per history file):
// keys are the field names, "date" is seconds since 2001-01-01 UTC, UUIDs are
// upper-case text, absent optionals are left out. Readers ignore unknown keys.
struct CleanupRecord {
    enum class State { trashed, deleted, restored, failed };

    struct Item {
        Uuid id = Uuid::random();
        std::string categoryID;    // rule id the location came from
        std::string categoryName;  // that rule's name at the time of the run
        std::string originalPath;  // absolute path before removal
        std::int64_t estimatedBytes = 0;
        std::optional<std::string>
            trashIdentifier{};  // entry name in the Trash, trashed items only
        State state = State::deleted;
        std::optional<std::string> message{};
        // A failed item: the bytes its removal freed before it failed (a
        // folder partly removed); absent when nothing went.
        std::optional<std::int64_t> freedBytes{};

        friend bool operator==(const Item&, const Item&) = default;
    };

    struct Command {
        std::string id;  // command row id ("docker.images")
        std::string name;
        std::int64_t estimatedBytes = 0;
        bool succeeded = false;
        std::optional<std::string> message{};

        friend bool operator==(const Command&, const Command&) = default;
    };

    Uuid id = Uuid::random();
    Date date = Date::now();
    CleanupMode mode = CleanupMode::trash;
    std::vector<Item> items{};
    std::vector<Command> commands{};
    std::vector<std::string> skipped{};  // lines for what was refused or skipped

    // Every sum below counts an item's estimatedBytes as 0 when it is
    // negative (a hand-edited record).
    //
    // Sum of estimatedBytes of the items that did not fail (commands excluded).
    std::int64_t processedBytes() const;
    // What the run freed or saved in every total the programs show (history,
    // main-window footer, tray overview): the items moved to the Trash or
    // deleted and not put back since, and what failed items freed before
    // they failed. Restored items and commands do not count.
    std::int64_t freedBytes() const;
    // Whether any item went to the Trash (and may be there still).
    bool movedAnythingToTrash() const;
    static std::int64_t freedBytes(const std::vector<CleanupRecord>& records);
    // Sum of estimatedBytes of the items deleted for good and of what failed
    // items freed: what is known to be free now. Trashed and restored items
    // and commands do not count.
    std::int64_t knownFreedBytes() const;

    nlohmann::json toJson() const;
    // Compact JSON text (no added white space).
    std::string encode() const;
    // Throws json::DecodeError naming the offending key; never a partial record.
    // A record's text or file is read without a document of it by
    // CleanupRecordReader::decode and read.
    static CleanupRecord fromJson(const nlohmann::json& document);

    friend bool operator==(const CleanupRecord&, const CleanupRecord&) = default;
};

std::string_view toString(CleanupRecord::State state);
std::optional<CleanupRecord::State> cleanupStateFromString(std::string_view text);

}  // namespace quorvel
