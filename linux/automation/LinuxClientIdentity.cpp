/*
 * Builds the User-Agent from a version and a distribution name and puts it on outgoing requests.
 * The version comes from the environment or the build, the name from a KEY=value release file that
 * osRelease scans line by line. Each part has a fallback, so a missing file or variable still
 * gives a complete header. Nothing is cached: every userAgent call reads the environment and the
 * file again.
 */
#include "linux/automation/LinuxClientIdentity.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

// Lines at every line-ending character, empty ones dropped.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString line;
    // Moves the collected line to the output and clears it for the next one. Skipping empty lines
    // is what lets "\r\n" count as one break: the "\n" finds nothing collected.
    auto flush = [&] {
        if (!line.isEmpty()) {
            std::string utf8;
            line.toUTF8String(utf8);
            out.push_back(std::move(utf8));
            line.remove();
        }
    };
    // Steps by whole code points, since a character outside the basic plane takes two UTF-16 units
    // and must not be split.
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        UChar32 c = unicode.char32At(i);
        bool lineEnd = c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 ||
                       c == 0x2028 || c == 0x2029;
        if (lineEnd) {
            flush();
        } else {
            line.append(c);
        }
    }
    // The last line may lack a line ending, as in "ID=fedora" at the end of a file.
    flush();
    return out;
}

// Upper-cases the first character as a reader sees it, which may be a letter followed by combining
// marks, and leaves the rest alone: "debian" becomes "Debian".
std::string capitalizedFirstCharacter(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // One code point is the fallback length if the break iterator cannot be created or finds no
    // boundary.
    int32_t firstEnd = unicode.moveIndex32(0, 1);
    if (U_SUCCESS(status)) {
        breaks->setText(unicode);
        breaks->first();
        int32_t next = breaks->next();
        if (next != icu::BreakIterator::DONE) {
            firstEnd = next;
        }
    }
    icu::UnicodeString first(unicode, 0, firstEnd);
    // The root locale keeps the result independent of the user's language; under Turkish rules "i"
    // would become a dotted capital. The upper-cased text may be longer than the original, so it
    // is joined to the rest instead of written in place.
    first.toUpper(icu::Locale::getRoot());
    icu::UnicodeString rest(unicode, firstEnd);
    std::string out;
    (first + rest).toUTF8String(out);
    return out;
}

}  // namespace

std::string LinuxClientIdentity::version() {
    const char* value = std::getenv("QUORVEL_VERSION");
    if (value != nullptr) {
        std::string trimmed = text::trim(value);
        if (!trimmed.empty()) {
            return trimmed;
        }
    }
    return kBuiltInVersion;
}

std::optional<std::string> LinuxClientIdentity::osRelease(const std::string& key,
                                                          const std::string& releaseFile) {
    std::optional<std::string> text = privatefiles::read(releaseFile, 1 << 20);
    if (!text || !text::isValidUtf8(*text)) {
        return std::nullopt;
    }
    // The first line with a matching key decides, even if its value turns out empty; later lines
    // with the same key are not looked at. "KEY=" is passed over before that, but KEY="" matches
    // and returns an empty text.
    for (const std::string& line : lines(*text)) {
        std::size_t equals = line.find('=');
        // "=value" has no key piece; "KEY=" has no value piece.
        if (equals == std::string::npos || equals == 0 || equals + 1 == line.size()) {
            continue;
        }
        // The key is compared untrimmed, so "NAME = x" does not match NAME.
        if (line.compare(0, equals, key) != 0 || equals != key.size()) {
            continue;
        }
        // Trimming comes before the quotes are removed, so white space outside them goes and white
        // space inside them stays.
        std::string value = text::trim(std::string_view(line).substr(equals + 1));
        // A value that is a single quote mark is both front and back; without the length check,
        // size() - 2 would wrap round.
        if (text::graphemeCount(value) >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return std::nullopt;
}

std::string LinuxClientIdentity::distribution() {
    return distribution(kReleaseFile);
}

std::string LinuxClientIdentity::distribution(const std::string& releaseFile) {
    // An empty NAME is treated like a missing one and falls through to ID.
    if (std::optional<std::string> name = osRelease("NAME", releaseFile); name && !name->empty()) {
        return *name;
    }
    if (std::optional<std::string> id = osRelease("ID", releaseFile); id && !id->empty()) {
        return capitalizedFirstCharacter(*id);
    }
    return "Ubuntu";
}

std::string LinuxClientIdentity::userAgent() {
    return "Quorvel/" + version() + " (Linux; " + distribution() + "; amd64)";
}

void LinuxClientIdentity::apply(http::Request& request) {
    // Header names are matched without regard to case and all matches are removed, so exactly one
    // User-Agent remains however often apply runs.
    auto& headers = request.headers;
    headers.erase(std::remove_if(headers.begin(), headers.end(),
                                 [](const auto& header) {
                                     return text::asciiLowercase(header.first) == "user-agent";
                                 }),
                  headers.end());
    headers.emplace_back("User-Agent", userAgent());
}

http::Request LinuxClientIdentity::request(const std::string& url) {
    http::Request out;
    out.url = url;
    apply(out);
    return out;
}

}  // namespace quorvel
