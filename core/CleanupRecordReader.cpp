/*
 * Turns a stream of JSON parse events into a cleanup record, storing the values it knows and
 * walking past the rest. The parser calls the public event methods, which hand on to State. State
 * tracks the container it stands in, keeps scalars in slots chosen by key, and makes an item or
 * command of its slots when the object closes. Faults in array elements are remembered rather than
 * thrown, since a repeated key may still replace the array. finish() comes once, after the last
 * event, and is where the record's own fields are checked and remembered faults are thrown.
 */
#include "core/CleanupRecordReader.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Json.hpp"
#include "platform/JsonSax.hpp"
#include "platform/Uuid.hpp"

namespace quorvel {

namespace {

// What one value of the text was, as a reader of a document would see it.
struct Slot {
    // Integers have two kinds because the parser reports them by two events: 5 arrives as whole,
    // -3 as integer. The kinds object and array say only that a container stood there; its content
    // is not kept.
    enum class Kind { absent, null, boolean, integer, whole, real, text, object, array };
    // Says which of the fields below counts. The others may still hold an earlier value, so kind
    // must be checked before one of them is read.
    Kind kind = Kind::absent;
    bool flag = false;
    std::int64_t integer = 0;  // from an integer event, negative or not
    std::uint64_t whole = 0;   // an integer of at least 0
    double real = 0;
    std::string text;  // its capacity kept from value to value
};
using Kind = Slot::Kind;

// Where a value sits, to name it in an error as a document reader would:
// a key of the record, or a key of the index-th element of an array.
struct Where {
    const char* array = nullptr;
    std::size_t index = 0;
};

// For index 2 of "items" and key "state" this gives items[2].state; with an empty key it gives
// items[2], the element itself. Without an array the path is the bare key.
std::string pathOf(const Where& where, std::string_view key) {
    if (where.array == nullptr) {
        return std::string(key);
    }
    std::string path = where.array;
    path += '[';
    path += std::to_string(where.index);
    path += ']';
    if (!key.empty()) {
        path += '.';
        path += key;
    }
    return path;
}

// Being noreturn, it lets the checks below end a failing branch without a return value.
[[noreturn]] void fail(const Where& where, std::string_view key, const char* problem) {
    throw json::DecodeError(pathOf(where, key), problem);
}

// An explicit null counts as a key left out: a required field then fails as missing, and an
// optional one stays empty.
bool isAbsent(const Slot& slot) {
    return slot.kind == Kind::absent || slot.kind == Kind::null;
}

const std::string& text(const Slot& slot, const Where& where, std::string_view key) {
    if (isAbsent(slot)) {
        fail(where, key, "missing required key");
    }
    if (slot.kind != Kind::text) {
        fail(where, key, "expected a string");
    }
    return slot.text;
}

std::optional<std::string> optionalText(const Slot& slot, const Where& where,
                                        std::string_view key) {
    if (isAbsent(slot)) {
        return std::nullopt;
    }
    // Only absence is forgiven; a value of another type, such as false, still fails in text().
    return text(slot, where, key);
}

std::int64_t integer(const Slot& slot, const Where& where, std::string_view key) {
    if (isAbsent(slot)) {
        fail(where, key, "missing required key");
    }
    if (slot.kind == Kind::whole) {
        // An unsigned value may be up to twice what the signed result holds: 9223372036854775807
        // passes, 9223372036854775808 is refused instead of wrapping to a negative number.
        if (slot.whole > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail(where, key, "integer out of range");
        }
        return static_cast<std::int64_t>(slot.whole);
    }
    // A real is refused even when it has no fraction, so 1000.0 is not taken for 1000.
    if (slot.kind != Kind::integer) {
        fail(where, key, "expected an integer");
    }
    return slot.integer;
}

double number(const Slot& slot, const Where& where, std::string_view key) {
    if (isAbsent(slot)) {
        fail(where, key, "missing required key");
    }
    // Any of the three number kinds will do here, so a date written as 1 is read as 1.0.
    switch (slot.kind) {
        case Kind::integer:
            return static_cast<double>(slot.integer);
        case Kind::whole:
            return static_cast<double>(slot.whole);
        case Kind::real:
            return slot.real;
        default:
            fail(where, key, "expected a number");
    }
}

bool flag(const Slot& slot, const Where& where, std::string_view key) {
    if (isAbsent(slot)) {
        fail(where, key, "missing required key");
    }
    if (slot.kind != Kind::boolean) {
        fail(where, key, "expected true or false");
    }
    return slot.flag;
}

Uuid uuid(const Slot& slot, const Where& where, std::string_view key) {
    // text() has already refused a missing or mistyped value, so a failed parse here can only mean
    // a string of the wrong form.
    auto parsed = Uuid::parse(text(slot, where, key));
    if (!parsed) {
        fail(where, key, "not a UUID");
    }
    return *parsed;
}

// An array of the record ("items", "commands", "skipped").
void requireArray(Kind kind, std::string_view key) {
    if (kind == Kind::absent || kind == Kind::null) {
        fail({}, key, "missing required key");
    }
    if (kind != Kind::array) {
        fail({}, key, "expected an array");
    }
}

}  // namespace

// The position in the text is held in two parts: frames_ stacks the containers being read, and
// skipping_ counts the open ones inside them that are passed over. No frame is pushed while
// skipping_ is above zero, so the passed-over containers are the innermost and close first.
class CleanupRecordReader::State {
public:
    State(std::function<void(CleanupRecord::Item&&)> each, std::function<void()> restart)
        : each_(std::move(each)), restart_(std::move(restart)) {}

