/*
 * Adds up the bytes of a clean-up record and converts the record to and from JSON. The sums differ
 * only in which item states they count, and they share the helpers that clamp negative values.
 * There are two writers, toJson building a document and encode writing text directly, and they
 * must agree on keys, order and omitted fields. Reading goes through fromJson, which takes the
 * header first and then the items and commands, and stops at the first bad value.
 */
#include "core/CleanupRecord.hpp"

#include <algorithm>

#include "core/ByteCount.hpp"
#include "platform/Json.hpp"

namespace quorvel {

std::string_view toString(CleanupRecord::State state) {
    switch (state) {
        case CleanupRecord::State::trashed:
            return "trashed";
        case CleanupRecord::State::deleted:
            return "deleted";
        case CleanupRecord::State::restored:
            return "restored";
        case CleanupRecord::State::failed:
            return "failed";
    }
    // Reached only by a value outside the enum; it is then stored as a failure, which the reader
    // accepts.
    return "failed";
}

// Compares with the output of toString, so the two directions cannot drift apart. The match is
// exact, and a new state has to join this list or records holding it will not read back.
std::optional<CleanupRecord::State> cleanupStateFromString(std::string_view text) {
    for (auto state : {CleanupRecord::State::trashed, CleanupRecord::State::deleted,
                       CleanupRecord::State::restored, CleanupRecord::State::failed}) {
        if (text == toString(state)) {
            return state;
        }
    }
    return std::nullopt;
}

namespace {

// Without the clamp, a negative estimate in one item would cancel bytes that other items really
// account for.
std::int64_t counted(const CleanupRecord::Item& item) {
    return std::max<std::int64_t>(item.estimatedBytes, 0);
}

// What a failed item freed before it failed.
std::int64_t partlyFreed(const CleanupRecord::Item& item) {
    // freedBytes counts only on a failed item. On any other it is ignored, because that item is
    // already counted by its estimate.
    return item.state == CleanupRecord::State::failed
               ? std::max<std::int64_t>(item.freedBytes.value_or(0), 0)
               : 0;
}

}  // namespace

// Restored items count here, unlike in the two sums below. Take items trashed 100, deleted 50,
// restored 30, and failed with an estimate of 40 and 10 freed: processedBytes is 180, freedBytes
// 160 and knownFreedBytes 60.
std::int64_t CleanupRecord::processedBytes() const {
    std::int64_t total = 0;
    for (const auto& item : items) {
        if (item.state != State::failed) {
            total = addBytes(total, counted(item));
        }
    }
    return total;
}

std::int64_t CleanupRecord::freedBytes() const {
    std::int64_t total = 0;
    for (const auto& item : items) {
        if (item.state == State::trashed || item.state == State::deleted) {
            total = addBytes(total, counted(item));
        }
        // Needs no state test of its own: partlyFreed gives 0 unless the item failed, and a failed
        // item did not pass the test above, so no item is added twice.
        total = addBytes(total, partlyFreed(item));
    }
    return total;
}

bool CleanupRecord::movedAnythingToTrash() const {
    return std::any_of(items.begin(), items.end(),
                       [](const Item& item) { return item.state == State::trashed; });
}

std::int64_t CleanupRecord::freedBytes(const std::vector<CleanupRecord>& records) {
    std::int64_t total = 0;
    for (const auto& record : records) {
        // Each record's sum is already held at the limit, and so is the running total over the
        // records.
        total = addBytes(total, record.freedBytes());
    }
    return total;
}

std::int64_t CleanupRecord::knownFreedBytes() const {
    std::int64_t total = 0;
    for (const auto& item : items) {
        if (item.state == State::deleted) {
            total = addBytes(total, counted(item));
        }
        total = addBytes(total, partlyFreed(item));
    }
    return total;
}

// A change to a key or to when it is written must be made in encode as well. The json object keeps
// its keys sorted, so the order of the lines here does not show in the output.
nlohmann::json CleanupRecord::toJson() const {
    nlohmann::json itemArray = nlohmann::json::array();
    for (const auto& item : items) {
        nlohmann::json j = {
            {"id", item.id.string()},
            {"categoryID", item.categoryID},
            {"categoryName", item.categoryName},
            {"originalPath", item.originalPath},
            {"estimatedBytes", item.estimatedBytes},
            {"state", std::string(toString(item.state))},
        };
        // The key is added only when there is a value, so an absent optional leaves no null
        // behind.
        if (item.trashIdentifier) {
            j["trashIdentifier"] = *item.trashIdentifier;
        }
        if (item.message) {
            j["message"] = *item.message;
        }
        if (item.freedBytes) {
            j["freedBytes"] = *item.freedBytes;
        }
        itemArray.push_back(std::move(j));
    }
    nlohmann::json commandArray = nlohmann::json::array();
    for (const auto& command : commands) {
        nlohmann::json j = {
            {"id", command.id},
            {"name", command.name},
            {"estimatedBytes", command.estimatedBytes},
            {"succeeded", command.succeeded},
        };
        if (command.message) {
            j["message"] = *command.message;
        }
        commandArray.push_back(std::move(j));
    }
    return {
        {"id", id.string()},
        {"date", date.sinceReferenceDate},
        {"mode", std::string(toString(mode))},
        {"items", std::move(itemArray)},
        {"commands", std::move(commandArray)},
        {"skipped", skipped},
    };
}

namespace {

// Names that are not valid UTF-8 cannot be stored as JSON text; their
// invalid bytes become U+FFFD rather than failing the whole record.
void appendText(std::string& out, const std::string& text) {
    // The arguments ask for compact text with non-ASCII characters left as they are. The last one
    // matters most: the default handler throws on invalid UTF-8, so a plain dump of toJson() would
    // fail on a name that is stored here.
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The key is not escaped, so pass only plain names without quotes, backslashes or control
// characters.
void appendKey(std::string& out, std::string_view key) {
    out += '"';
    out += key;
    out += "\":";
}

}  // namespace

// Written out by hand, exactly as a compact dump of toJson() reads (keys in
// order): a run writes its record again and again while it grows, and a
// document built of every item would cost more than the run itself.
std::string CleanupRecord::encode() const {
    std::string out;
    // A guess at the final size to avoid regrowing the string, 3,328 bytes for ten items; longer
    // records still fit, as the string grows.
    out.reserve(128 + items.size() * 320);
    out += "{\"commands\":[";
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Command& command = commands[i];
        out += i == 0 ? "{" : ",{";
        appendKey(out, "estimatedBytes");
        out += std::to_string(command.estimatedBytes);
        out += ',';
        appendKey(out, "id");
        appendText(out, command.id);
        // Keys follow alphabetical order to match the sorted document, which puts the optional
        // message between id and name. It brings its own leading comma, so leaving it out needs no
        // repair.
        if (command.message) {
            out += ',';
            appendKey(out, "message");
            appendText(out, *command.message);
        }
        out += ',';
        appendKey(out, "name");
        appendText(out, command.name);
        out += ',';
        appendKey(out, "succeeded");
        out += command.succeeded ? "true}" : "false}";
    }
    out += "],";
    appendKey(out, "date");
    // Goes through the json type so that the number reads exactly as in toJson(); std::to_string
    // would cut it to six decimals.
    out += nlohmann::json(date.sinceReferenceDate).dump();
    out += ',';
    appendKey(out, "id");
    out += '"' + id.string() + "\",";
    appendKey(out, "items");
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        out += i == 0 ? "{" : ",{";
        appendKey(out, "categoryID");
        appendText(out, item.categoryID);
        out += ',';
        appendKey(out, "categoryName");
        appendText(out, item.categoryName);
        out += ',';
        appendKey(out, "estimatedBytes");
        out += std::to_string(item.estimatedBytes);
        out += ',';
        // Here the comma follows the value, because the id after it is always written.
        if (item.freedBytes) {
            appendKey(out, "freedBytes");
            out += std::to_string(*item.freedBytes);
            out += ',';
        }
        appendKey(out, "id");
        out += '"' + item.id.string() + '"';
        if (item.message) {
            out += ',';
            appendKey(out, "message");
            appendText(out, *item.message);
        }
        out += ',';
        appendKey(out, "originalPath");
        appendText(out, item.originalPath);
        out += ',';
        appendKey(out, "state");
        out += '"';
        out += toString(item.state);
        out += '"';
        // Sorts last among the item's keys, so its comma comes first and none trails when the key
        // is absent.
        if (item.trashIdentifier) {
            out += ',';
            appendKey(out, "trashIdentifier");
            appendText(out, *item.trashIdentifier);
        }
        out += '}';
    }
    out += "],";
    appendKey(out, "mode");
    out += '"';
    out += toString(mode);
    out += "\",";
    appendKey(out, "skipped");
    out += '[';
    for (std::size_t i = 0; i < skipped.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        appendText(out, skipped[i]);
    }
    out += "]}";
    return out;
}

