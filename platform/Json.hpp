#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Strict, typed reading of JSON documents. An integer field accepts only JSON
// integers (not 1.5, not true); a Boolean only true or false (not 1); a double
// any number. Keys a reader does not ask for are ignored. Every failure is a
// DecodeError whose message names the key path, as in "items[2].state".
namespace quorvel::json {

class DecodeError : public std::runtime_error {
public:
    DecodeError(std::string path, const std::string& problem);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Deeper than any file or reply of ours nests, and far from what costs the
// parser time and memory.
constexpr std::size_t kMaxNestingDepth = 64;

// Parses text; a syntax error, a number out of range or arrays and objects
// nested more than kMaxNestingDepth deep are a DecodeError at path "".
nlohmann::json parse(std::string_view text);
// The same without exceptions: nothing where parse throws.
std::optional<nlohmann::json> tryParse(std::string_view text);

// One JSON value together with where it sits in its document. It refers into
// the document, which must outlive it.
class Value {
public:
    Value(const nlohmann::json& value, std::string path = "");

    const nlohmann::json& raw() const { return *value_; }
    const std::string& path() const { return path_; }
    bool isNull() const { return value_->is_null(); }

    std::string asString() const;
    std::int64_t asInt64() const;
    double asDouble() const;
    bool asBool() const;

    // Object access. A required key must be present and not null.
    Value at(std::string_view key) const;
    // Present and not null, else nothing.
    std::optional<Value> find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key).has_value(); }

    std::string string(std::string_view key) const { return at(key).asString(); }
    std::int64_t int64(std::string_view key) const { return at(key).asInt64(); }
    double number(std::string_view key) const { return at(key).asDouble(); }
    bool boolean(std::string_view key) const { return at(key).asBool(); }
    std::optional<std::string> optionalString(std::string_view key) const;
    std::optional<std::int64_t> optionalInt64(std::string_view key) const;
    std::optional<double> optionalNumber(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;

    // Array access.
    std::size_t size() const;  // throws unless an array
    Value operator[](std::size_t index) const;

    [[noreturn]] void fail(const std::string& problem) const;

private:
    void requireObject() const;
    std::string keyPath(std::string_view key) const;

    const nlohmann::json* value_;
    std::string path_;
};

}  // namespace quorvel::json