    // Files a scalar under the current key; fill writes the value and runs only if that key has a
    // slot.
    template <class Fill>
    bool scalar(Kind kind, Fill fill);
    bool string(std::string& value);
    bool key(std::string& name);
    bool open(bool object);
    bool close();
    CleanupRecord finish(bool parsed);

private:
    // At most three frames are stacked: top, then one of the arrays, then an item or a command.
    enum class Frame { top, items, item, commands, command, skipped };

    Slot* slotFor();
    void place(Kind kind);
    void restartItems(Kind kind);
    void restartCommands(Kind kind);
    void restartSkipped(Kind kind);
    void finishItem();
    void finishCommand();

    std::function<void(CleanupRecord::Item&&)> each_;
    std::function<void()> restart_;

    std::vector<Frame> frames_;
    // Containers passed over (unknown keys, mistyped values) below the frames.
    std::size_t skipping_ = 0;
    bool nested_ = false;  // deeper than a document may nest
    // Stays false for a text that is a lone scalar, which opens no container.
    bool topIsObject_ = false;
    // The last key seen outside passed-over containers. It is not cleared when an object ends, so
    // inside an array it is stale and must not be consulted.
    std::string key_;

    // Never reset: a repeated key simply overwrites the slot, which makes the last value count.
    Slot id_, date_, mode_;
    Kind items_ = Kind::absent, commands_ = Kind::absent, skipped_ = Kind::absent;
    // The elements of each array begun, and its first fault.
    std::size_t itemCount_ = 0, commandCount_ = 0, skippedCount_ = 0;
    std::optional<json::DecodeError> itemError_, commandError_, skippedError_;
    // Stays empty when each_ is set, since the items are then handed over instead.
    std::vector<CleanupRecord::Item> itemList_;
    std::vector<CleanupRecord::Command> commandList_;
    std::vector<std::string> skippedLines_;

