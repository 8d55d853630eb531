/*
 * Parses JSON text and reads typed values out of the result, with failures reported as
 * DecodeError, or as nothing by tryParse. Both parse functions scan the raw text for nesting depth
 * before the library's parser runs. A Value is a pointer into the parsed document plus a path;
 * find and operator[] extend that path on the way down, so an error names the exact place. Reads
 * by key go through find, which treats a null member as absent, and then through a conversion that
 * checks the type first.
 */
#include "platform/Json.hpp"

#include <limits>
#include <string>

namespace quorvel::json {

// The base class is initialised before path_, so the message is built while path still holds its
// text; moving it comes last.
DecodeError::DecodeError(std::string path, const std::string& problem)
    : std::runtime_error(path.empty() ? problem : path + ": " + problem), path_(std::move(path)) {}

namespace {

// Whether arrays and objects nest more than limit deep, counted over the
// text before the parser builds anything of it (a megabyte of "[" costs it
// seconds and tens of megabytes). Brackets inside strings do not count, nor
// any after a NUL byte outside them, where the parser's text ends.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so the quote in \" does not end the string.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '\0') {
            return false;
        } else if (c == '[' || c == '{') {
            // Exactly limit levels are allowed: with a limit of 2, "[[" passes and a third "["
            // returns true.
            if (++depth > limit) {
                return true;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth > 0 test keeps a stray closer from wrapping the unsigned count; such text
            // is left for the parser to reject.
            --depth;
        }
    }
    return false;
}

}  // namespace

nlohmann::json parse(std::string_view text) {
    if (nestsDeeperThan(text, kMaxNestingDepth)) {
        throw DecodeError("", "malformed JSON: nested more than " +
                                  std::to_string(kMaxNestingDepth) + " levels deep");
    }
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        // Not only syntax errors: a number beyond a double (1e400) arrives as
        // the library's out_of_range.
        throw DecodeError("", std::string("malformed JSON: ") + e.what());
    }
}

std::optional<nlohmann::json> tryParse(std::string_view text) {
    if (nestsDeeperThan(text, kMaxNestingDepth)) {
        return std::nullopt;
    }
    // The final false turns exceptions off, so a failure comes back as a discarded value.
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

Value::Value(const nlohmann::json& value, std::string path)
    : value_(&value), path_(std::move(path)) {}

void Value::fail(const std::string& problem) const {
    throw DecodeError(path_, problem);
}

std::string Value::asString() const {
    if (!value_->is_string()) {
        fail("expected a string");
    }
    return value_->get<std::string>();
}

std::int64_t Value::asInt64() const {
    // Unsigned values must be handled first, since is_number_integer() is true for them too.
    // 9223372036854775808, one past the signed maximum, would otherwise turn negative instead of
    // failing.
    if (value_->is_number_unsigned()) {
        auto v = value_->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail("integer out of range");
        }
        return static_cast<std::int64_t>(v);
    }
    // 1e3 fails here as well as 1.5: the library stores a number with an exponent as a double.
    if (!value_->is_number_integer()) {
        fail("expected an integer");
    }
    return value_->get<std::int64_t>();
}

double Value::asDouble() const {
    // Integers count as numbers, so 3 reads as 3.0; beyond 2^53 the conversion may round.
    if (!value_->is_number()) {
        fail("expected a number");
    }
    return value_->get<double>();
}

bool Value::asBool() const {
    if (!value_->is_boolean()) {
        fail("expected true or false");
    }
    return value_->get<bool>();
}

void Value::requireObject() const {
    if (!value_->is_object()) {
        fail("expected an object");
    }
}

std::string Value::keyPath(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

std::optional<Value> Value::find(std::string_view key) const {
    requireObject();
    auto it = value_->find(key);
    if (it == value_->end() || it->is_null()) {
        return std::nullopt;
    }
    return Value(*it, keyPath(key));
}

Value Value::at(std::string_view key) const {
    if (auto v = find(key)) {
        return *v;
    }
    // Thrown directly because fail() would name the enclosing object's path, not the missing
    // key's. A null member ends up here too.
    throw DecodeError(keyPath(key), "missing required key");
}

// Absent and null give nothing, but a present value of the wrong type still throws. The other
// optional readers follow the same rule.
std::optional<std::string> Value::optionalString(std::string_view key) const {
    if (auto v = find(key)) {
        return v->asString();
    }
    return std::nullopt;
}

std::optional<std::int64_t> Value::optionalInt64(std::string_view key) const {
    if (auto v = find(key)) {
        return v->asInt64();
    }
    return std::nullopt;
}

std::optional<double> Value::optionalNumber(std::string_view key) const {
    if (auto v = find(key)) {
        return v->asDouble();
    }
    return std::nullopt;
}

std::optional<bool> Value::optionalBoolean(std::string_view key) const {
    if (auto v = find(key)) {
        return v->asBool();
    }
    return std::nullopt;
}

std::size_t Value::size() const {
    if (!value_->is_array()) {
        fail("expected an array");
    }
    return value_->size();
}

Value Value::operator[](std::size_t index) const {
    // size() throws first when this is not an array. A bad index is reported at the array's own
    // path.
    if (index >= size()) {
        fail("index out of range");
    }
    // Under "items", index 2 gives "items[2]", and at("state") on that gives "items[2].state".
    return Value((*value_)[index], path_ + "[" + std::to_string(index) + "]");
}

}  // namespace quorvel::json
