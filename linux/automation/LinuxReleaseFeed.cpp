/*
 * Decodes the release feed from JSON and picks the release to offer. Decoding is strict: a missing
 * or mistyped field throws and no part of the feed is returned. Choosing is lenient:
 * firstAcceptable walks the releases in feed order, passes over those that fail a test and returns
 * the first that passes, or nothing. The Debian and AppImage lookups share that walk and differ in
 * the artifact key and the file name they expect.
 */
#include "linux/automation/LinuxReleaseFeed.hpp"

#include "core/BuildSettings.hpp"
#include "platform/Json.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

// Rebuilds the path for a value reached through raw(), so that a decoding error can name its
// place: artifacts and amd64 give artifacts.amd64.
std::string childPath(const json::Value& parent, std::string_view key) {
    return parent.path().empty() ? std::string(key) : parent.path() + "." + std::string(key);
}

Url url(const json::Value& value) {
    std::optional<Url> parsed = Url::parse(value.asString());
    if (!parsed) {
        value.fail("not a URL");
    }
    return *parsed;
}

LinuxReleaseFeed::Artifact artifact(const json::Value& value) {
    // The digest is kept as written; a malformed one makes firstAcceptable skip its release and
    // does not fail the decoding.
    return {url(value.at("url")), value.string("sha256")};
}

LinuxReleaseFeed::Release release(const json::Value& value) {
    LinuxReleaseFeed::Release release;
    release.version = value.string("version");
    release.platform = value.optionalString("platform");
    release.publishedAt = value.string("publishedAt");
    release.notes = value.string("notes");
    release.notesURL = url(value.at("notesURL"));
    json::Value artifacts = value.at("artifacts");
    // Needed because items() also walks a JSON array, with 0, 1 and so on as keys, so a list would
    // pass as a map of artifacts.
    if (!artifacts.raw().is_object()) {
        artifacts.fail("expected an object");
    }
    for (const auto& [key, item] : artifacts.raw().items()) {
        release.artifacts.emplace(key, artifact(json::Value(item, childPath(artifacts, key))));
    }
    return release;
}

std::optional<LinuxReleaseFeed::Release> firstAcceptable(const LinuxReleaseFeed& feed,
                                                         std::string_view architecture,
                                                         const std::string& newerThan,
                                                         const LinuxReleaseFeed::IsNewer& isNewer,
                                                         bool appImage) {
    // Limits the architecture to the two that machine() knows, which is what allows its result to
    // be dereferenced below.
    if (feed.format != 1 || feed.channel != "beta" ||
        (architecture != "amd64" && architecture != "arm64")) {
        return std::nullopt;
    }
    const std::string arch(architecture);
    for (const LinuxReleaseFeed::Release& release : feed.releases) {
        // The tests run left to right: isNewer comes last and so receives no malformed version.
        if (!LinuxReleaseFeed::wellFormedVersion(release.version) ||
            (release.platform && *release.platform != "linux") ||
            text::trim(release.notes).empty() || !isNewer(release.version, newerThan)) {
            continue;
        }
        std::optional<LinuxReleaseFeed::Artifact> artifact =
            release.artifact(appImage ? "appimage-" + arch : arch);
        if (!artifact || !LinuxReleaseFeed::officialURL(artifact->url) ||
            !LinuxReleaseFeed::officialURL(release.notesURL) ||
            !LinuxReleaseFeed::wellFormedDigest(artifact->sha256)) {
            continue;
        }
        // For 1.2.0 on amd64 this is _1.2.0_amd64.deb or -1.2.0-x86_64.AppImage. The leading
        // separator keeps 2.0 from matching a file of 12.0, and comparing with the decoded path
        // lets %5F stand for an underscore.
        const std::string ending =
            appImage ? "-" + release.version + "-" + *LinuxReleaseFeed::machine(arch) + ".AppImage"
                     : "_" + release.version + "_" + arch + ".deb";
        if (artifact->url.decodedPath().ends_with(ending)) {
            return release;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<LinuxReleaseFeed::Artifact> LinuxReleaseFeed::Release::artifact(
    std::string_view key) const {
    auto found = artifacts.find(std::string(key));
    if (found == artifacts.end()) {
        return std::nullopt;
    }
    return found->second;
}

LinuxReleaseFeed LinuxReleaseFeed::decode(std::string_view text) {
    nlohmann::json document = json::parse(text);
    json::Value root(document);
    LinuxReleaseFeed feed;
    feed.format = root.int64("format");
    feed.channel = root.string("channel");
    json::Value releases = root.at("releases");
    for (std::size_t i = 0; i < releases.size(); ++i) {
        feed.releases.push_back(release(releases[i]));
    }
    return feed;
}

std::optional<LinuxReleaseFeed::Release> LinuxReleaseFeed::newestCompatible(
    std::string_view architecture, const std::string& newerThan, const IsNewer& isNewer) const {
    return firstAcceptable(*this, architecture, newerThan, isNewer, /*appImage=*/false);
}

std::optional<LinuxReleaseFeed::Release> LinuxReleaseFeed::newestAppImage(
    std::string_view architecture, const std::string& newerThan, const IsNewer& isNewer) const {
    return firstAcceptable(*this, architecture, newerThan, isNewer, /*appImage=*/true);
}

std::string LinuxReleaseFeed::officialHost() {
    std::string host = build::kServiceHost;
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return host;
}

bool LinuxReleaseFeed::officialURL(const Url& url) {
    // The scheme is compared as written, so HTTPS in capitals fails. Port and query are not looked
    // at, and a URL with either can pass.
    return url.scheme == "https" && url.host && url.lowerHost() == officialHost() && !url.user &&
           !url.password && !url.fragment;
}

std::optional<std::string> LinuxReleaseFeed::machine(std::string_view architecture) {
    if (architecture == "amd64") {
        return "x86_64";
    }
    if (architecture == "arm64") {
        return "aarch64";
    }
    return std::nullopt;
}

bool LinuxReleaseFeed::wellFormedVersion(std::string_view version) {
    // The emptiness test must come first, since front() on an empty view is undefined.
    if (version.empty() || version.front() < '0' || version.front() > '9') {
        return false;
    }
    for (char c : version) {
        // A slash is not among them, so a version cannot stretch the expected file name ending
        // across folders.
        bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '.' || c == '+' || c == ':' || c == '~' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool LinuxReleaseFeed::wellFormedDigest(std::string_view digest) {
    if (digest.size() != 64) {
        return false;
    }
    // Length alone is not enough: the prefix sha256: followed by 57 digits is also 64 characters
    // long and fails here at the s.
    for (char c : digest) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvel
