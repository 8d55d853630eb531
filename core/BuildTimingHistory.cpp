/*
 * Takes the total time out of a Cargo HTML timing report inside a "target" folder and keeps it as
 * a small JSON file under the home folder. Writing and reading back share nothing but the file
 * name derived from the artifact's path, so both need the same path and home. Neither reports why
 * it failed: a refused report leaves any earlier record untouched, and an unusable record reads as
 * none. The same range check guards the value on the way in and on the way out.
 */
#include "core/BuildTimingHistory.hpp"

#include <sys/stat.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/Hash.hpp"
#include "platform/Json.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

constexpr std::size_t kMaxReportBytes = 1048576;
constexpr std::size_t kMaxHistoryBytes = 4095;
constexpr double kMaxSeconds = 604800;  // 7 days
constexpr const char* kCargoSource = "Cargo timing report";

// Both ends are excluded, so 0 and exactly 604800 are refused. The finite test also stops a digit
// string so long that strtod returns infinity.
bool plausible(double seconds) {
    return std::isfinite(seconds) && seconds > 0 && seconds < kMaxSeconds;
}

// Strictly decoded UTF-8; nothing when the bytes are not valid UTF-8.
std::optional<icu::UnicodeString> decodeUtf8(const std::string& bytes) {
    if (!text::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return icu::UnicodeString::fromUTF8(bytes);
}

// The total time in seconds of a Cargo timing report: the cell after the one
// ending in "Total time:".
std::optional<double> totalSeconds(const icu::UnicodeString& report) {
    // The number must open the cell and be followed at once by "s": "75.3s (1m 15.3s)" gives 75.3,
    // while "1m 15.3s" alone does not match.
    static const char* const kPattern =
        "(?is)Total time:\\s*</td>\\s*<td[^>]*>\\s*([0-9]+(?:\\.[0-9]+)?)s";
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kPattern), 0, parseError, status));
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // The matcher refers to the report's text without copying it, so the report must outlive the
    // matcher.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(report, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    icu::UnicodeString group = matcher->group(1, status);
    if (U_FAILURE(status) || group.isEmpty()) {
        return std::nullopt;
    }
    std::string digits;
    group.toUTF8String(digits);
    char* end = nullptr;
    double value = std::strtod(digits.c_str(), &end);
    if (end == digits.c_str() || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

Date modificationDate(const struct stat& st) {
    return Date::fromUnix(static_cast<double>(st.st_mtim.tv_sec) +
                          static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
}

}  // namespace

std::string BuildTimingHistory::cacheFile(const ProjectArtifact& artifact,
                                          const std::string& home) {
    // Hashing turns a path full of slashes into one flat file name. The same path maps to the same
    // file, so a later capture replaces the earlier record.
    return paths::join(home, ".local/state/quorvel-build-times/" +
                                 hash::hex(hash::fnv1a64(artifact.path)) + ".json");
}

void BuildTimingHistory::capture(const ProjectArtifact& artifact, const std::string& home) {
    if (paths::lastComponent(artifact.path) != "target") {
        return;
    }
    std::string report = paths::join(artifact.path, "cargo-timings/cargo-timing.html");
    struct stat st {};
    // The size is checked before any content is read, and the same stat result later supplies the
    // record's date.
    if (::stat(report.c_str(), &st) != 0 ||
        static_cast<std::size_t>(st.st_size) > kMaxReportBytes) {
        return;
    }
    // A report that leads outside the artifact is not ours to read.
    auto resolved = paths::realPath(report);
    if (!resolved || !paths::isInside(*resolved, artifact.path)) {
        return;
    }
    // Never a pipe: opening one would wait for a writer and stall discovery.
    auto bytes = privatefiles::readRegularFile(*resolved, kMaxReportBytes);
    if (!bytes) {
        return;
    }
    auto text = decodeUtf8(*bytes);
    if (!text) {
        return;
    }
    auto seconds = totalSeconds(*text);
    if (!seconds || !plausible(*seconds)) {
        return;
    }
    // The date is the report's modification time, not the time of capture, so capturing an
    // unchanged report again keeps its date.
    BuildTimingHistory record{*seconds, modificationDate(st), kCargoSource};

    std::string file = cacheFile(artifact, home);
    std::string folder = paths::parent(file);
    struct stat folderStat {};
    // lstat looks at the folder entry itself, so a symbolic link there is refused rather than
    // followed. A missing folder passes on to the creation step.
    if (::lstat(folder.c_str(), &folderStat) == 0 && S_ISLNK(folderStat.st_mode)) {
        return;
    }
    try {
        privatefiles::ensurePrivateFolder(folder);
        nlohmann::json json = {{"seconds", record.seconds},
                               {"recordedAt", record.recordedAt.sinceReferenceDate},
                               {"source", record.source}};
        privatefiles::writeAtomically(file, json.dump());
    } catch (const std::exception&) {
        return;
    }
    ::chmod(file.c_str(), 0600);
}

std::optional<BuildTimingHistory> BuildTimingHistory::recorded(const ProjectArtifact& artifact,
                                                               const std::string& home) {
    auto contents = privatefiles::read(cacheFile(artifact, home), kMaxHistoryBytes);
    if (!contents) {
        return std::nullopt;
    }
    try {
        nlohmann::json document = json::parse(*contents);
        json::Value root(document);
        BuildTimingHistory record{root.number("seconds"), Date{root.number("recordedAt")},
                                  root.string("source")};
        // The file may have changed since it was written, so its number is checked again.
        if (!plausible(record.seconds)) {
            return std::nullopt;
        }
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string BuildTimingHistory::caption() const {
    if (seconds < 60) {
        return "Last recorded build: under 1 min";
    }
    // Minutes round up: 60 seconds give 1, 61 give 2.
    auto minutes = static_cast<long long>(std::ceil(seconds / 60));
    return "Last recorded build: " + std::to_string(std::max(1LL, minutes)) + " min";
}

}  // namespace quorvel
