// The update service against a loopback HTTPS server that answers for our
// update host with a test authority, a feed signed by a key pair made here,
// real openssl, sha256sum and dpkg-deb, and fake dpkg, uname, pkexec and
// dpkg-query, so nothing is ever installed on this machine.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/BuildSettings.hpp"
#include "linux/automation/LinuxClientIdentity.hpp"
#include "linux/desktop/LinuxUpdateService.hpp"
#include "platform/Http.hpp"
#include "platform/Json.hpp"
#include "platform/Uuid.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/LoopbackHttpServer.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HttpConnection;
using testing::HttpReply;
using testing::HttpRequest;
using testing::LoopbackHttpServer;
using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::TempHome;
using testing::TestCertificateAuthority;
using testing::writeExecutable;
using testing::writeFile;
using Service = LinuxUpdateService;
using ErrorKind = LinuxUpdateService::UpdateError::Kind;
using ResultKind = LinuxUpdateService::Result::Kind;

const std::string kHost = build::kServiceHost;
const std::string kFeedPath = "/updates/linux-beta.json";

// A final newline adds no empty entry: "a\nb\n" gives "a" and "b". For a last line without a
// newline, end is npos and substr simply takes the rest.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return out;
}

// Sends until the connection fails, which happens once the client has hung up. A client that did
// not stop by itself would keep receiving, so this shows that the caps work while data arrives.
void endless(HttpConnection& connection) {
    std::string chunk(16384, ' ');
    while (connection.send(chunk)) {
    }
}

HttpReply redirectTo(const std::string& url) {
    return HttpReply{302, {{"Location", url}}, ""};
}

// Runs fn and returns the kind of the UpdateError it throws.
template <class F>
std::optional<ErrorKind> updateErrorOf(F&& fn) {
    try {
        fn();
    } catch (const Service::UpdateError& error) {
        return error.kind();
    }
    // Means that nothing was thrown. Exceptions of other types are not caught here and fail the
    // calling test, so a transport error cannot pass for a refusal.
    return std::nullopt;
}

// The fake dpkg answers the architecture from FAKE_ARCH, leaves version
// comparisons to the real dpkg unless FAKE_COMPARE gives the status, and
// records every call; dpkg-query answers FAKE_INSTALLED.
const char* const kFakeDpkg = R"sh(
{ printf 'dpkg'; for a in "$@"; do printf '|%s' "$a"; done; echo; } >> "$FAKE_LOG"
case $1 in
  --print-architecture) printf '%s\n' "${FAKE_ARCH:-amd64}"; exit "${FAKE_ARCH_STATUS:-0}" ;;
  --compare-versions) [ -n "${FAKE_COMPARE:-}" ] && exit "$FAKE_COMPARE"; exec /usr/bin/dpkg "$@" ;;
  -i) exit "${FAKE_DPKG_STATUS:-0}" ;;
esac
exit 2
)sh";

// The second argument is the output format. One that asks for Status gets dpkg's long form, and
// the plain version query of install() gets the version alone.
const char* const kFakeDpkgQuery = R"sh(
{ printf 'dpkg-query'; for a in "$@"; do printf '|%s' "$a"; done; echo; } >> "$FAKE_LOG"
case $2 in
  *Status*) printf 'install ok installed %s' "$FAKE_INSTALLED" ;;
  *) printf '%s\n' "$FAKE_INSTALLED" ;;
esac
)sh";

// Gives each test a temporary home, scripted tools, a key pair, a server and a System that points
// at all of them. The service keeps nothing between calls, so a test can change system_, the
// environment or the replies and simply call again.
class UpdateService : public ::testing::Test {
protected:
    void SetUp() override {
        tools_ = home_.mkdirs("tools");
        writeExecutable(tools_ + "/dpkg", kFakeDpkg);
        writeExecutable(tools_ + "/dpkg-query", kFakeDpkgQuery);
        // The machine name for the AppImage channel, which asks uname and not dpkg; x86_64 unless
        // a test sets FAKE_MACHINE.
        writeExecutable(tools_ + "/uname", "printf '%s\\n' \"${FAKE_MACHINE:-x86_64}\"");
        home_.env().set("FAKE_LOG", log());
        home_.env().set("FAKE_INSTALLED", "1.2.0");
        home_.env().set("QUORVEL_VERSION", "1.1.1");

        privateKey_ = makeKey("feed");
        publicKey_ = publicKeyOf(privateKey_);

        // Replies are found by path alone, so the identity query makes no difference to the
        // lookup; a path nobody served answers 404. The lock is needed because tests change the
        // map while the server is running.
        server_ = std::make_unique<LoopbackHttpServer>(
            [this](const HttpRequest& request) {
                std::lock_guard lock(mutex_);
                auto found = replies_.find(request.path);
                return found != replies_.end() ? found->second : HttpReply{404, {}, "missing"};
            },
            authority_.issue({kHost, "elsewhere.test"}));

        system_.channel = LinuxDistributionChannel::deb;
        system_.dpkg = tools_ + "/dpkg";
        system_.uname = tools_ + "/uname";
        system_.dpkgQuery = tools_ + "/dpkg-query";
        // Only the paths of pkexec and of the two scripts are set here. Tests that need them write
        // the files, and the others use their absence as a case.
        system_.pkexec = tools_ + "/pkexec";
        system_.publicKey = publicKey_;
        system_.temporaryFolder = home_.mkdirs("tmp");
        system_.stagingFolder = home_.mkdirs("staging");
        system_.installScript = home_.root() + "/install/update-install.sh";
        system_.restartScript = home_.root() + "/install/update-restart.sh";
        // Connections go to the loopback server whatever host the URL names, which is how both
        // host names of the certificate reach it.
        system_.connectTo = server_->address();
        system_.caFile = authority_.caFile();
        system_.processID = ::getpid();
    }

