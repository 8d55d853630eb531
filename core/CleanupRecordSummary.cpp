#include "core/CleanupRecordSummary.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "core/ByteCount.hpp"
#include "platform/Json.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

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

void count(CleanupRecordSummary::Tally& tally, const CleanupRecord::Item& item) {
    ++tally.count;
    tally.bytes = addBytes(tally.bytes, std::max<std::int64_t>(item.estimatedBytes, 0));
}

}  // namespace

// Tallies items and commands as they come; the names of both kinds are kept
// apart, since a record's text may hold its commands before its items.
class CleanupRecordSummary::Builder {
public:
    void item(const CleanupRecord::Item& item) {
        count(tallyOf(summary_, item.state), item);
        if (item.state != CleanupRecord::State::failed) {
            name(item.categoryName, itemNames_);
        }
    }

    void command(const CleanupRecord::Command& command) {
        if (command.succeeded) {
            name(command.name, commandNames_);
        }
    }

    CleanupRecordSummary finish(const CleanupRecord& header) {
        summary_.id = header.id;
        summary_.date = header.date;
        summary_.mode = header.mode;
        summary_.categories = std::move(itemNames_);
        std::set<std::string> seen(summary_.categories.begin(), summary_.categories.end());
        for (auto& name : commandNames_) {
            if (seen.insert(name).second) {
                summary_.categories.push_back(std::move(name));
            }
        }
        return std::move(summary_);
    }

private:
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

namespace {

using Json = nlohmann::json;

// Builds the document of a record as nlohmann's own parser would, except for
// the elements of the top-level "items" and "commands" arrays: each of those
// is built alone, handed on when complete and let go, and its array stays
// empty in the document.
class RecordStream : public nlohmann::json_sax<Json> {
public:
    using Element = std::function<void(const Json& element, const std::string& path)>;

    RecordStream(Element item, Element command)
        : item_(std::move(item)), command_(std::move(command)) {}

    const Json& root() const { return root_; }

    bool null() override { return value(Json(nullptr)); }
    bool boolean(bool v) override { return value(Json(v)); }
    bool number_integer(number_integer_t v) override { return value(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override {
        if (!std::isfinite(v)) {
            throw json::DecodeError("", "malformed JSON: a number out of range");
        }
        return value(Json(v));
    }
    bool string(string_t& v) override { return value(Json(std::move(v))); }
    bool binary(binary_t&) override { throw json::DecodeError("", "malformed JSON: binary data"); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        throw json::DecodeError("", std::string("malformed JSON: ") + e.what());
    }

private:
    // One of the two arrays whose elements are streamed, while it is read.
    struct Streamed {
        const Element* each = nullptr;
        const char* name = nullptr;
        std::size_t index = 0;
        std::size_t depth = 0;  // of the array itself
    };

    bool open(Json container) {
        if (++depth_ > json::kMaxNestingDepth) {
            throw json::DecodeError("", "malformed JSON: nested more than " +
                                            std::to_string(json::kMaxNestingDepth) +
                                            " levels deep");
        }
        const bool streams = depth_ == 2 && container.is_array() && stack_.size() == 1 &&
                             stack_.back()->is_object() && (key_ == "items" || key_ == "commands");
        Json* placed = place(std::move(container));
        stack_.push_back(placed);
        if (streams) {
            streamed_ = Streamed{key_ == "items" ? &item_ : &command_,
                                 key_ == "items" ? "items" : "commands", 0, depth_};
        }
        return true;
    }

    bool close() {
        --depth_;
        stack_.pop_back();
        if (streamed_ && depth_ + 1 == streamed_->depth) {
            streamed_.reset();  // the array, left empty in the document
        } else if (streamed_ && depth_ == streamed_->depth) {
            handOn();
        }
        return true;
    }

    bool value(Json v) {
        place(std::move(v));
        if (streamed_ && depth_ == streamed_->depth) {
            handOn();
        }
        return true;
    }

    // Where the next value goes: the root, the element being built, or the
    // container being built.
    Json* place(Json v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        if (streamed_ && stack_.size() == 2) {
            element_ = std::move(v);
            return &element_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        Json& slot = parent[key_];
        slot = std::move(v);
        return &slot;
    }

    void handOn() {
        (*streamed_->each)(
            element_, std::string(streamed_->name) + "[" + std::to_string(streamed_->index) + "]");
        ++streamed_->index;
        element_ = Json();
    }

    Element item_;
    Element command_;
    Json root_;
    Json element_;
    std::vector<Json*> stack_;
    std::string key_;
    std::size_t depth_ = 0;
    std::optional<Streamed> streamed_;
};

}  // namespace

std::int64_t CleanupRecordSummary::processedBytes() const {
    return addBytes(addBytes(trashed.bytes, deleted.bytes), restored.bytes);
}

std::int64_t CleanupRecordSummary::freedBytes() const {
    return addBytes(trashed.bytes, deleted.bytes);
}

std::int64_t CleanupRecordSummary::knownFreedBytes() const {
    return deleted.bytes;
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

void CleanupRecordSummary::add(const CleanupRecord::Item& item) {
    count(tallyOf(*this, item.state), item);
    std::string name = text::trim(item.categoryName);
    if (item.state != CleanupRecord::State::failed && !name.empty() &&
        std::find(categories.begin(), categories.end(), name) == categories.end()) {
        categories.push_back(std::move(name));
    }
}

CleanupRecordSummary CleanupRecordSummary::read(
    std::istream& in, const std::function<void(const CleanupRecord::Item&)>& each) {
    Builder builder;
    RecordStream stream(
        [&builder, &each](const Json& element, const std::string& path) {
            CleanupRecord::Item item = CleanupRecord::itemFromJson(json::Value(element, path));
            builder.item(item);
            if (each) {
                each(item);
            }
        },
        [&builder](const Json& element, const std::string& path) {
            builder.command(CleanupRecord::commandFromJson(json::Value(element, path)));
        });
    try {
        Json::sax_parse(in, &stream);
    } catch (const json::DecodeError&) {
        throw;
    } catch (const nlohmann::json::exception& e) {
        throw json::DecodeError("", std::string("malformed JSON: ") + e.what());
    }
    return builder.finish(CleanupRecord::headerFromJson(json::Value(stream.root())));
}

namespace {

Json tallyJson(const CleanupRecordSummary::Tally& tally) {
    return Json::array({tally.count, tally.bytes});
}

CleanupRecordSummary::Tally tallyFrom(const json::Value& value) {
    if (value.size() != 2) {
        value.fail("expected a count and a byte total");
    }
    const std::int64_t count = value[0].asInt64();
    const std::int64_t bytes = value[1].asInt64();
    if (count < 0 || bytes < 0) {
        value.fail("expected figures of at least 0");
    }
    return {static_cast<std::size_t>(count), bytes};
}

}  // namespace

nlohmann::json CleanupRecordSummary::toJson() const {
    return {
        {"id", id.string()},
        {"date", date.sinceReferenceDate},
        {"mode", std::string(quorvel::toString(mode))},
        {"trashed", tallyJson(trashed)},
        {"deleted", tallyJson(deleted)},
        {"restored", tallyJson(restored)},
        {"failed", tallyJson(failed)},
        {"categories", categories},
    };
}

CleanupRecordSummary CleanupRecordSummary::fromJson(const json::Value& root) {
    CleanupRecordSummary summary;
    auto id = Uuid::parse(root.string("id"));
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
    json::Value categories = root.at("categories");
    for (std::size_t i = 0; i < categories.size(); ++i) {
        summary.categories.push_back(categories[i].asString());
    }
    return summary;
}

}  // namespace quorvel
