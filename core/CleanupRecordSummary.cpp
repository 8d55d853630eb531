/*
 * Boils a cleanup record down to counts and byte sums per item state plus a list of names. A
 * record in memory or a stream of JSON text is fed to a Builder, items and commands separately,
 * and finish then copies the header fields and joins the two name lists. A summary can also be
 * stored as JSON and restored from it, with every figure checked on the way in. Items added later
 * to a finished summary bypass the Builder but go through the same count, so both ways tally
 * alike.
 */
#include "core/CleanupRecordSummary.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "core/ByteCount.hpp"
#include "core/CleanupRecordReader.hpp"
#include "platform/Json.hpp"
#include "platform/JsonSax.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

// Returns a reference into the summary, so the caller changes the tally in place. A failed item
// leaves the switch by break and shares the last return with any value outside the enum.
CleanupRecordSummary::Tally& tallyOf(CleanupRecordSummary& summary, CleanupRecord::State state) {
    switch (state) {
        case CleanupRecord::State::trashed:
            return summary.trashed;
        case CleanupRecord::State::deleted:
            return summary.deleted;
        case CleanupRecord::State::restored:
            return summary.restored;
        case CleanupRecord::State::failed:
            break;
    }
    return summary.failed;
}

void count(CleanupRecordSummary& summary, const CleanupRecord::Item& item) {
    CleanupRecordSummary::Tally& tally = tallyOf(summary, item.state);
    ++tally.count;
    // A negative estimate adds 0 bytes, yet the item still counts: deleted items of 100 and -40
    // give a count of 2 and 100 bytes.
    tally.bytes = addBytes(tally.bytes, std::max<std::int64_t>(item.estimatedBytes, 0));
    // Other states already count with their whole estimate, so freedBytes is read on failed items
    // alone. One with an estimate of 900 that freed 300 puts 900 in failed.bytes and 300 in
    // partlyFreed.
    if (item.state == CleanupRecord::State::failed && item.freedBytes) {
        summary.partlyFreed =
            addBytes(summary.partlyFreed, std::max<std::int64_t>(*item.freedBytes, 0));
    }
}

}  // namespace

// Tallies items and commands as they come; the names of both kinds are kept
// apart, since a record's text may hold its commands before its items.
class CleanupRecordSummary::Builder {
public:
    void item(const CleanupRecord::Item& item) {
        count(summary_, item);
        if (item.state != CleanupRecord::State::failed) {
            name(item.categoryName, itemNames_);
        }
    }

    // A later "items" of the text: the items so far are not the record's.
    void restartItems() {
        // Resets just what item() fills. The command names stay, as they do not come from the
        // items.
        summary_.trashed = summary_.deleted = summary_.restored = summary_.failed = {};
        summary_.partlyFreed = 0;
        itemNames_ = {};
    }

    void command(const CleanupRecord::Command& command) {
        if (command.succeeded) {
            name(command.name, commandNames_);
        }
    }

    // Moves the names and the summary out, so it must be the last call on a Builder. Only id, date
    // and mode are taken from header; its items and commands must have been fed in before.
    CleanupRecordSummary finish(const CleanupRecord& header) {
        summary_.id = header.id;
        summary_.date = header.date;
        summary_.mode = header.mode;
        summary_.categories = std::move(itemNames_);
        // Starts with the item names, so a command sharing a name with an item adds nothing: npm
        // and pip from items, then Docker images and npm from commands, give npm, pip, Docker
        // images.
        std::set<std::string> seen(summary_.categories.begin(), summary_.categories.end());
        for (auto& name : commandNames_) {
            if (seen.insert(name).second) {
                summary_.categories.push_back(std::move(name));
            }
        }
        // A member is not moved on return by itself; without std::move the summary would be
        // copied.
        return std::move(summary_);
    }

private:
    // The vector keeps the order of first sight, while seen finds repeats without searching the
    // whole list for each item. Moving this into categories takes the vector part alone, so finish
    // builds a set of its own.
    struct Names : std::vector<std::string> {
        std::set<std::string> seen;
    };

    static void name(const std::string& raw, Names& names) {
        std::string trimmed = text::trim(raw);
        if (!trimmed.empty() && names.seen.insert(trimmed).second) {
            names.push_back(std::move(trimmed));
        }
    }

    CleanupRecordSummary summary_;
    Names itemNames_;
    Names commandNames_;
};

std::int64_t CleanupRecordSummary::processedBytes() const {
    return addBytes(addBytes(trashed.bytes, deleted.bytes), restored.bytes);
}

// Restored items are left out and partly freed bytes come in: trashed 50, deleted 100 and partly
// freed 300 make 450, whatever was restored.
std::int64_t CleanupRecordSummary::freedBytes() const {
    return addBytes(addBytes(trashed.bytes, deleted.bytes), partlyFreed);
}

