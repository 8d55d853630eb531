#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/CleanupRecord.hpp"
#include "platform/Dates.hpp"
#include "platform/Uuid.hpp"

namespace quorvel {

// What the history's figures need of one record, without its items: its
// date and mode, and per item state how many items and how many bytes
// (negative estimates count 0). The footer, the History window's cards,
// chart and rows and the tray's overview read these instead of the records,
// so a record of a quarter of a million items costs them what one line does.
struct CleanupRecordSummary {
    struct Tally {
        std::size_t count = 0;
        std::int64_t bytes = 0;
        friend bool operator==(const Tally&, const Tally&) = default;
    };

    Uuid id;
    Date date;
    CleanupMode mode = CleanupMode::trash;
    Tally trashed, deleted, restored, failed;
    // What the failed items freed before they failed (Item::freedBytes).
    std::int64_t partlyFreed = 0;
    // The names trimmed of white space, each once, in order: those of the
    // items that did not fail, then those of the commands that succeeded.
    std::vector<std::string> categories;

    // As CleanupRecord's sums of the same names.
    std::int64_t processedBytes() const;
    std::int64_t freedBytes() const;
    std::int64_t knownFreedBytes() const;
    bool movedAnythingToTrash() const { return trashed.count > 0; }
    static std::int64_t freedBytes(const std::vector<CleanupRecordSummary>& summaries);

    static CleanupRecordSummary of(const CleanupRecord& record);
    // Counts one more item (its name joins the categories' end).
    void add(const CleanupRecord::Item& item);
    // The summary of a record's JSON text read from in, without holding it
    // or its items: each item is read (CleanupRecordReader) and let go.
    // Accepts and refuses exactly what CleanupRecordReader::decode does, with the
    // same json::DecodeError.
    // each, when given, sees every item as it is decoded (also those of an
    // "items" that a later one of the text replaces).
    static CleanupRecordSummary read(
        std::istream& in, const std::function<void(const CleanupRecord::Item&)>& each = {});

    // Its JSON form; fromJson throws json::DecodeError.
    nlohmann::json toJson() const;
    static CleanupRecordSummary fromJson(const json::Value& document);

    friend bool operator==(const CleanupRecordSummary&, const CleanupRecordSummary&) = default;

private:
    class Builder;
};

}  // namespace quorvel
