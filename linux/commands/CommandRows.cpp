/*
 * Builds display rows and turns tool output into values the scanners can use. Both row builders
 * end in row(), which makes a rule without patterns and a snapshot without paths; status() fixes
 * the other arguments so that its row can't be acted on. For text, lines() is built on fields(),
 * and parseSize() reads a byte count out of a piece of either. The string views returned point
 * into the caller's text, so that text must outlive them.
 */
#include "linux/commands/CommandRows.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>

#include "core/DiskUsageCalculator.hpp"
#include "platform/rt/LinuxBackgroundWork.hpp"

namespace quorvel {

namespace command_rows {

FileScanSnapshot row(std::string id, std::string tool, std::string name, std::string summary,
                     bool actionable, std::int64_t sizeBytes, bool selected, bool defaultSelected) {
    FileScanRule rule(std::move(id), std::move(tool), std::move(name), std::move(summary), {},
                      defaultSelected, actionable);
    return FileScanSnapshot(std::move(rule), {}, sizeBytes, selected);
}

FileScanSnapshot status(std::string id, std::string tool, std::string name, std::string_view prefix,
                        std::string_view why) {
    std::string summary(prefix);
    summary += why;
    return row(std::move(id), std::move(tool), std::move(name), std::move(summary),
               /*actionable=*/false, 0, /*selected=*/false);
}

bool chosen(const LinuxCommandCatalog::Selection& selection, const std::string& id, bool fallback) {
    auto found = selection.find(id);
    return found == selection.end() ? fallback : found->second;
}

std::string describeCurrentError() {
    try {
        // Rethrows the exception being handled just to learn its type. With no exception active, a
        // bare throw ends the process, hence the rule to call this inside a catch block.
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    for (std::string_view field : fields(text, '\n')) {
        if (!field.empty()) {
            result.push_back(field);
        }
    }
    return result;
}

std::vector<std::string_view> fields(std::string_view text, char separator) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        // The rest after the last separator is always a field, so "a||b" split at '|' gives "a",
        // "" and "b", and empty text gives one empty field, never an empty vector.
        if (end == std::string_view::npos) {
            result.push_back(text.substr(start));
            return result;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::int64_t measure(const std::string& path) {
    return LinuxBackgroundWork::offCaller(
        [&path] { return DiskUsageCalculator::size(std::vector<std::string>{path}); });
}

std::optional<std::int64_t> parseSize(std::string_view text) {
    static const icu::UnicodeString kPattern(u"([0-9]+(?:\\.[0-9]+)?)\\s*(B|kB|KB|MB|GB|TB)");
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The matcher refers to input without copying it, so input has to stay a named local that
    // lives as long as the matcher. find() takes the first match anywhere in the text, which is
    // why trailing text such as " (50%)" does no harm.
    icu::RegexMatcher matcher(kPattern, input, 0, status);
    if (U_FAILURE(status) || !matcher.find(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    // toUTF8String appends, so both strings must start empty.
    std::string number;
    std::string unit;
    matcher.group(1, status).toUTF8String(number);
    matcher.group(2, status).toUTF8String(unit);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    double factor = 1;
    if (unit == "kB" || unit == "KB") {
        factor = 1e3;
    } else if (unit == "MB") {
        factor = 1e6;
    } else if (unit == "GB") {
        factor = 1e9;
    } else if (unit == "TB") {
        factor = 1e12;
    }
    const double bytes = std::trunc(value * factor);
    // The bound is 2^63, the first double beyond the int64 range. The largest int64 has no exact
    // double, so the test is >= and must come before the cast, which would be undefined for larger
    // values. "512 kB" gives 512 * 1000 = 512000.
    if (!std::isfinite(bytes) || bytes >= 9.2233720368547758e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(bytes);
}

}  // namespace command_rows

}  // namespace quorvel
