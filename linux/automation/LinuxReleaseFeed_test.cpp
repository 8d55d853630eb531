/*
 * Checks decoding and choosing on feeds built in memory. releaseJson gives a release that
 * qualifies, a test changes part of it, and decode writes the document out as text and hands it to
 * LinuxReleaseFeed::decode. The two tables hold one change per row, each made on a fresh document,
 * so that a failure points at a single rule. offered reduces the outcome to the version chosen, or
 * nothing.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/BuildSettings.hpp"
#include "linux/automation/LinuxReleaseFeed.hpp"
#include "platform/Json.hpp"

namespace quorvel {
namespace {

using nlohmann::json;

const std::string kHost = build::kServiceHost;
const std::string kDigest(64, 'a');

std::string upper(std::string text) {
    for (char& c : text) {
        // The cast keeps toupper defined for characters above 127, which may be negative as char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

json artifactJson(const std::string& file, const std::string& sha = kDigest,
                  const std::string& host = kHost) {
    // nlohmann reads a braced list as an object when each entry is a pair that starts with a
    // string; otherwise it becomes an array.
    return {{"url", "https://" + host + "/downloads/" + file}, {"sha256", sha}};
}

// A release that qualifies for amd64 (Debian package and AppImage).
json releaseJson(const std::string& version) {
    // The artifact source has a key that neither lookup asks for. It is still decoded, so breaking
    // it fails the document.
    return {{"version", version},
            {"platform", "linux"},
            {"publishedAt", "2025-05-01"},
            {"notes", "Faster scans."},
            {"notesURL", "https://" + kHost + "/notes/" + version},
            {"artifacts",
             {{"amd64", artifactJson("quorvel-linux_" + version + "_amd64.deb")},
              {"appimage-amd64", artifactJson("Quorvel-" + version + "-x86_64.AppImage")},
              {"source", artifactJson("quorvel-" + version + ".tar.gz")}}}};
}

json feedJson(std::vector<json> releases) {
    // The vector becomes a JSON array even when it is empty. The key extra puts an unknown field
    // into each feed built here, so the tests also show that such a field is ignored.
    return {{"format", 1}, {"channel", "beta"}, {"releases", releases}, {"extra", true}};
}

LinuxReleaseFeed decode(const json& document) {
    return LinuxReleaseFeed::decode(document.dump());
}

// Plain numeric order on dotted versions is enough for these cases.
bool newer(const std::string& candidate, const std::string& installed) {
    // Compares as text: 1.2.0 beats 1.0 at the third character, and 0.9 loses at the first. Keep
    // each part of a version to one digit in these tests, since 1.10 comes before 1.9 here.
    return candidate > installed;
}

std::optional<std::string> offered(const json& document, const std::string& installed = "1.0",
                                   const std::string& architecture = "amd64") {
    auto release = decode(document).newestCompatible(architecture, installed, newer);
    return release ? std::optional(release->version) : std::nullopt;
}

TEST(LinuxReleaseFeed, DecodesTheDocumentAndKeepsEveryArtifact) {
    json document = feedJson({releaseJson("1.2.0")});
    // An absent platform here and a null one further down must decode alike, to no value.
    document["releases"][0].erase("platform");
    LinuxReleaseFeed feed = decode(document);
    EXPECT_EQ(feed.format, 1);
    EXPECT_EQ(feed.channel, "beta");
    ASSERT_EQ(feed.releases.size(), 1u);
    const auto& release = feed.releases[0];
    EXPECT_EQ(release.version, "1.2.0");
    EXPECT_FALSE(release.platform);
    EXPECT_EQ(release.publishedAt, "2025-05-01");
    EXPECT_EQ(release.notesURL.text, "https://" + kHost + "/notes/1.2.0");
    EXPECT_EQ(release.artifacts.size(), 3u);
    ASSERT_TRUE(release.artifact("amd64"));
    EXPECT_EQ(release.artifact("amd64")->url.path, "/downloads/quorvel-linux_1.2.0_amd64.deb");
    EXPECT_FALSE(release.artifact("AMD64")) << "keys are exact";

    document["releases"][0]["platform"] = nullptr;
    EXPECT_FALSE(decode(document).releases[0].platform);
}

TEST(LinuxReleaseFeed, OneBadFieldFailsTheWholeDocument) {
    struct Case {
        const char* what;
        std::function<void(json&)> spoil;
    };
    // The changes fall on the top level or on the second release while the first stays good, which
    // shows that one bad release takes the good one down with it. Null is refused for notes,
    // unlike for platform.
    const std::vector<Case> cases = {
        {"not JSON", nullptr},
        {"format missing", [](json& d) { d.erase("format"); }},
        {"format as text", [](json& d) { d["format"] = "1"; }},
        {"format fractional", [](json& d) { d["format"] = 1.5; }},
        {"releases not a list", [](json& d) { d["releases"] = json::object(); }},
        {"version missing", [](json& d) { d["releases"][1].erase("version"); }},
        {"notes null", [](json& d) { d["releases"][1]["notes"] = nullptr; }},
        {"publishedAt a number", [](json& d) { d["releases"][1]["publishedAt"] = 20250501; }},
        {"platform a number", [](json& d) { d["releases"][1]["platform"] = 1; }},
        {"notesURL with a space", [](json& d) { d["releases"][1]["notesURL"] = "https://a b/"; }},
        {"artifacts a list", [](json& d) { d["releases"][1]["artifacts"] = json::array(); }},
        {"ignored artifact without url",
         [](json& d) { d["releases"][1]["artifacts"]["source"].erase("url"); }},
        {"artifact url not a URL",
         [](json& d) { d["releases"][1]["artifacts"]["amd64"]["url"] = "https://x/%zz"; }},
        {"sha256 a number", [](json& d) { d["releases"][1]["artifacts"]["amd64"]["sha256"] = 5; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json document = feedJson({releaseJson("1.1.0"), releaseJson("1.2.0")});
        // An unfinished object, for the one case without a spoil function; the other cases replace
        // it with their document.
        std::string text = "{\"format\": 1,";
        if (c.spoil) {
            c.spoil(document);
            text = document.dump();
        }
        // In this file json alone names the nlohmann type, so the project's namespace needs its
        // full name.
        EXPECT_THROW(LinuxReleaseFeed::decode(text), quorvel::json::DecodeError);
    }
}

TEST(LinuxReleaseFeed, OffersTheFirstAcceptableReleaseInFeedOrder) {
    EXPECT_EQ(offered(feedJson({releaseJson("0.9"), releaseJson("1.2.0")})), "1.2.0");
    EXPECT_EQ(offered(feedJson({releaseJson("1.1"), releaseJson("1.3")})), "1.1")
        << "feed order, not the highest version";
    EXPECT_EQ(offered(feedJson({releaseJson("0.9")})), std::nullopt);
    EXPECT_EQ(offered(feedJson({})), std::nullopt);

    json feed = feedJson({releaseJson("1.2.0")});
    EXPECT_EQ(offered(feed, "1.0", "arm64"), std::nullopt) << "no arm64 artifact";
    EXPECT_EQ(offered(feed, "1.0", "i386"), std::nullopt);
    feed["format"] = 2;
    EXPECT_EQ(offered(feed), std::nullopt);
    // The format goes back to 1 before the channel is tried, so that the channel alone causes the
    // refusals that follow. Beta with a capital fails because letter case counts.
    feed["format"] = 1;
    feed["channel"] = "Beta";
    EXPECT_EQ(offered(feed), std::nullopt);
    feed["channel"] = "stable";
    EXPECT_EQ(offered(feed), std::nullopt);
}

TEST(LinuxReleaseFeed, SkipsEveryReleaseThatFailsATest) {
    const std::string deb = "quorvel-linux_1.2.0_amd64.deb";
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        bool offered;
    };
    // Each row is tried for amd64 with 1.0 installed. The rows marked true show what the checks
    // tolerate: a port on the notes URL, a query on the artifact URL, capitals in the host or
    // digest, and %5F for an underscore in the file name. In the row with the algorithm in front,
    // 7 characters and 57 digits make 64, so the length passes and the character test refuses it.
    const std::vector<Case> cases = {
        {"as published", [](json&) {}, true},
        {"platform null", [](json& r) { r["platform"] = nullptr; }, true},
        {"platform absent", [](json& r) { r.erase("platform"); }, true},
        {"platform Linux", [](json& r) { r["platform"] = "Linux"; }, false},
        {"notes blank", [](json& r) { r["notes"] = " \n\t "; }, false},
        {"notes over http", [](json& r) { r["notesURL"] = "http://" + kHost + "/n"; }, false},
        {"notes elsewhere", [](json& r) { r["notesURL"] = "https://elsewhere.test/n"; }, false},
        {"notes with a fragment", [](json& r) { r["notesURL"] = "https://" + kHost + "/n#a"; },
         false},
        {"notes with a user", [](json& r) { r["notesURL"] = "https://me@" + kHost + "/n"; }, false},
        {"notes with a password", [](json& r) { r["notesURL"] = "https://me:pw@" + kHost + "/n"; },
         false},
        {"notes on another port", [](json& r) { r["notesURL"] = "https://" + kHost + ":8443/n"; },
         true},
        {"artifact host in capitals",
         [&](json& r) { r["artifacts"]["amd64"] = artifactJson(deb, kDigest, upper(kHost)); },
         true},
        {"artifact elsewhere",
         [&](json& r) { r["artifacts"]["amd64"] = artifactJson(deb, kDigest, "cdn.test"); }, false},
        {"artifact over http",
         [&](json& r) { r["artifacts"]["amd64"]["url"] = "http://" + kHost + "/" + deb; }, false},
        {"artifact scheme in capitals",
         [&](json& r) { r["artifacts"]["amd64"]["url"] = "HTTPS://" + kHost + "/" + deb; }, false},
        {"artifact with a query",
         [&](json& r) { r["artifacts"]["amd64"]["url"] = "https://" + kHost + "/" + deb + "?a=1"; },
         true},
        {"artifact for arm64",
         [](json& r) { r["artifacts"]["amd64"] = artifactJson("quorvel-linux_1.2.0_arm64.deb"); },
         false},
        {"artifact of another version",
         [](json& r) { r["artifacts"]["amd64"] = artifactJson("quorvel-linux_1.2.1_amd64.deb"); },
         false},
        {"artifact name percent-encoded",
         [](json& r) { r["artifacts"]["amd64"] = artifactJson("quorvel-linux_1.2.0%5Famd64.deb"); },
         true},
        {"no amd64 artifact", [](json& r) { r["artifacts"].erase("amd64"); }, false},
        {"digest of 63 digits",
         [&](json& r) { r["artifacts"]["amd64"]["sha256"] = std::string(63, 'a'); }, false},
        {"digest of 65 digits",
         [&](json& r) { r["artifacts"]["amd64"]["sha256"] = std::string(65, 'a'); }, false},
        {"digest with its algorithm",
         [&](json& r) { r["artifacts"]["amd64"]["sha256"] = "sha256:" + std::string(57, 'a'); },
         false},
        {"digest in capitals",
         [&](json& r) { r["artifacts"]["amd64"]["sha256"] = std::string(64, 'F'); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json release = releaseJson("1.2.0");
        c.change(release);
        EXPECT_EQ(offered(feedJson({release})).has_value(), c.offered);
    }
}

TEST(LinuxReleaseFeed, VersionsMustBeWellFormedBeforeTheyAreCompared) {
    std::vector<std::string> asked;
    // Says newer to whatever it is asked, so the list shows which versions got as far as the
    // comparison.
    auto recording = [&](const std::string& candidate, const std::string& installed) {
        asked.push_back(candidate + ">" + installed);
        return true;
    };
    // The colon ends the epoch of a Debian version, so it has to be accepted as well formed.
    json epoch = releaseJson("1:2.0");
    epoch["artifacts"]["amd64"] = artifactJson("quorvel-linux_1:2.0_amd64.deb");
    // The space would make the notes URL unparsable and fail the whole feed, so that URL and the
    // artifacts are replaced. In the file name %20 decodes to the space and would match the
    // expected ending, which leaves the version test as the one that refuses this release.
    json spaced = releaseJson("2.0 beta");
    spaced["notesURL"] = "https://" + kHost + "/notes";
    spaced["artifacts"] = {{"amd64", artifactJson("quorvel-linux_2.0%20beta_amd64.deb")}};
    // The first version fails on its letter v, the second on the space and the third by being
    // empty. The good one comes last, so the walk meets all three before it.
    json feed = feedJson({releaseJson("v2.0"), spaced, releaseJson(""), epoch});
    auto release = decode(feed).newestCompatible("amd64", "1.0", recording);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "1:2.0");
    EXPECT_EQ(asked, std::vector<std::string>{"1:2.0>1.0"});

    // Blank notes are skipped before the comparison runs too.
    asked.clear();
    json blank = releaseJson("3.0");
    blank["notes"] = "  ";
    EXPECT_FALSE(decode(feedJson({blank})).newestCompatible("amd64", "1.0", recording));
    EXPECT_TRUE(asked.empty());
}

TEST(LinuxReleaseFeed, AppImagesHaveTheirOwnKeyAndFileName) {
    json release = releaseJson("1.2.0");
    // The base release has an AppImage for amd64 alone; this adds one for arm64, whose file name
    // must say aarch64.
    release["artifacts"]["appimage-arm64"] = artifactJson("Quorvel-1.2.0-aarch64.AppImage");
    LinuxReleaseFeed feed = decode(feedJson({release}));
    auto amd = feed.newestAppImage("amd64", "1.0", newer);
    ASSERT_TRUE(amd);
    EXPECT_EQ(amd->artifact("appimage-amd64")->url.path,
              "/downloads/Quorvel-1.2.0-x86_64.AppImage");
    EXPECT_TRUE(feed.newestAppImage("arm64", "1.0", newer));
    EXPECT_FALSE(feed.newestAppImage("i386", "1.0", newer));

    // The key is right but the name is that of the arm64 machine, so the ending
    // -1.2.0-x86_64.AppImage is not found.
    release["artifacts"]["appimage-amd64"] = artifactJson("Quorvel-1.2.0-aarch64.AppImage");
    EXPECT_FALSE(decode(feedJson({release})).newestAppImage("amd64", "1.0", newer));
    release["artifacts"].erase("appimage-amd64");
    EXPECT_FALSE(decode(feedJson({release})).newestAppImage("amd64", "1.0", newer));
    EXPECT_TRUE(decode(feedJson({release})).newestCompatible("amd64", "1.0", newer))
        << "the Debian package is still offered";
}

}  // namespace
}  // namespace quorvel
