/*
 * Pins down which paths the guard shields, mostly through tables of a path and its expected
 * answer. Paths under /home/alice are judged as text and need not exist, while TempHome supplies
 * actual files and links where resolution or existence decides. Location cases are put to the
 * overload that resolves the credential folders itself and to the one given folders resolved
 * beforehand, and both must agree. Later tests add the overload that also takes the path's own
 * resolution, then the token and file name rules.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CredentialProtection.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

// True rows cover a credential folder, something inside one and an ancestor of one, which is why
// /home and / count. Matching goes by whole components: .ssh-backup shares only leading characters
// with .ssh. Dot segments are removed first, so .ssh/../.cache is judged as .cache.
TEST(CredentialProtection, CredentialLocationsForAGivenHome) {
    const std::string home = "/home/alice";
    struct Case {
        const char* path;
        bool credential;
    } cases[] = {
        {"/home/alice/.ssh", true},
        {"/home/alice/.ssh/id_ed25519", true},
        {"/home/alice/.config/gcloud/credentials.db", true},
        {"/home/alice/.local/share/keyrings", true},
        {"/home/alice/.aws/", true},
        {"/home/alice//.gnupg/./x", true},
        {"/home/alice", true},
        {"/home", true},
        {"/", true},
        {"/home/alice/.config", true},
        {"/home/alice/.local", true},
        {"/home/alice/.local/share", true},
        {"/home/alice/Library", true},
        {"/home/alice/Library/Keychains/login.keychain", true},
        {"/home/alice/.kube/config", true},
        {"/home/alice/.azure", true},
        {"/home/alice/.cache", false},
        {"/home/alice/.config/Code", false},
        {"/home/alice/.sshx", false},
        {"/home/alice/.ssh-backup", false},
        {"/home/alice/.ssh/../.cache", false},
        {"/home/bob", false},
        {"", false},
    };
    const CredentialProtection::Folders folders = CredentialProtection::resolveFolders(home);
    for (const auto& c : cases) {
        EXPECT_EQ(CredentialProtection::isCredentialLocation(c.path, home), c.credential) << c.path;
        EXPECT_EQ(CredentialProtection::isCredentialLocation(c.path, home, folders), c.credential)
            << c.path;
    }
    // The trailing slash must not leave a double slash in the results. The comparison covers order
    // as well as content, so a folder added to prefixes() or moved there has to change here too.
    EXPECT_EQ(CredentialProtection::prefixes("/home/alice/"),
              (std::vector<std::string>{
                  "/home/alice/.ssh", "/home/alice/.gnupg", "/home/alice/.aws",
                  "/home/alice/.azure", "/home/alice/.kube", "/home/alice/.config/gcloud",
                  "/home/alice/Library/Keychains", "/home/alice/.local/share/keyrings"}));
}

TEST(CredentialProtection, InfersTheHomeFromThePathWhenNoneIsGiven) {
    TempHome home;  // the current user's home is somewhere else
    EXPECT_TRUE(CredentialProtection::isCredentialLocation("/home/bob/.aws/config"));
    EXPECT_TRUE(CredentialProtection::isCredentialLocation("/Users/carol/.ssh"));
    // A user name starting with a dot infers no home, so this path is held against the current
    // user's folders and matches none.
    EXPECT_FALSE(CredentialProtection::isCredentialLocation("/home/.hidden/.aws"));
    EXPECT_FALSE(CredentialProtection::isCredentialLocation("/home/bob/projects"));
    // Outside /home and /Users no home can be inferred, so such a path is shielded only if the
    // fixture's folder is the current user's home.
    EXPECT_TRUE(CredentialProtection::isCredentialLocation(home.path(".ssh/key")));
    // Folders resolved for one home leave another home's path to its own.
    const auto alice = CredentialProtection::resolveFolders("/home/alice");
    // The folders passed in are alice's but the path infers /home/bob. Testing against alice's
    // alone would answer false and leave bob's credentials unshielded.
    EXPECT_TRUE(CredentialProtection::isCredentialLocation("/home/bob/.aws/config", {}, alice));
    EXPECT_TRUE(CredentialProtection::isCredentialLocation("/home/alice/.aws", {}, alice));
    EXPECT_FALSE(CredentialProtection::isCredentialLocation("/home/bob/projects", {}, alice));
    EXPECT_TRUE(CredentialProtection::isCredentialLocation(home.path(".ssh/key"), {}, alice));

    // Rows without a home are the bare parent, a rejected user name or another root. The last row
    // yields nothing on either reading: standardized it is /etc/x, and as written the user name
    // would start with a dot.
    struct Case {
        const char* path;
        std::optional<std::string> home;
    } cases[] = {
        {"/home/alice/x", "/home/alice"}, {"/Users/bob", "/Users/bob"},
        {"/home", std::nullopt},          {"/home/Shared/x", std::nullopt},
        {"/home/.x/y", std::nullopt},     {"/srv/alice/x", std::nullopt},
        {"/home/../etc/x", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CredentialProtection::inferredHome(c.path), c.home) << c.path;
    }
}

// A link can stand on either side: keys leads into .ssh, while .gnupg leads out to elsewhere/gpg.
// The second makes the target a credential folder and elsewhere its ancestor, but leaves the
// sibling elsewhere/other free.
TEST(CredentialProtection, SymbolicLinksAreJudgedOnBothSides) {
    TempHome fixture;
    const std::string h = fixture.home();
    fixture.write(".ssh/id_rsa", "key");
    fixture.symlink(h + "/.ssh", "keys");
    // .gnupg itself is a link to a folder elsewhere.
    fixture.mkdirs("elsewhere/gpg");
    // Must exist before resolveFolders runs below, because that call records link targets as they
    // are at that moment.
    fixture.symlink(h + "/elsewhere/gpg", ".gnupg");
    fixture.mkdirs("elsewhere/other");
    fixture.mkdirs(".cache");

    // Asked per path, and against the folders resolved once.
    const CredentialProtection::Folders folders = CredentialProtection::resolveFolders(h);
    struct Case {
        std::string path;
        bool credential;
    };
    for (const auto& c : std::vector<Case>{{h + "/keys", true},
                                           {h + "/keys/id_rsa", true},
                                           {h + "/.gnupg", true},
                                           {h + "/elsewhere/gpg", true},
                                           {h + "/elsewhere/gpg/pubring.kbx", true},
                                           {h + "/elsewhere", true},
                                           {h + "/elsewhere/other", false},
                                           {h + "/.cache", false}}) {
        EXPECT_EQ(CredentialProtection::isCredentialLocation(c.path, h), c.credential) << c.path;
        EXPECT_EQ(CredentialProtection::isCredentialLocation(c.path, h, folders), c.credential)
            << c.path;
        // With the resolution a caller already made: the link's target, and
        // the path itself where it resolves to nothing else.
        EXPECT_EQ(CredentialProtection::isCredentialLocation(
                      c.path, CredentialProtection::canonical(c.path), h, folders),
                  c.credential)
            << c.path;
    }
    // The resolution given is what is judged beside the written path.
    EXPECT_TRUE(
        CredentialProtection::isCredentialLocation(h + "/.cache", h + "/.ssh/id_rsa", h, folders));
    // Only the resolution differs from the check above, so the changed answer comes from that
    // argument and not from a fresh realpath.
    EXPECT_FALSE(
        CredentialProtection::isCredentialLocation(h + "/.cache", h + "/.cache", h, folders));

    // Comparing with h directly requires that the fixture's home has no links in its own path,
    // since realpath would replace them.
    EXPECT_EQ(CredentialProtection::canonical(h + "/keys/../keys"), h + "/.ssh");
    // realpath fails on a missing path, so the standardized text comes back instead.
    EXPECT_EQ(CredentialProtection::canonical(h + "/missing//a/./b"), h + "/missing/a/b");
}

TEST(CredentialProtection, HuggingFaceTokenAndCredentialFileNames) {
    TempHome fixture;
    const std::string h = fixture.home();
    struct Case {
        std::string path;
        bool token;
    } tokens[] = {
        {h + "/.cache/huggingface/token", true},
        {h + "/.cache/huggingface/hub/token", true},
        {h + "/token", false},
        {h + "/.cache/huggingface", false},
        {h + "/.cache/HuggingFace/token", false},
    };
    for (const auto& c : tokens) {
        EXPECT_EQ(CredentialProtection::isHuggingFaceToken(c.path), c.token) << c.path;
    }

    fixture.mkdirs(".cache/huggingface");
    // Asked before the token is written: the folder's name alone does not shield it. The write
    // below flips the answer, so the order of these steps matters.
    EXPECT_FALSE(CredentialProtection::shieldsHuggingFaceToken(h + "/.cache/huggingface"));
    fixture.write(".cache/huggingface/token", "hf_x");
    EXPECT_TRUE(CredentialProtection::shieldsHuggingFaceToken(h + "/.cache/huggingface"));
    EXPECT_TRUE(CredentialProtection::shieldsHuggingFaceToken(h + "/.cache/huggingface/token"));
    EXPECT_FALSE(CredentialProtection::shieldsHuggingFaceToken(h + "/.cache"));
    // Here token is a folder, which does not count as a token file.
    fixture.mkdirs("other/huggingface/token");
    EXPECT_FALSE(CredentialProtection::shieldsHuggingFaceToken(h + "/other/huggingface"));

    // models/token has no huggingface component and is protected by its file name alone, as is the
    // JSON file, whose gcloud folder is not the one under .config. Token with a capital fails the
    // exact match.
    struct Protected {
        const char* path;
        bool result;
    } cases[] = {
        {"/home/alice/.netrc", true},
        {"/home/alice/models/token", true},
        {"/home/alice/.cache/huggingface/token", true},
        {"/home/alice/models/model.gguf", false},
        {"/home/alice/models/gcloud/application_default_credentials.json", true},
        {"/home/alice/models/Token", false},
        {"/home/alice/.ssh", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CredentialProtection::isProtectedPath(c.path), c.result) << c.path;
    }
    // Ignoring basenames drops only the file name rule; the .aws path below stays protected by its
    // location.
    EXPECT_FALSE(
        CredentialProtection::isProtectedPath("/home/alice/models/token", std::nullopt, true));
    EXPECT_TRUE(CredentialProtection::isProtectedPath("/home/alice/.aws/x", std::nullopt, true));
}

}  // namespace
}  // namespace quorvel
