#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Url.hpp"

namespace quorvel {

// The signed release feed of our update host: the published Linux releases
// and their downloadable files. Decoding and choosing the release to offer;
// fetching and authenticating it is the update service's.
struct LinuxReleaseFeed {
    struct Artifact {
        Url url;
        std::string sha256;  // as the feed wrote it: 64 hexadecimal digits, either case
    };

    struct Release {
        std::string version;                  // Debian style
        std::optional<std::string> platform;  // "linux" when present
        std::string publishedAt;              // for display only, never parsed
        std::string notes;
        Url notesURL;
        // "amd64", "arm64" for Debian packages, "appimage-amd64",
        // "appimage-arm64" for AppImages; other keys are ignored.
        std::map<std::string, Artifact> artifacts;

        // The artifact under exactly this key.
        std::optional<Artifact> artifact(std::string_view key) const;
    };

    std::int64_t format = 0;  // only 1 is offered
    std::string channel;      // only "beta" is offered
    std::vector<Release> releases;

    // The feed document: every field but a release's platform is required
    // with its type; a missing or mistyped field or a URL that does not parse
    // fails the whole document with json::DecodeError. Unknown keys are
    // ignored.
    static LinuxReleaseFeed decode(std::string_view json);

    // (candidate version, installed version): true when the candidate is newer.
    using IsNewer = std::function<bool(const std::string&, const std::string&)>;

    // The first release in feed order that this machine ("amd64" or "arm64")
    // may install as a Debian package: a well-formed version, platform absent
    // or "linux", notes that are not blank, newer than newerThan by isNewer
    // (asked only for releases that passed the tests before), an artifact
    // under the architecture whose URL, like the notes URL, is on our update
    // host, a well-formed digest and a file name ending in
    // "_<version>_<architecture>.deb". Nothing for another format, channel or
    // architecture, or when no release qualifies; never fails.
    std::optional<Release> newestCompatible(std::string_view architecture,
                                            const std::string& newerThan,
                                            const IsNewer& isNewer) const;
    // The same for an AppImage: the artifact under "appimage-<architecture>",
    // its file name ending in "-<version>-<machine>.AppImage" (x86_64 for
    // amd64, aarch64 for arm64).
    std::optional<Release> newestAppImage(std::string_view architecture,
                                          const std::string& newerThan,
                                          const IsNewer& isNewer) const;

    // Our update host (a build setting), in lower case.
    static std::string officialHost();
    // https exactly, our host in any letter case, no user, password or fragment.
    static bool officialURL(const Url& url);
    // The machine name of an AppImage for an architecture, or nothing.
    static std::optional<std::string> machine(std::string_view architecture);
    // A version the feed may offer: a digit, then digits, ASCII letters and . + : ~ -.
    static bool wellFormedVersion(std::string_view version);
    // 64 hexadecimal digits, either case.
    static bool wellFormedDigest(std::string_view digest);
};

}  // namespace quorvel