std::int64_t CleanupRecordSummary::knownFreedBytes() const {
    return addBytes(deleted.bytes, partlyFreed);
}

std::int64_t CleanupRecordSummary::freedBytes(const std::vector<CleanupRecordSummary>& summaries) {
    std::int64_t total = 0;
    for (const auto& summary : summaries) {
        total = addBytes(total, summary.freedBytes());
    }
    return total;
}

CleanupRecordSummary CleanupRecordSummary::of(const CleanupRecord& record) {
    Builder builder;
    for (const auto& item : record.items) {
        builder.item(item);
    }
    for (const auto& command : record.commands) {
        builder.command(command);
    }
    return builder.finish(record);
}

// A finished summary no longer tells item names from command names, so a new item name lands after
// both. The order can thus differ from what of() gives for a record holding the same item, and
// operator== compares that order.
void CleanupRecordSummary::add(const CleanupRecord::Item& item) {
    count(*this, item);
    std::string name = text::trim(item.categoryName);
    if (item.state != CleanupRecord::State::failed && !name.empty() &&
        std::find(categories.begin(), categories.end(), name) == categories.end()) {
        categories.push_back(std::move(name));
    }
}

CleanupRecordSummary CleanupRecordSummary::read(
    std::istream& in, const std::function<void(const CleanupRecord::Item&)>& each) {
    Builder builder;
    CleanupRecordReader reader(
        [&builder, &each](CleanupRecord::Item&& item) {
            builder.item(item);
            // Calling an empty std::function throws, and empty is the default for each.
            if (each) {
                each(item);
            }
        },
        [&builder] { builder.restartItems(); });
    const bool parsed = json::saxParse(
        [&in](char* into, std::size_t room) -> std::ptrdiff_t {
            in.read(into, static_cast<std::streamsize>(room));
            // The last chunk is usually short, which sets failbit as well as eofbit, so only bad()
            // tells a read error. gcount still gives the bytes of that chunk, and 0 once the text
            // is used up.
            return in.bad() ? -1 : static_cast<std::ptrdiff_t>(in.gcount());
        },
        reader);
    CleanupRecord header = reader.finish(parsed);
    for (const auto& command : header.commands) {
        builder.command(command);
    }
    return builder.finish(header);
}

namespace {

nlohmann::json tallyJson(const CleanupRecordSummary::Tally& tally) {
    return nlohmann::json::array({tally.count, tally.bytes});
}

CleanupRecordSummary::Tally tallyFrom(const json::Value& value) {
    if (value.size() != 2) {
        value.fail("expected a count and a byte total");
    }
    const std::int64_t count = value[0].asInt64();
    const std::int64_t bytes = value[1].asInt64();
    // Tested before the cast: a count of -1 would turn into a huge std::size_t.
    if (count < 0 || bytes < 0) {
        value.fail("expected figures of at least 0");
    }
    return {static_cast<std::size_t>(count), bytes};
}

}  // namespace

// The keys must match those fromJson asks for. A tally has no keys of its own, just count and then
// bytes, as in [2,100], so that order is part of the format.
nlohmann::json CleanupRecordSummary::toJson() const {
    return {
        {"id", id.string()},
        {"date", date.sinceReferenceDate},
        {"mode", std::string(quorvel::toString(mode))},
        {"trashed", tallyJson(trashed)},
        {"deleted", tallyJson(deleted)},
        {"restored", tallyJson(restored)},
        {"failed", tallyJson(failed)},
        {"partlyFreed", partlyFreed},
        {"categories", categories},
    };
}

CleanupRecordSummary CleanupRecordSummary::fromJson(const json::Value& root) {
    CleanupRecordSummary summary;
    auto id = Uuid::parse(root.string("id"));
    // fail throws, so the dereference after it is reached only with a value; the mode below relies
    // on the same.
    if (!id) {
        root.at("id").fail("not a UUID");
    }
    summary.id = *id;
    summary.date = Date{root.number("date")};
    auto mode = cleanupModeFromString(root.string("mode"));
    if (!mode) {
        root.at("mode").fail("expected \"trash\" or \"permanent\"");
    }
    summary.mode = *mode;
    summary.trashed = tallyFrom(root.at("trashed"));
    summary.deleted = tallyFrom(root.at("deleted"));
    summary.restored = tallyFrom(root.at("restored"));
    summary.failed = tallyFrom(root.at("failed"));
    // Required: a summary made before it was counted is made again.
    summary.partlyFreed = root.int64("partlyFreed");
    if (summary.partlyFreed < 0) {
        root.at("partlyFreed").fail("expected figures of at least 0");
    }
    json::Value categories = root.at("categories");
    for (std::size_t i = 0; i < categories.size(); ++i) {
        summary.categories.push_back(categories[i].asString());
    }
    return summary;
}

}  // namespace quorvel
