#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/CleanupRecord.hpp"

namespace quorvel {

// Builds a record from the events of its JSON text (json::saxParse), item by
// item, with no document of the text: a record of a quarter of a million
// items costs its items and no more. It takes and refuses exactly what
// CleanupRecord::fromJson takes of json::parse of the same text, with the
// same record and the same error, save that a text that is not JSON is
// "malformed JSON" without the library's detail. As in a document, of two
// equal keys the last counts, and a fault counts only once the text has
// been read whole (a later "items" replaces an earlier one, faults and all).
class CleanupRecordReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Where the items go: kept in the record, or handed to each as they are
    // read and never kept. restart tells each that a later "items" begins,
    // so that what it was given before is not the record's.
    CleanupRecordReader();
    CleanupRecordReader(std::function<void(CleanupRecord::Item&&)> each,
                        std::function<void()> restart);
    ~CleanupRecordReader() override;
    CleanupRecordReader(const CleanupRecordReader&) = delete;
    CleanupRecordReader& operator=(const CleanupRecordReader&) = delete;

    // The record of a text: what CleanupRecord::fromJson gives of json::parse
    // of it, and the same errors (json::DecodeError).
    static CleanupRecord decode(std::string_view text);
    // The same of the text read from fd to its end a piece at a time, never
    // held whole: a failed read, or more than maxBytes, is std::system_error.
    static CleanupRecord read(int fd, std::size_t maxBytes);

    // The record, once the events ended; parsed is what the parse answered.
    // Throws json::DecodeError.
    CleanupRecord finish(bool parsed);

    bool null() override;
    bool boolean(bool value) override;
    bool number_integer(number_integer_t value) override;
    bool number_unsigned(number_unsigned_t value) override;
    bool number_float(number_float_t value, const string_t& raw) override;
    bool string(string_t& value) override;
    bool binary(binary_t& value) override;
    bool start_object(std::size_t elements) override;
    bool start_array(std::size_t elements) override;
    bool end_object() override;
    bool end_array() override;
    bool key(string_t& name) override;
    bool parse_error(std::size_t position, const std::string& last,
                     const nlohmann::detail::exception& error) override;

private:
    class State;
    std::unique_ptr<State> state_;
};

}  // namespace quorvel