namespace {

// The document reader, one part at a time.
Uuid uuidAt(const json::Value& object, std::string_view key) {
    json::Value value = object.at(key);
    auto uuid = Uuid::parse(value.asString());
    if (!uuid) {
        // Called on the value itself, so the error can name its key. The dereference below relies
        // on fail not returning.
        value.fail("not a UUID");
    }
    return *uuid;
}

// Keys that must be present are read with the plain getters, while trashIdentifier, message and
// freedBytes may be missing. A negative size is not refused here; the sums clamp it instead.
CleanupRecord::Item itemFromJson(const json::Value& entry) {
    // Every field named: an Item's default id would cost a random UUID.
    Uuid id = uuidAt(entry, "id");
    std::string categoryID = entry.string("categoryID");
    std::string categoryName = entry.string("categoryName");
    std::string originalPath = entry.string("originalPath");
    const std::int64_t estimatedBytes = entry.int64("estimatedBytes");
    std::optional<std::string> trashIdentifier = entry.optionalString("trashIdentifier");
    // The value is kept so that an unknown word is reported against "state" and not against the
    // whole item.
    json::Value state = entry.at("state");
    auto parsed = cleanupStateFromString(state.asString());
    if (!parsed) {
        state.fail("expected \"trashed\", \"deleted\", \"restored\" or \"failed\"");
    }
    return CleanupRecord::Item{.id = id,
                               .categoryID = std::move(categoryID),
                               .categoryName = std::move(categoryName),
                               .originalPath = std::move(originalPath),
                               .estimatedBytes = estimatedBytes,
                               .trashIdentifier = std::move(trashIdentifier),
                               .state = *parsed,
                               .message = entry.optionalString("message"),
                               .freedBytes = entry.optionalInt64("freedBytes")};
}

CleanupRecord::Command commandFromJson(const json::Value& entry) {
    return CleanupRecord::Command{
        .id = entry.string("id"),
        .name = entry.string("name"),
        .estimatedBytes = entry.int64("estimatedBytes"),
        .succeeded = entry.boolean("succeeded"),
        .message = entry.optionalString("message"),
    };
}

// The record without its items and commands, from a document whose "items"
// and "commands" are arrays (checked, their elements not read).
CleanupRecord headerFromJson(const json::Value& root) {
    // The defaults draw a random id and the current time; both are replaced at once by the stored
    // ones.
    CleanupRecord record;
    record.id = uuidAt(root, "id");
    record.date = Date{root.number("date")};
    {
        json::Value mode = root.at("mode");
        auto parsed = cleanupModeFromString(mode.asString());
        if (!parsed) {
            mode.fail("expected \"trash\" or \"permanent\"");
        }
        record.mode = *parsed;
    }
    (void)root.at("items").size();
    (void)root.at("commands").size();
    json::Value skipped = root.at("skipped");
    for (std::size_t i = 0; i < skipped.size(); ++i) {
        // Lines are kept in file order, duplicates included, and an entry that is not text fails
        // the whole record.
        record.skipped.push_back(skipped[i].asString());
    }
    return record;
}

}  // namespace

// The header is read first, so a bad id, date or mode is reported before any item is looked at.
// The record is local and returned only at the end, so an error in the last command discards
// everything read before it.
CleanupRecord CleanupRecord::fromJson(const nlohmann::json& document) {
    json::Value root(document);
    CleanupRecord record = headerFromJson(root);
    json::Value items = root.at("items");
    // Items keep their stored order, which encode writes back unchanged.
    for (std::size_t i = 0; i < items.size(); ++i) {
        record.items.push_back(itemFromJson(items[i]));
    }
    json::Value commands = root.at("commands");
    for (std::size_t i = 0; i < commands.size(); ++i) {
        record.commands.push_back(commandFromJson(commands[i]));
    }
    return record;
}

}  // namespace quorvel