    void TearDown() override {
        // Every command, signature check and failed download cleaned up.
        EXPECT_TRUE(fs::is_empty(system_.temporaryFolder));
    }

    std::string log() const { return home_.root() + "/calls"; }
    std::vector<std::string> calls() const {
        // The log appears with the first recorded call, so a missing file means that no recording
        // tool has run.
        return fs::exists(log()) ? lines(readFile(log())) : std::vector<std::string>{};
    }
    void forgetCalls() const { fs::remove(log()); }

    // A fresh Ed25519 private key file.
    std::string makeKey(const std::string& name) const {
        const std::string file = home_.root() + "/" + name + ".pem";
        ProgramRun run =
            runProgram("/usr/bin/openssl", {"genpkey", "-algorithm", "ed25519", "-out", file});
        EXPECT_TRUE(run.exitedWith(0)) << run.err;
        return file;
    }
    std::string publicKeyOf(const std::string& key) const {
        const std::string file = key + ".pub";
        ProgramRun run =
            runProgram("/usr/bin/openssl", {"pkey", "-in", key, "-pubout", "-out", file});
        EXPECT_TRUE(run.exitedWith(0)) << run.err;
        return file;
    }
    std::string sign(const std::string& bytes, const std::string& key) const {
        // Fresh names keep repeated signings in one test apart. The raw message is signed,
        // matching the -rawin verification in the service, and the result is the bare 64-byte
        // signature.
        const std::string id = Uuid::random().string();
        const std::string in = home_.root() + "/" + id + ".in";
        const std::string out = home_.root() + "/" + id + ".sig";
        writeFile(in, bytes);
        ProgramRun run = runProgram("/usr/bin/openssl", {"pkeyutl", "-sign", "-rawin", "-inkey",
                                                         key, "-in", in, "-out", out});
        EXPECT_TRUE(run.exitedWith(0)) << run.err;
        return readFile(out);
    }

    // Replaces an earlier reply for the same path, which lets a test publish a valid feed first
    // and then spoil one part of it.
    void serve(const std::string& path, HttpReply reply) {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }
    // The feed and its signature by our test key.
    void publish(const std::string& feed) {
        // The signature is made from exactly the bytes that are served. A test that replaces one
        // of the two replies afterwards therefore breaks only their match.
        serve(kFeedPath, HttpReply{200, {{"Content-Type", "application/json"}}, feed});
        serve(kFeedPath + ".sig", HttpReply{200, {}, sign(feed, privateKey_)});
    }

    static std::string artifactURL(const std::string& file) {
        return "https://" + kHost + "/downloads/" + file;
    }
    // Describes one release with a Debian package and an AppImage, both for amd64 and neither for
    // arm64. A check does not compare the digests with any file, so the defaults are enough there;
    // tests that download pass the digest of the bytes they serve.
    static json release(const std::string& version,
                        const std::string& debDigest = std::string(64, 'a'),
                        const std::string& appDigest = std::string(64, 'b')) {
        return {{"version", version},
                {"platform", "linux"},
                {"publishedAt", "2025-05-01"},
                {"notes", "Faster scans."},
                {"notesURL", "https://" + kHost + "/notes"},
                {"artifacts",
                 {{"amd64",
                   {{"url", artifactURL("quorvel-linux_" + version + "_amd64.deb")},
                    {"sha256", debDigest}}},
                  {"appimage-amd64",
                   {{"url", artifactURL("Quorvel-" + version + "-x86_64.AppImage")},
                    {"sha256", appDigest}}}}}};
    }
    static std::string feed(std::vector<json> releases) {
        return json{{"format", 1}, {"channel", "beta"}, {"releases", releases}}.dump();
    }

    // A real Debian package with these control fields; returns its bytes.
    std::string debianPackage(const std::string& name, const std::string& version,
                              const std::string& architecture) const {
        // Built with the real dpkg-deb, so the service reads genuine control fields.
        // --root-owner-group records root as owner of the contents without the test having to run
        // as root.
        const std::string root = home_.root() + "/pkg-" + Uuid::random().string();
        writeFile(root + "/DEBIAN/control",
                  "Package: " + name + "\nVersion: " + version + "\nArchitecture: " + architecture +
                      "\nMaintainer: Quorvel <dev@quorvel.test>\nDescription: test package\n");
        writeFile(root + "/opt/quorvel-linux/marker", "release " + version + "\n");
        const std::string out = root + ".deb";
        ProgramRun run =
            runProgram("/usr/bin/dpkg-deb", {"--root-owner-group", "--build", root, out});
        EXPECT_TRUE(run.exitedWith(0)) << run.err;
        return readFile(out);
    }
    std::string sha256(const std::string& bytes) const {
        const std::string file = home_.root() + "/" + Uuid::random().string();
        writeFile(file, bytes);
        ProgramRun run = runProgram("/usr/bin/sha256sum", {file});
        // sha256sum prints the 64 hexadecimal digits first, followed by the file name.
        return run.out.substr(0, 64);
    }

    Service::Result check(const std::string& installed = "1.1.1") const {
        return Service::check(installed, system_);
    }
    std::optional<ErrorKind> checkError() const {
        return updateErrorOf([&] { check(); });
    }