    // The fields of the element being read, by key.
    struct ItemFields {
        Slot id, categoryID, categoryName, originalPath, estimatedBytes, trashIdentifier, state,
            message, freedBytes;
    } item_;
    struct CommandFields {
        Slot id, name, estimatedBytes, succeeded, message;
    } command_;
};

// A value of one of the record's arrays: it replaces whatever an earlier
// value of the same key gave, faults included.
void CleanupRecordReader::State::restartItems(Kind kind) {
    items_ = kind;
    itemCount_ = 0;
    itemError_.reset();
    itemList_.clear();
    // This runs for the first "items" value too, and for one that is no array, so the callback
    // must cope with having nothing to undo.
    if (restart_) {
        restart_();
    }
}

void CleanupRecordReader::State::restartCommands(Kind kind) {
    commands_ = kind;
    commandCount_ = 0;
    commandError_.reset();
    commandList_.clear();
}

void CleanupRecordReader::State::restartSkipped(Kind kind) {
    skipped_ = kind;
    skippedCount_ = 0;
    skippedError_.reset();
    skippedLines_.clear();
}

// The slot the current key names in the innermost frame, or null if the value has none. There must
// be a frame, so callers first rule out an empty stack.
Slot* CleanupRecordReader::State::slotFor() {
    const std::string_view key = key_;
    switch (frames_.back()) {
        case Frame::top:
            if (key == "id") {
                return &id_;
            }
            if (key == "date") {
                return &date_;
            }
            return key == "mode" ? &mode_ : nullptr;
        case Frame::item:
            for (auto [name, slot] :
                 {std::pair{"id", &item_.id}, std::pair{"categoryID", &item_.categoryID},
                  std::pair{"categoryName", &item_.categoryName},
                  std::pair{"originalPath", &item_.originalPath},
                  std::pair{"estimatedBytes", &item_.estimatedBytes},
                  std::pair{"trashIdentifier", &item_.trashIdentifier},
                  std::pair{"state", &item_.state}, std::pair{"message", &item_.message},
                  std::pair{"freedBytes", &item_.freedBytes}}) {
                if (key == name) {
                    return slot;
                }
            }
            return nullptr;
        case Frame::command:
            for (auto [name, slot] :
                 {std::pair{"id", &command_.id}, std::pair{"name", &command_.name},
                  std::pair{"estimatedBytes", &command_.estimatedBytes},
                  std::pair{"succeeded", &command_.succeeded},
                  std::pair{"message", &command_.message}}) {
                if (key == name) {
                    return slot;
                }
            }
            return nullptr;
        // Array elements have no key of their own, and key_ may still hold one from the element
        // before, such as "state". Answering null without looking at it keeps an element out of a
        // slot.
        case Frame::items:
        case Frame::commands:
        case Frame::skipped:
            return nullptr;
    }
    return nullptr;
}

// A value that goes to no slot: one of the record's arrays given as
// something else, or an element of one of them.
void CleanupRecordReader::State::place(Kind kind) {
    switch (frames_.back()) {
        case Frame::top:
            // A scalar or object under one of these keys still restarts the array, so a later
            // "items":5 discards a good earlier list and is refused in finish().
            if (key_ == "items") {
                restartItems(kind);
            } else if (key_ == "commands") {
                restartCommands(kind);
            } else if (key_ == "skipped") {
                restartSkipped(kind);
            }
            return;
        case Frame::items:
            // Only the first fault is kept, and its index is the count before this element is
            // added: in [{...},null] the null is named items[1].
            if (!itemError_ && kind != Kind::object) {
                itemError_.emplace(pathOf({"items", itemCount_}, ""), "expected an object");
            }
            ++itemCount_;
            return;
        case Frame::commands:
            if (!commandError_ && kind != Kind::object) {
                commandError_.emplace(pathOf({"commands", commandCount_}, ""),
                                      "expected an object");
            }
            ++commandCount_;
            return;
        case Frame::skipped:
            if (!skippedError_ && kind != Kind::text) {
                skippedError_.emplace(pathOf({"skipped", skippedCount_}, ""), "expected a string");
            }
            ++skippedCount_;
            return;
        case Frame::item:
        case Frame::command:
            return;  // a key of no meaning here
    }
}

template <class Fill>
bool CleanupRecordReader::State::scalar(Kind kind, Fill fill) {
    // An empty stack with nothing skipped means the scalar is the whole text; finish() refuses it
    // because topIsObject_ is still false.
    if (skipping_ > 0 || frames_.empty()) {
        return true;  // passed over, or the whole text (which is no object)
    }
    if (Slot* slot = slotFor()) {
        slot->kind = kind;
        fill(*slot);
    } else {
        place(kind);
    }
    return true;
}

bool CleanupRecordReader::State::string(std::string& value) {
    // Lines of "skipped" are taken here because scalar() has no slot for them and place() would
    // count them without keeping the text.
    if (skipping_ == 0 && !frames_.empty() && frames_.back() == Frame::skipped) {
        // Once the array has a fault its lines can no longer reach a record, so they are counted
        // but not copied.
        if (!skippedError_) {
            skippedLines_.push_back(value);
        }
        ++skippedCount_;
        return true;
    }
    return scalar(Kind::text, [&value](Slot& slot) { slot.text.assign(value); });
}

bool CleanupRecordReader::State::key(std::string& name) {
    // Keys inside a passed-over container choose no slot, so copying them would be wasted work.
    if (skipping_ == 0) {
        key_.assign(name);
    }
    return true;
}

// The null pointers become empty functions, which State tests before calling, so the items gather
// in the record.
CleanupRecordReader::CleanupRecordReader() : CleanupRecordReader(nullptr, nullptr) {}

CleanupRecordReader::CleanupRecordReader(std::function<void(CleanupRecord::Item&&)> each,
                                         std::function<void()> restart)
    : state_(std::make_unique<State>(std::move(each), std::move(restart))) {}

// Defined here because unique_ptr needs the complete State to destroy it, and the header only
// declares that class.
CleanupRecordReader::~CleanupRecordReader() = default;

CleanupRecord CleanupRecordReader::finish(bool parsed) {
    return state_->finish(parsed);
}

CleanupRecord CleanupRecordReader::decode(std::string_view text) {
    CleanupRecordReader reader;
    const bool parsed = json::saxParse(text, reader);
    return reader.finish(parsed);
}

CleanupRecord CleanupRecordReader::read(int fd, std::size_t maxBytes) {
    CleanupRecordReader reader;
    int error = 0;
    const bool parsed = json::saxParse(fd, maxBytes, reader, error);
    // Checked before finish(), which would otherwise report a text cut short by a read failure as
    // malformed JSON.
    if (error != 0) {
        throw std::system_error(error, std::generic_category());
    }
    return reader.finish(parsed);
}

bool CleanupRecordReader::null() {
    return state_->scalar(Kind::null, [](Slot&) {});
}

bool CleanupRecordReader::boolean(bool value) {
    return state_->scalar(Kind::boolean, [value](Slot& slot) { slot.flag = value; });
}

bool CleanupRecordReader::number_integer(number_integer_t value) {
    return state_->scalar(Kind::integer, [value](Slot& slot) { slot.integer = value; });
}

bool CleanupRecordReader::number_unsigned(number_unsigned_t value) {
    return state_->scalar(Kind::whole, [value](Slot& slot) { slot.whole = value; });
}

bool CleanupRecordReader::number_float(number_float_t value, const string_t&) {
    return state_->scalar(Kind::real, [value](Slot& slot) { slot.real = value; });
}

bool CleanupRecordReader::string(string_t& value) {
    return state_->string(value);
}

bool CleanupRecordReader::binary(binary_t&) {
    return false;  // never in a JSON text
}

bool CleanupRecordReader::key(string_t& name) {
    return state_->key(name);
}

bool CleanupRecordReader::start_object(std::size_t) {
    return state_->open(true);
}

bool CleanupRecordReader::start_array(std::size_t) {
    return state_->open(false);
}

bool CleanupRecordReader::end_object() {
    return state_->close();
}

bool CleanupRecordReader::end_array() {
    return state_->close();
}

// Returning false stops the parse. The position and the library's message are dropped, as finish()
// words the error itself.
bool CleanupRecordReader::parse_error(std::size_t, const std::string&,
                                      const nlohmann::detail::exception&) {
    return false;
}

// Decides for each container whether to follow it with a new frame or to pass over it. Every path
// that returns true either pushes one frame or adds one to skipping_, and close() relies on that
// to undo exactly one step.
bool CleanupRecordReader::State::open(bool object) {
    // Both parts of the depth count, before this container is added. With a limit of 64, a top
    // object holding 63 nested arrays is accepted, and a 64th finds 1 + 63 open and stops the
    // parse.
    if (frames_.size() + skipping_ >= json::kMaxNestingDepth) {
        nested_ = true;
        return false;
    }
    if (skipping_ > 0) {
        ++skipping_;
        return true;
    }
    if (frames_.empty()) {
        topIsObject_ = object;
        if (object) {
            frames_.push_back(Frame::top);
        } else {
            // An array as the whole text is passed over to its end, so a syntax error further on
            // is still reported ahead of its being no object.
            ++skipping_;
        }
        return true;
    }
    const Kind kind = object ? Kind::object : Kind::array;
    if (Slot* slot = slotFor()) {
        slot->kind = kind;  // a container where a scalar belongs
        ++skipping_;
        return true;
    }
    const Frame at = frames_.back();
    // Must come before a frame is pushed: it clears what an earlier array left, or counts the
    // element whose index finishItem() and finishCommand() derive from the count. It also records
    // a mistyped element, which the checks below then see.
    place(kind);
    if (at == Frame::top && !object &&
        (key_ == "items" || key_ == "commands" || key_ == "skipped")) {
        frames_.push_back(key_ == "items"      ? Frame::items
                          : key_ == "commands" ? Frame::commands
                                               : Frame::skipped);
        return true;
    }
    // An element read whole only while its array has no fault yet: the
    // first fault is the one the record is refused for.
    if (object && at == Frame::items && !itemError_) {
        // The slots are shared by all items, so without this an item lacking "message" would take
        // the one of the item before. Resetting the kind is enough, since the values are read only
        // after it is checked.
        for (Slot* slot : {&item_.id, &item_.categoryID, &item_.categoryName, &item_.originalPath,
                           &item_.estimatedBytes, &item_.trashIdentifier, &item_.state,
                           &item_.message, &item_.freedBytes}) {
            slot->kind = Kind::absent;
        }
        frames_.push_back(Frame::item);
        return true;
    }
    if (object && at == Frame::commands && !commandError_) {
        for (Slot* slot : {&command_.id, &command_.name, &command_.estimatedBytes,
                           &command_.succeeded, &command_.message}) {
            slot->kind = Kind::absent;
        }
        frames_.push_back(Frame::command);
        return true;
    }
    // Reached by containers under unknown keys, arrays given as objects, mistyped elements, and
    // elements after a fault.
    ++skipping_;
    return true;
}

bool CleanupRecordReader::State::close() {
    if (skipping_ > 0) {
        --skipping_;
        return true;
    }
    // Opens and closes come in pairs, so with nothing skipped the innermost frame is the one that
    // ends.
    const Frame closing = frames_.back();
    frames_.pop_back();
    if (closing == Frame::item) {
        finishItem();
    } else if (closing == Frame::command) {
        finishCommand();
    }
    return true;
}

// In the order CleanupRecord's document reader takes the fields, so that
// the first fault is the one it names.
void CleanupRecordReader::State::finishItem() {
    // place() counted this item when it opened, so its index is one less than the count.
    const Where where{"items", itemCount_ - 1};
    const ItemFields& f = item_;
    try {
        // A braced list is evaluated from left to right, which fixes the order of the checks: an
        // item with a bad id and no "state" is refused for its id.
        CleanupRecord::Item item{
            .id = uuid(f.id, where, "id"),
            .categoryID = text(f.categoryID, where, "categoryID"),
            .categoryName = text(f.categoryName, where, "categoryName"),
            .originalPath = text(f.originalPath, where, "originalPath"),
            .estimatedBytes = integer(f.estimatedBytes, where, "estimatedBytes"),
            .trashIdentifier = optionalText(f.trashIdentifier, where, "trashIdentifier")};
        auto state = cleanupStateFromString(text(f.state, where, "state"));
        if (!state) {
            fail(where, "state", "expected \"trashed\", \"deleted\", \"restored\" or \"failed\"");
        }
        item.state = *state;
        item.message = optionalText(f.message, where, "message");
        // When left out or null, the field keeps the default it has in Item.
        if (!isAbsent(f.freedBytes)) {
            item.freedBytes = integer(f.freedBytes, where, "freedBytes");
        }
        // The item is handed over before the text is known to be good, so a receiver must treat it
        // as provisional until finish() returns.
        if (each_) {
            each_(std::move(item));
        } else {
            itemList_.push_back(std::move(item));
        }
    } catch (json::DecodeError& error) {
        // Kept for finish() instead of thrown through the parser. From here on further items are
        // passed over, until a new "items" clears the fault.
        itemError_ = std::move(error);
    }
}

void CleanupRecordReader::State::finishCommand() {
    const Where where{"commands", commandCount_ - 1};
    const CommandFields& f = command_;
    try {
        commandList_.push_back(CleanupRecord::Command{
            .id = text(f.id, where, "id"),
            .name = text(f.name, where, "name"),
            .estimatedBytes = integer(f.estimatedBytes, where, "estimatedBytes"),
            .succeeded = flag(f.succeeded, where, "succeeded"),
            .message = optionalText(f.message, where, "message"),
        });
    } catch (json::DecodeError& error) {
        commandError_ = std::move(error);
    }
}

CleanupRecord CleanupRecordReader::State::finish(bool parsed) {
    // Tested before parsed, because stopping at the depth limit also makes the parse answer false
    // and the more exact message would be lost.
    if (nested_) {
        throw json::DecodeError("", "malformed JSON: nested more than " +
                                        std::to_string(json::kMaxNestingDepth) + " levels deep");
    }
    if (!parsed) {
        throw json::DecodeError("", "malformed JSON: not one whole JSON text");
    }
    if (!topIsObject_) {
        throw json::DecodeError("", "expected an object");
    }
    CleanupRecord record;
    record.id = uuid(id_, {}, "id");
    record.date = Date{number(date_, {}, "date")};
    auto mode = cleanupModeFromString(text(mode_, {}, "mode"));
    if (!mode) {
        fail({}, "mode", "expected \"trash\" or \"permanent\"");
    }
    record.mode = *mode;
    // All three arrays are checked for presence and type before any element fault is thrown, so a
    // missing "commands" is named ahead of a bad item.
    requireArray(items_, "items");
    requireArray(commands_, "commands");
    requireArray(skipped_, "skipped");
    // The order decides which fault is named: with "skipped":[3] and "items":[1] the error is for
    // skipped[0].
    for (const auto* error : {&skippedError_, &itemError_, &commandError_}) {
        if (*error) {
            throw **error;
        }
    }
    // The lists are moved out, so a second call would not give the same record again.
    record.items = std::move(itemList_);
    record.commands = std::move(commandList_);
    record.skipped = std::move(skippedLines_);
    return record;
}

}  // namespace quorvel