    // The release 1.2.0 offered by a published feed whose package is served.
    Service::Result offerPackage(const std::string& package) {
        // The feed carries the digest of the very bytes served, and the offer comes from a real
        // check. Download tests thus start from decoded values, as the program would.
        publish(feed({release("1.2.0", sha256(package))}));
        serve("/downloads/quorvel-linux_1.2.0_amd64.deb", HttpReply{200, {}, package});
        Service::Result result = check();
        EXPECT_EQ(result.kind, ResultKind::available);
        return result;
    }

    std::vector<std::string> stagingEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(system_.stagingFolder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TempHome home_;
    // Uses home_ in its initializer, so it has to be declared after it; members are initialized in
    // the order of declaration.
    TestCertificateAuthority authority_{home_.root(), "update"};
    std::string tools_;
    std::string privateKey_;
    std::string publicKey_;
    std::mutex mutex_;
    std::map<std::string, HttpReply> replies_;
    // Declared after the mutex and the replies because members are destroyed in reverse order: the
    // server goes first, while the data its handler uses still exists.
    std::unique_ptr<LoopbackHttpServer> server_;
    Service::System system_;
};

// --- Check ------------------------------------------------------------------------

TEST_F(UpdateService, OffersTheSignedReleaseForThisMachineAndChannel) {
    // The release that is older than the installed 1.1.1 comes first in the feed, so taking the
    // first entry without comparing would be noticed.
    publish(feed({release("1.0.5"), release("1.2.0")}));
    Service::Result result = check();
    ASSERT_EQ(result.kind, ResultKind::available);
    EXPECT_EQ(result.release->version, "1.2.0");
    EXPECT_EQ(result.artifact->url.text, artifactURL("quorvel-linux_1.2.0_amd64.deb"));

    const auto requests = server_->requests();
    // A check costs exactly two requests, the feed and then its signature, and both carry the
    // identity query and the user agent.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, kFeedPath);
    EXPECT_EQ(requests[1].path, kFeedPath + ".sig");
    for (const HttpRequest& request : requests) {
        EXPECT_EQ(request.query, "platform=linux&version=1.1.1");
        EXPECT_EQ(request.header("user-agent"), LinuxClientIdentity::userAgent());
    }
    EXPECT_EQ(check("1.2.0").kind, ResultKind::current);
    // Compared number by number, 2 is below 10, so 1.2.0 is not newer than 1.10. As text "1.2"
    // would sort after "1.1" and be offered by mistake.
    EXPECT_EQ(check("1.10").kind, ResultKind::current) << "dpkg's order, not text order";

    // The same feed now yields the entry under "appimage-amd64", because the channel alone changes
    // the artifact key.
    system_.channel = LinuxDistributionChannel::appimage;
    result = check();
    ASSERT_EQ(result.kind, ResultKind::available);
    EXPECT_EQ(result.artifact->url.text, artifactURL("Quorvel-1.2.0-x86_64.AppImage"));
}

TEST_F(UpdateService, AptAndForeignMachinesAreAnsweredWithoutTheNetwork) {
    publish(feed({release("1.2.0")}));
    system_.channel = LinuxDistributionChannel::apt;
    EXPECT_EQ(check().kind, ResultKind::updatesViaApt);
    EXPECT_TRUE(calls().empty()) << "no process on the APT channel";

    system_.channel = LinuxDistributionChannel::deb;
    home_.env().set("FAKE_ARCH", "i386");
    EXPECT_EQ(check().kind, ResultKind::unsupportedArchitecture);
    home_.env().set("FAKE_ARCH", "amd64");
    // The tool still prints amd64 but exits with 1. A failed command is not believed, whatever it
    // printed.
    home_.env().set("FAKE_ARCH_STATUS", "1");
    EXPECT_EQ(check().kind, ResultKind::unsupportedArchitecture);

    system_.channel = LinuxDistributionChannel::appimage;
    home_.env().set("FAKE_MACHINE", "riscv64");
    EXPECT_EQ(check().kind, ResultKind::unsupportedArchitecture);
    // aarch64 maps to arm64, a supported architecture, so this check does fetch the feed. It then
    // finds no "appimage-arm64" entry and reports current.
    home_.env().set("FAKE_MACHINE", "aarch64");
    EXPECT_EQ(check().kind, ResultKind::current) << "arm64, but the feed has no arm64 AppImage";
    // Two requests are one feed and one signature; the answers before the last one added none.
    EXPECT_EQ(server_->requests().size(), 2u) << "only the last check went to the network";
}

TEST_F(UpdateService, FeedAnswersThatAreNoValidFeed) {
    const std::string good = feed({release("1.2.0")});
    // Trailing spaces keep the JSON valid while bringing the body to exactly 128,000 bytes. This
    // and the case with one more space pin the cap as inclusive.
    std::string padded = good + std::string(128'000 - good.size(), ' ');
    struct Case {
        const char* what;
        std::function<void()> serveIt;
        // When an error is set, the result is not looked at, which is why those cases leave it as
        // {}.
        std::optional<ErrorKind> error;  // else the result below
        ResultKind result;
    };
    const std::vector<Case> cases = {
        {"not published",
         [&] {
             serve(kFeedPath, HttpReply{404, {}, "no"});
         },
         std::nullopt, ResultKind::notPublished},
        {"server error",
         [&] {
             // The body would be a valid feed, so the refusal can only come from the status.
             serve(kFeedPath, HttpReply{500, {}, good});
         },
         ErrorKind::invalidFeed,
         {}},
        {"forbidden",
         [&] {
             serve(kFeedPath, HttpReply{403, {}, good});
         },
         ErrorKind::invalidFeed,
         {}},
        {"exactly at the limit", [&] { publish(padded); }, std::nullopt, ResultKind::available},
        {"one byte over", [&] { publish(padded + " "); }, ErrorKind::invalidFeed, {}},
        {"endless",
         [&] {
             HttpReply reply;
             // Without an announced length the client cannot refuse from the header; it has to
             // count what arrives.
             reply.omitContentLength = true;
             reply.stream = endless;
             serve(kFeedPath, reply);
         },
         ErrorKind::invalidFeed,
         {}},
        {"redirected to another host",
         [&] {
             // The signature stays valid and the redirect target serves the right bytes. All that
             // is wrong is the host that finally answers.
             publish(good);
             serve(kFeedPath, redirectTo("https://elsewhere.test/feed.json"));
             serve("/feed.json", HttpReply{200, {}, good});
         },
         ErrorKind::invalidFeed,
         {}},
        {"redirected on our host",
         [&] {
             publish(good);
             // A redirect within our own host is accepted. The signature is still asked for under
             // the original feed path, not beside the redirect's target, so publish() has already
             // put it in the right place.
             serve(kFeedPath, redirectTo("https://" + kHost + "/mirror/feed.json"));
             serve("/mirror/feed.json", HttpReply{200, {}, good});
         },
         std::nullopt, ResultKind::available},
        {"no releases", [&] { publish(feed({})); }, std::nullopt, ResultKind::notPublished},
        {"nothing newer", [&] { publish(feed({release("1.0")})); }, std::nullopt,
         ResultKind::current},
        {"format 2",
         [&] {
             // Signed correctly, so it passes verification and fails on the format. The list is
             // empty on purpose of order: format and channel are judged before an empty list could
             // be reported as notPublished.
             publish(json{{"format", 2}, {"channel", "beta"}, {"releases", json::array()}}.dump());
         },
         ErrorKind::invalidFeed,
         {}},
        {"channel stable",
         [&] {
             publish(
                 json{{"format", 1}, {"channel", "stable"}, {"releases", json::array()}}.dump());
         },
         ErrorKind::invalidFeed,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Each case starts without replies, so a page left by the previous case cannot help or
            // hinder it.
            std::lock_guard lock(mutex_);
            replies_.clear();
        }
        c.serveIt();
        auto start = std::chrono::steady_clock::now();
        if (c.error) {
            EXPECT_EQ(checkError(), c.error);
        } else {
            EXPECT_EQ(check().kind, c.result);
        }
        // Ten seconds is below the service's feed timeout of 15, so an endless body has to be
        // ended by the cap and not by the clock.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }

    // A signed document that does not decode fails with the decoder's error.
    publish("{\"format\": 1, \"channel\": \"beta\"}");
    // The full name is needed because plain json means nlohmann's type here. The feed is signed
    // but lacks its releases, and the decoder's error comes through without being turned into an
    // UpdateError.
    EXPECT_THROW(check(), quorvel::json::DecodeError);
}

TEST_F(UpdateService, OnlyAFeedSignedByTheInstalledKeyIsTrusted) {
    const std::string good = feed({release("1.2.0")});
    // A genuine key of the same type: its signatures have the right form and length, so only the
    // verification itself can tell them apart.
    const std::string stranger = makeKey("stranger");
    struct Case {
        const char* what;
        std::function<void()> serveIt;
        ErrorKind error;
    };
    const std::vector<Case> cases = {
        {"unsigned",
         [&] {
             // For the signature 404 is an error, unlike for the feed, where it means that nothing
             // is published.
             serve(kFeedPath + ".sig", HttpReply{404, {}, ""});
         },
         ErrorKind::invalidSignature},
        {"signed by another key",
         [&] {
             serve(kFeedPath + ".sig", HttpReply{200, {}, sign(good, stranger)});
         },
         ErrorKind::invalidSignature},
        {"signature of other bytes",
         [&] {
             // The served feed is unchanged and the key is the right one, but the signature covers
             // one more space. A single differing byte is enough for a refusal.
             serve(kFeedPath + ".sig", HttpReply{200, {}, sign(good + " ", privateKey_)});
         },
         ErrorKind::invalidSignature},
        {"63 bytes",
         [&] {
             // Dropping the first byte leaves 63, which stays under the cap and is refused by the
             // exact size test.
             serve(kFeedPath + ".sig", HttpReply{200, {}, sign(good, privateKey_).substr(1)});
         },
         ErrorKind::invalidSignature},
        {"65 bytes",
         [&] {
             // The 65th byte goes over the cap, so the transfer is stopped before openssl is
             // involved.
             serve(kFeedPath + ".sig", HttpReply{200, {}, sign(good, privateKey_) + "x"});
         },
         ErrorKind::invalidSignature},
        {"endless",
         [&] {
             HttpReply reply;
             reply.omitContentLength = true;
             reply.stream = endless;
             serve(kFeedPath + ".sig", reply);
         },
         ErrorKind::invalidSignature},
        {"redirected to another host",
         [&] {
             // The signature behind the redirect is correct, so this fails because of the
             // answering host alone.
             serve("/feed.sig", HttpReply{200, {}, sign(good, privateKey_)});
             serve(kFeedPath + ".sig", redirectTo("https://elsewhere.test/feed.sig"));
         },
         ErrorKind::invalidSignature},
        {"no key installed", [&] { system_.publicKey = home_.path("missing.pem"); },
         ErrorKind::installerUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A valid pair is published first, then the case spoils one thing. Without this, the
        // damage done by the previous case would still be in place.
        publish(good);
        c.serveIt();
        EXPECT_EQ(checkError(), c.error);
        // One case points the key path at a missing file, so it is put back after each round.
        system_.publicKey = publicKey_;
    }
    // The intact pair is accepted once more, which shows that the refusals came from the changes
    // and not from a broken setup.
    publish(good);
    EXPECT_EQ(check().kind, ResultKind::available);
}

TEST_F(UpdateService, DpkgDecidesWhatIsNewerAndTheVersionOrderStandsInWithoutIt) {
    publish(feed({release("1.2.0")}));
    // Exit status 1 means not newer, so 1.2.0 is withheld although it is above the installed
    // 1.1.1.
    home_.env().set("FAKE_COMPARE", "1");
    EXPECT_EQ(check().kind, ResultKind::current) << "dpkg's verdict alone counts";
    // Exit status 0 means newer, so 1.2.0 is offered even to 9.9. The service adds no opinion of
    // its own while dpkg is there.
    home_.env().set("FAKE_COMPARE", "0");
    EXPECT_EQ(check("9.9").kind, ResultKind::available);

    // An AppImage machine without dpkg.
    system_.channel = LinuxDistributionChannel::appimage;
    // Nothing exists at this path, so the comparison falls to LinuxVersionOrder.
    system_.dpkg = home_.path("no-dpkg");
    publish(feed({release("1.2.0~rc1")}));
    // In Debian's order a tilde sorts before the end of the string, so 1.2.0~rc1 comes before
    // 1.2.0 and is no update for it.
    EXPECT_EQ(check("1.2.0").kind, ResultKind::current);
    publish(feed({release("1:0.9")}));
    // The epoch before the colon outweighs the rest: 1:0.9 is above 2.0, whose epoch is 0.
    EXPECT_EQ(check("2.0").kind, ResultKind::available);
}

// --- Verified download --------------------------------------------------------------

TEST_F(UpdateService, DownloadsAndVerifiesIntoAPrivateStagingFolder) {
    const std::string package = debianPackage("quorvel-linux", "1.2.0", "amd64");
    Service::Result offer = offerPackage(package);
    LinuxReleaseFeed::Artifact artifact = *offer.artifact;
    // A digest that differs only in letter case still matches.
    for (char& c : artifact.sha256) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    LinuxReleaseFeed::Release release = *offer.release;
    // The release's own entry is changed along with the separate artifact, so both arguments
    // describe the same download.
    release.artifacts["amd64"] = artifact;
    Service::StagedPackage staged = Service::downloadVerified(release, artifact, system_);

    EXPECT_EQ(fs::path(staged.directory).parent_path(), system_.stagingFolder);
    // rfind with position 0 can match only at the beginning, which makes this a test for the
    // prefix.
    EXPECT_EQ(fs::path(staged.directory).filename().string().rfind("quorvel-linux-update.", 0), 0u);
    EXPECT_EQ(staged.file, staged.directory + "/quorvel-linux_1.2.0_amd64.deb");
    EXPECT_EQ(readFile(staged.file), package);
    struct stat st {};
    ASSERT_EQ(::stat(staged.directory.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);
    // The list must hold the package and nothing else, so the temporary ".download" name has to be
    // gone after the rename.
    EXPECT_EQ(std::vector<std::string>{fs::path(staged.file).filename().string()}, [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(staged.directory)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }());
    // The download is the latest request. It keeps the user agent but is sent to the artifact's
    // URL as the feed gives it.
    const HttpRequest download = server_->requests().back();
    EXPECT_EQ(download.query, "") << "no identity query on the download";
    EXPECT_EQ(download.header("user-agent"), LinuxClientIdentity::userAgent());

    staged.discard();
    EXPECT_TRUE(stagingEntries().empty());
    staged.discard();  // twice is fine
}

TEST_F(UpdateService, ADownloadThatIsNotTheSignedReleaseLeavesNothingBehind) {
    const std::string package = debianPackage("quorvel-linux", "1.2.0", "amd64");
    const std::string path = "/downloads/quorvel-linux_1.2.0_amd64.deb";
    struct Case {
        const char* what;
        std::function<void()> serveIt;
    };
    const std::vector<Case> cases = {
        {"missing",
         [&] {
             serve(path, HttpReply{404, {}, ""});
         }},
        {"redirected to another host",
         [&] {
             serve(path, redirectTo("https://elsewhere.test/p.deb"));
             serve("/p.deb", HttpReply{200, {}, package});
         }},
        {"announcing the limit",
         [&] {
             // Announces exactly 1,500,000,000 bytes but sends one. The refusal comes from the
             // header, and it pins this limit as exclusive, in contrast to the feed's cap.
             HttpReply reply{200, {{"Content-Length", "1500000000"}}, ""};
             reply.stream = [](HttpConnection& connection) { connection.send("x"); };
             serve(path, reply);
         }},
        {"empty",
         [&] {
             // The feed will name the digest of an empty body, so the hash would match; the
             // minimum size of one byte is what refuses it.
             serve(path, HttpReply{200, {}, ""});
         }},
        {"other bytes",
         [&] {
             // The one case whose feed keeps the digest of the unchanged package, so the
             // additional byte has to be found by hashing.
             serve(path, HttpReply{200, {}, package + "x"});
         }},
        {"another package",
         [&] {
             // Digest and file name both fit. Only the Package field read from the file shows that
             // it is a different package.
             serve(path,
                   HttpReply{200, {}, debianPackage("quorvel-linux-tools", "1.2.0", "amd64")});
         }},
        {"another version",
         [&] {
             serve(path, HttpReply{200, {}, debianPackage("quorvel-linux", "1.1.0", "amd64")});
         }},
        {"another architecture",
         [&] {
             serve(path, HttpReply{200, {}, debianPackage("quorvel-linux", "1.2.0", "arm64")});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(mutex_);
            replies_.clear();
        }
        c.serveIt();
        // The digest the feed names is that of the served bytes wherever the
        // case is about something else.
        std::string served;
        {
            std::lock_guard lock(mutex_);
            // Read back from the map, so the digest follows whatever the case serves. For a
            // redirect this is the empty body of the redirect itself, and the refusal comes before
            // any hashing.
            served = replies_[path].body;
        }
        const bool sameDigest = std::string(c.what) != "other bytes";
        json r = release("1.2.0", sha256(sameDigest ? served : package));
        // Comes after the case has set its reply: the map was cleared above, so the feed and
        // signature have to be served again.
        publish(feed({r}));
        Service::Result offer = check();
        ASSERT_EQ(offer.kind, ResultKind::available);
        EXPECT_EQ(updateErrorOf(
                      [&] { Service::downloadVerified(*offer.release, *offer.artifact, system_); }),
                  ErrorKind::invalidPackage);
        // Checked in each round, so a staging folder left behind is blamed on the case that left
        // it.
        EXPECT_TRUE(stagingEntries().empty());
    }
}

TEST_F(UpdateService, OnlyTheReleasesOwnArtifactIsDownloaded) {
    const std::string package = debianPackage("quorvel-linux", "1.2.0", "amd64");
    Service::Result offer = offerPackage(package);
    // Counted after the offer's own check, so that any later request would have to come from a
    // refused download.
    const std::size_t requestsBefore = server_->requests().size();
    auto refused = [&](LinuxReleaseFeed::Release release, LinuxReleaseFeed::Artifact artifact) {
        EXPECT_EQ(updateErrorOf([&] { Service::downloadVerified(release, artifact, system_); }),
                  ErrorKind::invalidPackage);
    };
    LinuxReleaseFeed::Artifact other = *offer.artifact;
    // Host and file name are acceptable, so the suffix test passes. It is the comparison with the
    // release's own URL that refuses this one.
    other.url = *Url::parse(artifactURL("mirror/quorvel-linux_1.2.0_amd64.deb"));
    refused(*offer.release, other);  // not the release's own URL
    LinuxReleaseFeed::Release release = *offer.release;
    // Here release and artifact agree with each other, so the refusal rests on the host.
    release.artifacts["amd64"].url =
        *Url::parse("https://elsewhere.test/quorvel-linux_1.2.0_amd64.deb");
    refused(release, release.artifacts["amd64"]);
    release = *offer.release;
    // The prefix replaces seven digits, so the text is still 64 characters long and fails for its
    // characters, not its length.
    release.artifacts["amd64"].sha256 = "sha256:" + release.artifacts["amd64"].sha256.substr(7);
    refused(release, release.artifacts["amd64"]);
    release = *offer.release;
    // The expected ending becomes "_1.2.1_amd64.deb", which the URL does not have.
    release.version = "1.2.1";
    refused(release, release.artifacts["amd64"]);  // the file name names 1.2.0
    home_.env().set("FAKE_ARCH", "i386");
    refused(*offer.release, *offer.artifact);
    EXPECT_EQ(server_->requests().size(), requestsBefore) << "refused before any download";
    EXPECT_TRUE(stagingEntries().empty());
}

// --- Installation -------------------------------------------------------------------

// A staged package that exists only as a file; enough for the installation paths.
Service::StagedPackage stagedFixture(const TempHome& home) {
    Service::StagedPackage staged;
    staged.directory = home.mkdirs("staging/quorvel-linux-update.TEST");
    staged.file =
        home.write("staging/quorvel-linux-update.TEST/quorvel-linux_1.2.0_amd64.deb", "deb");
    staged.release.version = "1.2.0";
    staged.artifact.sha256 = std::string(64, 'c');
    return staged;
}

TEST_F(UpdateService, InstallsThroughPkexecAndConfirmsWithDpkg) {
    if (!testing::runningAsRoot()) {
        GTEST_SKIP() << "the install script is trusted only when root owns it; run as root";
    }
    const Service::StagedPackage staged = stagedFixture(home_);
    writeExecutable(system_.installScript, "exit 0");
    // Records its arguments and runs nothing. printf %b turns the \n sequences of FAKE_PKEXEC_ERR
    // into line breaks, and the exit status comes from the environment.
    writeExecutable(system_.pkexec,
                    "{ printf 'pkexec'; for a in \"$@\"; do printf '|%s' \"$a\"; done; echo; } >> "
                    "\"$FAKE_LOG\"\nprintf '%b' \"${FAKE_PKEXEC_ERR:-}\" >&2\n"
                    "exit \"${FAKE_PKEXEC_STATUS:-0}\"");
    Service::install(staged, system_);
    // The whole list is compared, so the order is fixed too: architecture first, then pkexec with
    // the script's four arguments, then the query for the installed version.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "dpkg|--print-architecture",
                           "pkexec|" + system_.installScript + "|" + staged.file + "|" +
                               std::string(64, 'c') + "|1.2.0|amd64",
                           "dpkg-query|-W|-f=${Version}|quorvel-linux",
                       }));

    auto installError = [&] { return updateErrorOf([&] { Service::install(staged, system_); }); };
    // pkexec reports success, yet dpkg still knows the old version, so the installation counts as
    // failed.
    home_.env().set("FAKE_INSTALLED", "1.1.1");
    EXPECT_EQ(installError(), ErrorKind::installationFailed);
    home_.env().set("FAKE_INSTALLED", "1.2.0");

    // A declined authorization surfaces pkexec's own first error line.
    home_.env().set("FAKE_PKEXEC_STATUS", "126");
    // The text begins with an empty line, so the message expected below also shows that blank
    // lines are skipped.
    home_.env().set("FAKE_PKEXEC_ERR",
                    "\\nError executing command as another user: Request dismissed\\n");
    try {
        Service::install(staged, system_);
        ADD_FAILURE() << "installed";
    } catch (const Service::UpdateError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::commandFailed);
        EXPECT_EQ(error.errorDescription(),
                  "Error executing command as another user: Request dismissed");
    }
    // The status is still 126, but with nothing on the error stream the message has to be built
    // from the status.
    home_.env().set("FAKE_PKEXEC_ERR", "");
    try {
        Service::install(staged, system_);
        ADD_FAILURE() << "installed";
    } catch (const Service::UpdateError& error) {
        EXPECT_EQ(error.errorDescription(), "Update command exited with status 126.");
    }
}

TEST_F(UpdateService, InstallRefusesBeforeAnyAuthorizationPrompt) {
    const Service::StagedPackage staged = stagedFixture(home_);
    writeExecutable(system_.pkexec, "echo pkexec >> \"$FAKE_LOG\"");
    writeExecutable(system_.installScript, "exit 0");
    auto installError = [&] { return updateErrorOf([&] { Service::install(staged, system_); }); };

    system_.channel = LinuxDistributionChannel::apt;
    // Refused before the architecture is asked for, hence the empty log.
    EXPECT_EQ(installError(), ErrorKind::updatesViaApt);
    EXPECT_TRUE(calls().empty());

    system_.channel = LinuxDistributionChannel::appimage;
    EXPECT_EQ(installError(), ErrorKind::installerUnavailable) << "no APPIMAGE";

    system_.channel = LinuxDistributionChannel::deb;
    // Without root the script belongs to the test's user and is refused for that reason first, so
    // these two cases would prove nothing.
    if (testing::runningAsRoot()) {
        home_.env().set("FAKE_ARCH", "riscv64");
        EXPECT_EQ(installError(), ErrorKind::installerUnavailable) << "unknown architecture";
        home_.env().set("FAKE_ARCH", "amd64");
        ::chmod(system_.installScript.c_str(), 0775);
        // Mode 0775 has the group's write bit, 020, which is enough to lose the trust that 0755
        // has.
        EXPECT_EQ(installError(), ErrorKind::installerUnavailable) << "writable by its group";
        ::chmod(system_.installScript.c_str(), 0755);
    }
    ::chmod(system_.installScript.c_str(), 0644);
    EXPECT_EQ(installError(), ErrorKind::installerUnavailable) << "not executable";
    ::chmod(system_.installScript.c_str(), 0755);
    fs::remove(system_.pkexec);
    EXPECT_EQ(installError(), ErrorKind::installerUnavailable) << "no pkexec";
    // The fake pkexec would have logged its name, so this covers all the refusals above at once.
    for (const std::string& call : calls()) {
        EXPECT_NE(call, "pkexec");
    }
}

// The service and the installed script together: a pkexec that runs the real
// update-install.sh (with fake dpkg and dpkg-query) on a package the service
// downloaded and staged under /tmp, where the script expects it.
TEST_F(UpdateService, CheckDownloadInstallAndRestartWithTheRealInstallScript) {
    if (!testing::runningAsRoot()) {
        GTEST_SKIP() << "the install script is trusted only when root owns it; run as root";
    }
    // copy_file does not create folders, so the script's folder has to exist first.
    testing::makeFolders(home_.path("../install"));
    fs::copy_file(testing::rootScriptTestCopy("update-install.sh"), system_.installScript);
    // Runs the given command directly, standing in for the authorization; the test itself is
    // already root.
    writeExecutable(system_.pkexec, "exec \"$@\"");
    // Wrappers put the real dpkg-deb and sha256sum beside the fakes, in the one folder that the
    // next variable names.
    writeExecutable(tools_ + "/dpkg-deb", "exec /usr/bin/dpkg-deb \"$@\"");
    writeExecutable(tools_ + "/sha256sum", "exec /usr/bin/sha256sum \"$@\"");
    home_.env().set("QUORVEL_TEST_TOOL_DIR", tools_);
    home_.env().unset("PKEXEC_UID");
    system_.stagingFolder = "/tmp";
    const std::string marker = home_.path("restarted");
    // Writes its argument and the targets of its standard input and output. The result is written
    // under another name and then moved, so the waiting loop below cannot read half a file.
    writeExecutable(system_.restartScript,
                    "printf '%s|%s|%s\\n' \"$*\" \"$(readlink /proc/$$/fd/0)\" "
                    "\"$(readlink /proc/$$/fd/1)\" > \"" +
                        marker +
                        ".part\"\n"
                        "mv \"" +
                        marker + ".part\" \"" + marker + "\"");

    const std::string package = debianPackage("quorvel-linux", "1.2.0", "amd64");
    Service::Result offer = offerPackage(package);
    Service::StagedPackage staged =
        Service::downloadVerified(*offer.release, *offer.artifact, system_);
    // This staging folder lies outside the temporary home and would survive the test, so it is
    // removed on failure as well before the exception goes on.
    try {
        Service::install(staged, system_);
    } catch (...) {
        staged.discard();
        throw;
    }
    staged.discard();
    EXPECT_FALSE(fs::exists(staged.directory));
    const auto recorded = calls();
    // Other dpkg calls are logged too, so the installing one is looked up by its prefix.
    auto installed = std::find_if(recorded.begin(), recorded.end(), [](const std::string& call) {
        return call.rfind("dpkg|-i|", 0) == 0;
    });
    ASSERT_NE(installed, recorded.end());
    // The path differs from the staged file's, which shows that the script gives dpkg a file from
    // a folder of its own.
    EXPECT_EQ(installed->rfind("dpkg|-i|/tmp/quorvel-update-install.", 0), 0u) << *installed;

    Service::restart(system_);
    // restart() does not wait for the script, so the marker is polled: 200 rounds of 25
    // milliseconds, five seconds at most.
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The fixture's process id is this process, and both streams must lead to /dev/null.
    EXPECT_EQ(readFile(marker), std::to_string(::getpid()) + "|/dev/null|/dev/null\n");
}

// --- AppImage ------------------------------------------------------------------------

TEST_F(UpdateService, AnAppImageIsReplacedInPlaceAndStartedAgain) {
    system_.channel = LinuxDistributionChannel::appimage;
    const std::string marker = home_.path("relaunched");
    // The new "AppImage" is a shell script that reports how many arguments it got, so its start
    // can be observed.
    const std::string next = "#!/bin/sh\necho \"new $#\" > '" + marker + "'\n";
    // The AppImage's digest is the third argument; the Debian one only fills its place, since this
    // channel does not use it.
    publish(feed({release("1.2.0", std::string(64, 'a'), sha256(next))}));
    serve("/downloads/Quorvel-1.2.0-x86_64.AppImage", HttpReply{200, {}, next});
    const std::string appImage =
        home_.write("Apps/Quorvel.AppImage", "#!/bin/sh\necho old\n", 0755);
    system_.appImage = appImage;

    Service::Result offer = check();
    ASSERT_EQ(offer.kind, ResultKind::available);
    Service::StagedPackage staged =
        Service::downloadVerified(*offer.release, *offer.artifact, system_);
    EXPECT_EQ(fs::path(staged.file).filename(), "Quorvel-1.2.0-x86_64.AppImage");
    Service::install(staged, system_);
    staged.discard();
    // The staging folder is already gone here, so the file at the old path holds the new content
    // independently of it.
    EXPECT_EQ(readFile(appImage), next);
    struct stat st {};
    ASSERT_EQ(::stat(appImage.c_str(), &st), 0);
    // The staged file was created with 0600, so the execute permission has to come from the
    // replacement step.
    EXPECT_EQ(st.st_mode & 0777, 0755);
    EXPECT_FALSE(fs::exists(appImage + ".quorvel-new"));
    const auto recorded = calls();
    // On this channel install() returns right after the replacement, and dpkg knows nothing about
    // the file.
    EXPECT_TRUE(std::none_of(recorded.begin(), recorded.end(), [](const std::string& call) {
        return call.rfind("dpkg-query", 0) == 0;
    })) << "no version query for an AppImage";

    Service::restart(system_);
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // "new" shows that the replaced file was started and not the old one; 0 shows that it got no
    // arguments.
    EXPECT_EQ(readFile(marker), "new 0\n");

    // Without a path there is nothing to launch, and restart() reports that instead of looking for
    // another program.
    system_.appImage.reset();
    EXPECT_EQ(updateErrorOf([&] { Service::restart(system_); }), ErrorKind::installerUnavailable);
}

TEST_F(UpdateService, RestartNeedsAnExecutableRestartScript) {
    // The fixture sets the path but writes no file, so this first call covers a missing script;
    // the second covers one that lacks the execute permission.
    EXPECT_EQ(updateErrorOf([&] { Service::restart(system_); }), ErrorKind::installerUnavailable);
    home_.write("install/update-restart.sh", "#!/bin/sh\n", 0644);
    EXPECT_EQ(updateErrorOf([&] { Service::restart(system_); }), ErrorKind::installerUnavailable);
}

TEST(UpdateServicePlaces, KeyBesideTheProgramsFolderAndTheFeedOnOurHost) {
    EXPECT_EQ(Service::installFolder("/opt/quorvel-linux/bin/QuorvelLinuxDesktop"),
              "/opt/quorvel-linux");
    // Inside a mounted AppImage the program sits in usr/bin, so the key is looked for in the
    // mount's own usr folder.
    EXPECT_EQ(Service::installFolder("/tmp/.mount_Quorvel/usr/bin/QuorvelLinuxDesktop"),
              "/tmp/.mount_Quorvel/usr");
    // The parent folder is not called "bin", so its location says nothing about the installation
    // and the build's folder is used.
    EXPECT_EQ(Service::installFolder("/home/me/QuorvelLinuxDesktop"), build::kInstallFolder);
    EXPECT_EQ(Service::installFolder(""), build::kInstallFolder);
    EXPECT_EQ(Service::feedURL(), "https://" + LinuxReleaseFeed::officialHost() + kFeedPath);
    EXPECT_EQ(Service::UpdateError(ErrorKind::invalidFeed).errorDescription(),
              "The Linux update feed is unavailable or invalid. Try again later.");
    EXPECT_EQ(Service::UpdateError(ErrorKind::installerUnavailable).errorDescription(),
              "Updates require the installed Ubuntu package and system authorization tools.");
}

}  // namespace
}  // namespace quorvel
