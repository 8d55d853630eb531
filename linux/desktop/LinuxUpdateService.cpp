/*
 * Carries an update from the signed feed to the running program in stages: the check authenticates
 * the feed before decoding it, the download validates release and artifact again before fetching
 * and hashing the file, and install and restart act on the result. The stages share no state
 * except the System value handed to them, whose channel selects the Debian or the AppImage path
 * and whose fields name the tools and folders. Refusals surface as UpdateError, while operating
 * system and transport failures keep their own exception types, so a caller has to expect both.
 */
#include "linux/desktop/LinuxUpdateService.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/BuildSettings.hpp"
#include "linux/automation/LinuxAppImageReplacement.hpp"
#include "linux/automation/LinuxClientIdentity.hpp"
#include "linux/automation/LinuxVersionOrder.hpp"
#include "linux/base/RunningProgram.hpp"
#include "linux/desktop/LinuxUpdateCommand.hpp"
#include "platform/Descriptor.hpp"
#include "platform/Http.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/Uuid.hpp"

namespace quorvel {

namespace {

using Error = LinuxUpdateService::UpdateError;
using ErrorKind = LinuxUpdateService::UpdateError::Kind;
using Release = LinuxReleaseFeed::Release;
using Artifact = LinuxReleaseFeed::Artifact;
using System = LinuxUpdateService::System;

// An inclusive cap: a feed of exactly 128,000 bytes passes and one more byte is refused.
constexpr std::int64_t kMaxFeedBytes = 128'000;
// The length of an Ed25519 signature. It serves as the cap while fetching and again as the exact
// size demanded afterwards.
constexpr std::int64_t kSignatureBytes = 64;
constexpr std::int64_t kPackageLimit = 1'500'000'000;  // sizes must stay below it
constexpr double kFeedTimeout = 15;
// A package may take long on a slow line; it fails once nothing arrives for
// this long.
constexpr double kDownloadIdleTimeout = 120;
// 14,400 seconds, set as the request's timeout beside the idle limit above, so that data which
// keeps trickling in does not hold the task without end.
constexpr double kDownloadTimeout = 4 * 3600;
// Used in three places that have to agree: the staged file's name, the expected Package field and
// the dpkg-query after installation.
constexpr const char* kPackageName = "quorvel-linux";

enum class PackageKind { debian, appImage };

// Every channel except appimage counts as Debian, apt included; check() answers apt before it asks
// for the kind.
PackageKind kindOf(const System& system) {
    return system.channel == LinuxDistributionChannel::appimage ? PackageKind::appImage
                                                                : PackageKind::debian;
}

// What runs as root after the administrator's authorization must be root's
// alone: no link as the script, the script and its folder owned by root and
// writable by nobody else.
bool isTrustedRootScript(const std::string& path) {
    struct stat script {};
    struct stat folder {};
    // lstat describes a link itself instead of its target, so a linked script fails S_ISREG below
    // and a linked folder fails S_ISDIR.
    if (!paths::isExecutableFile(path) || ::lstat(path.c_str(), &script) != 0 ||
        ::lstat(paths::parent(path).c_str(), &folder) != 0) {
        return false;
    }
    // 022 is the write bit of group and others: 0755 & 022 is 0 and passes, while 0775 & 022
    // leaves 020 and is refused.
    return S_ISREG(script.st_mode) && S_ISDIR(folder.st_mode) && script.st_uid == 0 &&
           folder.st_uid == 0 && (script.st_mode & 022) == 0 && (folder.st_mode & 022) == 0;
}

// The callers below rely on a failing command arriving as an exception; several of them use that
// as the command's verdict.
std::string run(const System& system, const std::string& executable,
                const std::vector<std::string>& arguments) {
    return LinuxUpdateCommand::run(executable, arguments, system.temporaryFolder);
}

std::optional<std::string> architecture(const System& system, PackageKind kind) {
    std::string answer;
    try {
        // The feed uses Debian's architecture names. dpkg already answers in them, while the
        // kernel's names are mapped: x86_64 becomes amd64, aarch64 becomes arm64, and riscv64
        // becomes an empty string that is refused below.
        if (kind == PackageKind::debian) {
            answer = text::trim(run(system, system.dpkg, {"--print-architecture"}));
        } else {
            std::string machine = text::trim(run(system, system.uname, {"-m"}));
            answer = machine == "x86_64" ? "amd64" : machine == "aarch64" ? "arm64" : "";
        }
    } catch (const std::exception&) {
        // A tool that is missing or fails means an unknown architecture, which each caller turns
        // into its own result or error.
        return std::nullopt;
    }
    if (answer == "amd64" || answer == "arm64") {
        return answer;
    }
    return std::nullopt;
}

bool isNewer(const System& system, const std::string& candidate, const std::string& installed) {
    // An AppImage may run on a system without dpkg, so the built-in version order takes over
    // there.
    if (!paths::isExecutableFile(system.dpkg)) {
        return LinuxVersionOrder::isNewer(candidate, installed);
    }
    // dpkg gives its answer as exit status, 0 for newer. Any other outcome throws and reads as not
    // newer, so a comparison that cannot be run offers no update.
    try {
        run(system, system.dpkg, {"--compare-versions", candidate, "gt", installed});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The feed's key of this machine's artifact: the architecture for a Debian
// package, "appimage-<architecture>" for an AppImage.
std::optional<std::string> artifactKey(PackageKind kind, const std::string& arch) {
    return kind == PackageKind::debian ? arch : LinuxAppImageReplacement::artifactKey(arch);
}

bool official(const std::string& url) {
    std::optional<Url> parsed = Url::parse(url);
    return parsed && LinuxReleaseFeed::officialURL(*parsed);
}

// Redirects are followed, so the address that finally answers may differ from the one asked for.
// Callers therefore test effectiveUrl with official() and do not rely on the URL they passed in.
http::Request baseRequest(const System& system, std::string url, double timeout) {
    http::Request request = LinuxClientIdentity::request(url);
    request.timeoutSeconds = timeout;
    request.followRedirects = true;
    request.connectTo = system.connectTo;
    request.caFile = system.caFile;
    return request;
}

// The request with the identity query ("platform" and "version") after the
// URL's own.
http::Request identified(const System& system, const std::string& url) {
    std::string target = url;
    std::string fragment;
    // Text after '#' belongs to the fragment and is not sent to the server, so the fragment is cut
    // off before the query is added and put back last.
    if (std::size_t hash = target.find('#'); hash != std::string::npos) {
        fragment = target.substr(hash);
        target.resize(hash);
    }
    // Without a '?' one is added, a query that already has content gets '&', and a bare trailing
    // '?' needs nothing. So "/f?a=1#x" becomes "/f?a=1&platform=linux&version=1.1.1#x".
    std::size_t question = target.find('?');
    if (question == std::string::npos) {
        target += '?';
    } else if (question + 1 < target.size()) {
        target += '&';
    }
    target += "platform=linux&version=" + http::escape(LinuxClientIdentity::version());
    http::Request request = baseRequest(system, target + fragment, kFeedTimeout);
    return request;
}

// A small body, stopped as soon as it passes cap; a status other than 200
// stops it at once (its body is never needed).
struct SmallBody {
    http::ResponseHead head;
    std::string body;
    bool overCap = false;
};

SmallBody fetchSmall(const http::Request& base, std::int64_t cap) {
    http::Request request = base;
    request.maxBodyBytes = -1;  // enforced below, to know why a transfer stopped
    SmallBody result;
    bool stopped = false;
    http::Handlers handlers;
    handlers.onResponse = [&](const http::ResponseHead& head) {
        // Stored here as well because a transfer stopped by a handler ends in an exception, and
        // then perform() returns no head for the caller to inspect.
        result.head = head;
        if (head.status != 200) {
            stopped = true;
            return false;
        }
        return true;
    };
    handlers.onData = [&](std::string_view chunk) {
        // Tested before appending, so the body stays within the cap: with 60 bytes held and a cap
        // of 64, a chunk of 5 is dropped whole.
        if (static_cast<std::int64_t>(result.body.size() + chunk.size()) > cap) {
            result.overCap = true;
            stopped = true;
            return false;
        }
        result.body.append(chunk);
        return true;
    };
    try {
        result.head = http::perform(request, handlers).first;
    } catch (const http::TransportError&) {
        // A stop requested by a handler also arrives as a TransportError. The flag separates it,
        // as an answer to be judged by the caller, from a real network failure, which is passed
        // on.
        if (!stopped) {
            throw;
        }
    }
    return result;
}

// Runs openssl on a private copy of the feed and its signature.
void verify(const System& system, const std::string& feed, const std::string& signature) {
    // Checked ahead of openssl because a missing key would otherwise look like a bad signature;
    // the user is told about the installation instead.
    if (::access(system.publicKey.c_str(), R_OK) != 0) {
        throw Error(ErrorKind::installerUnavailable);
    }
    struct stat st {};
    // Read access alone would also be granted for a folder, so the key has to be a regular file.
    if (::stat(system.publicKey.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw Error(ErrorKind::installerUnavailable);
    }
    const std::string folder =
        system.temporaryFolder + "/quorvel-feed-verify." + Uuid::random().string();
    // mkdir fails on an existing name, so the folder is certain to be new, and 0700 keeps other
    // users out of it.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(), "Could not create " + folder);
    }
    // Created only after mkdir has succeeded, so it removes nothing but the folder made here, on
    // success and on each exception below.
    struct Cleanup {
        std::string path;
        ~Cleanup() { LinuxUpdateCommand::removeFolder(path); }
    } cleanup{folder};

    auto write = [](const std::string& path, const std::string& bytes) {
        // O_EXCL refuses an existing entry, O_NOFOLLOW refuses a link, and O_CLOEXEC keeps the
        // descriptor from programs started meanwhile.
        Descriptor fd(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            throw std::system_error(errno, std::generic_category(), "Could not create " + path);
        }
        if (!Descriptor::writeAll(fd.get(), bytes)) {
            throw std::system_error(errno, std::generic_category(), "Could not write " + path);
        }
    };
    const std::string feedFile = folder + "/feed.json";
    const std::string signatureFile = folder + "/feed.sig";
    write(feedFile, feed);
    write(signatureFile, signature);
    // Ed25519 signs the message itself and not a digest of it, hence -rawin. Any failure, even
    // openssl not starting, counts as a bad signature, so the feed is not decoded without
    // openssl's approval.
    try {
        run(system, system.openssl,
            {"pkeyutl", "-verify", "-rawin", "-pubin", "-inkey", system.publicKey, "-in", feedFile,
             "-sigfile", signatureFile});
    } catch (const std::exception&) {
        throw Error(ErrorKind::invalidSignature);
    }
}

LinuxUpdateService::Result checkFeed(const System& system, const std::string& installedVersion,
                                     PackageKind kind) {
    using Result = LinuxUpdateService::Result;
    // Comes first so that an unsupported machine gets its answer without a network request.
    std::optional<std::string> arch = architecture(system, kind);
    if (!arch) {
        return Result::of(Result::Kind::unsupportedArchitecture);
    }

    const std::string feedURL = LinuxUpdateService::feedURL();
    SmallBody feed = fetchSmall(identified(system, feedURL), kMaxFeedBytes);
    // 404 is the regular answer while nothing is published, so it has to be taken out before the
    // general status test turns it into an error.
    if (feed.head.status == 404) {
        return Result::of(Result::Kind::notPublished);
    }
    if (feed.head.status != 200 || feed.overCap || !official(feed.head.effectiveUrl)) {
        throw Error(ErrorKind::invalidFeed);
    }

    // The suffix goes onto the bare feed URL; identified() then puts the query behind it, giving
    // "linux-beta.json.sig?platform=...".
    SmallBody signature = fetchSmall(identified(system, feedURL + ".sig"), kSignatureBytes);
    // The cap has already stopped anything longer than 64 bytes; the size comparison catches what
    // is shorter, an empty body included.
    if (signature.head.status != 200 || signature.overCap ||
        static_cast<std::int64_t>(signature.body.size()) != kSignatureBytes ||
        !official(signature.head.effectiveUrl)) {
        throw Error(ErrorKind::invalidSignature);
    }
    // Has to stay ahead of decode(): the parser and all decisions below work on the same bytes
    // that were just authenticated.
    verify(system, feed.body, signature.body);

    LinuxReleaseFeed decoded = LinuxReleaseFeed::decode(feed.body);
    if (decoded.format != 1 || decoded.channel != "beta") {
        throw Error(ErrorKind::invalidFeed);
    }
    if (decoded.releases.empty()) {
        return Result::of(Result::Kind::notPublished);
    }
    auto newer = [&](const std::string& candidate, const std::string& installed) {
        return isNewer(system, candidate, installed);
    };
    std::optional<Release> release = kind == PackageKind::debian
                                         ? decoded.newestCompatible(*arch, installedVersion, newer)
                                         : decoded.newestAppImage(*arch, installedVersion, newer);
    std::optional<std::string> key = artifactKey(kind, *arch);
    // No newer release, no key for this machine and no artifact under that key all end in current,
    // so a release that lacks this machine's file is not offered.
    if (release && key) {
        if (std::optional<Artifact> artifact = release->artifact(*key)) {
            return Result::available(*release, *artifact);
        }
    }
    return Result::of(Result::Kind::current);
}

// For 1.2.0 on amd64 this gives "_1.2.0_amd64.deb" or "-1.2.0-x86_64.AppImage". The AppImage
// branch dereferences machine(arch) unchecked, so arch must be a value returned by architecture().
std::string expectedSuffix(PackageKind kind, const std::string& version, const std::string& arch) {
    if (kind == PackageKind::debian) {
        return "_" + version + "_" + arch + ".deb";
    }
    return "-" + version + "-" + *LinuxReleaseFeed::machine(arch) + ".AppImage";
}

// Streams the artifact into file, stopping as soon as the answer or the data
// cannot be the package.
void download(const System& system, const Artifact& artifact, const std::string& file) {
    http::Request request = baseRequest(system, artifact.url.text, kDownloadTimeout);
    request.idleTimeoutSeconds = kDownloadIdleTimeout;
    request.maxBodyBytes = -1;  // enforced below

    Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        throw std::system_error(errno, std::generic_category(), "Could not create " + file);
    }

    bool refused = false;
    int writeError = 0;
    std::int64_t received = 0;
    http::Handlers handlers;
    handlers.onResponse = [&](const http::ResponseHead& head) {
        // An announced size at the limit is refused before any data arrives; answers that announce
        // none are caught by the count in onData.
        if (head.status != 200 || !official(head.effectiveUrl) ||
            head.contentLength >= kPackageLimit) {
            refused = true;
            return false;
        }
        return true;
    };
    handlers.onData = [&](std::string_view chunk) {
        received += static_cast<std::int64_t>(chunk.size());
        if (received >= kPackageLimit) {
            refused = true;
            return false;
        }
        if (!Descriptor::writeAll(fd.get(), chunk)) {
            // Saved at once, since later calls inside the transfer may overwrite errno before the
            // exception reaches the handler below.
            writeError = errno;
            return false;
        }
        return true;
    };
    try {
        http::perform(request, handlers);
    } catch (const http::TransportError&) {
        // The transfer's exception does not say why a handler stopped, so the recorded reasons are
        // looked at first; without one it was a genuine transport failure.
        if (refused) {
            throw Error(ErrorKind::invalidPackage);
        }
        if (writeError != 0) {
            throw std::system_error(writeError, std::generic_category(), "Could not write " + file);
        }
        throw;
    }
    // Delayed write errors, such as those of a full disk, can show up here, before the file gets
    // its final name.
    if (::fsync(fd.get()) != 0) {
        throw std::system_error(errno, std::generic_category(), "Could not write " + file);
    }
}

}  // namespace

// --- Errors and results ---------------------------------------------------------

LinuxUpdateService::Result LinuxUpdateService::Result::available(Release release,
                                                                 Artifact artifact) {
    Result result;
    result.kind = Kind::available;
    result.release = std::move(release);
    result.artifact = std::move(artifact);
    return result;
}

LinuxUpdateService::Result LinuxUpdateService::Result::of(Kind kind) {
    Result result;
    result.kind = kind;
    return result;
}

void LinuxUpdateService::StagedPackage::discard() const {
    LinuxUpdateCommand::removeFolder(directory);
}

// --- Where things are -----------------------------------------------------------

std::string LinuxUpdateService::installFolder(const std::string& executablePath) {
    // "/opt/quorvel-linux/bin/Program" gives "/opt/quorvel-linux". An empty or relative path, or a
    // program in a folder with another name, falls back to the build's folder.
    if (!executablePath.empty() && executablePath.front() == '/') {
        std::string folder = paths::parent(paths::standardize(executablePath));
        if (paths::lastComponent(folder) == "bin") {
            return paths::parent(folder);
        }
    }
    return build::kInstallFolder;
}

LinuxUpdateService::System LinuxUpdateService::System::live() {
    System system;
    system.channel = LinuxDistributionChannel::current();
    if (const char* appImage = std::getenv("APPIMAGE")) {
        system.appImage = appImage;
    }
    // A relative TMPDIR would depend on the current directory and is ignored. stagingFolder does
    // not follow TMPDIR, because the install script expects the download under its default.
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') {
        system.temporaryFolder = tmp;
    }
    system.publicKey =
        paths::join(installFolder(RunningProgram::executablePath()), "linux-update-public.pem");
    system.processID = ::getpid();
    return system;
}

std::string LinuxUpdateService::feedURL() {
    return "https://" + LinuxReleaseFeed::officialHost() + "/updates/linux-beta.json";
}

// --- Check ------------------------------------------------------------------------

LinuxUpdateService::Result LinuxUpdateService::check(const std::string& installedVersion) {
    return check(installedVersion, System::live());
}

LinuxUpdateService::Result LinuxUpdateService::check(const std::string& installedVersion,
                                                     const System& system) {
    if (system.channel == LinuxDistributionChannel::apt) {
        return Result::of(Result::Kind::updatesViaApt);
    }
    return checkFeed(system, installedVersion, kindOf(system));
}

// --- Verified download ------------------------------------------------------------

LinuxUpdateService::StagedPackage LinuxUpdateService::downloadVerified(const Release& release,
                                                                       const Artifact& artifact) {
    return downloadVerified(release, artifact, System::live());
}

LinuxUpdateService::StagedPackage LinuxUpdateService::downloadVerified(const Release& release,
                                                                       const Artifact& artifact,
                                                                       const System& system) {
    const PackageKind kind = kindOf(system);
    // Release and artifact come from the caller, so the rules are applied to them again, before a
    // folder is created or a request sent.
    std::optional<std::string> arch = architecture(system, kind);
    // The version names the staged file: it must be one the feed may offer.
    if (!arch || !LinuxReleaseFeed::wellFormedVersion(release.version) ||
        !LinuxReleaseFeed::officialURL(artifact.url) ||
        !artifact.url.decodedPath().ends_with(expectedSuffix(kind, release.version, *arch)) ||
        !LinuxReleaseFeed::wellFormedDigest(artifact.sha256)) {
        throw Error(ErrorKind::invalidPackage);
    }
    std::optional<std::string> key = artifactKey(kind, *arch);
    std::optional<Artifact> own = key ? release.artifact(*key) : std::nullopt;
    // The artifact must be the one the release lists for this machine's kind and architecture, not
    // merely one with a fitting name.
    if (!own || own->url.text != artifact.url.text) {
        throw Error(ErrorKind::invalidPackage);
    }

    StagedPackage staged;
    staged.directory = system.stagingFolder + "/quorvel-linux-update." + Uuid::random().string();
    if (::mkdir(staged.directory.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "Could not create " + staged.directory);
    }
    // Until keep is set, any exception on the way removes the staging folder with whatever it
    // holds.
    struct Cleanup {
        std::string path;
        bool keep = false;
        ~Cleanup() {
            if (!keep) {
                LinuxUpdateCommand::removeFolder(path);
            }
        }
    } cleanup{staged.directory};

    // The download has a name of its own, so the package name appears only after the transfer has
    // completed.
    const std::string partial = staged.directory + "/.download";
    download(system, artifact, partial);

    staged.file = staged.directory + "/" +
                  (kind == PackageKind::debian ? kPackageName : "Quorvel") +
                  expectedSuffix(kind, release.version, *arch);
    if (::rename(partial.c_str(), staged.file.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "Could not move the download");
    }
    struct stat st {};
    if (::lstat(staged.file.c_str(), &st) != 0) {
        throw std::system_error(errno, std::generic_category(), "Could not read " + staged.file);
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 1 || st.st_size >= kPackageLimit) {
        throw Error(ErrorKind::invalidPackage);
    }

    std::string sums = run(system, system.sha256sum, {staged.file});
    // sha256sum prints the digest, then spaces and the file name, so the first word is taken.
    // Without output the digest is empty and does not match.
    std::size_t start = sums.find_first_not_of(' ');
    std::string digest =
        start == std::string::npos ? "" : sums.substr(start, sums.find(' ', start) - start);
    if (text::asciiLowercase(digest) != text::asciiLowercase(artifact.sha256)) {
        throw Error(ErrorKind::invalidPackage);
    }

    if (kind == PackageKind::debian) {
        // The digest ties the file to the feed's entry; the control fields tie it to this program.
        // A correctly hashed package with another name, version or architecture is still refused.
        auto field = [&](const std::string& name) {
            return text::trim(run(system, system.dpkgDeb, {"--field", staged.file, name}));
        };
        if (field("Package") != kPackageName || field("Version") != release.version ||
            field("Architecture") != *arch) {
            throw Error(ErrorKind::invalidPackage);
        }
    }
    staged.release = release;
    staged.artifact = artifact;
    // Has to remain the last step that can matter: from here on the caller owns the folder and
    // must discard it.
    cleanup.keep = true;
    return staged;
}

// --- Installation and restart -------------------------------------------------------

void LinuxUpdateService::install(const StagedPackage& package) {
    install(package, System::live());
}

void LinuxUpdateService::install(const StagedPackage& package, const System& system) {
    if (system.channel == LinuxDistributionChannel::apt) {
        throw Error(ErrorKind::updatesViaApt);
    }
    if (system.channel == LinuxDistributionChannel::appimage) {
        if (!system.appImage) {
            throw Error(ErrorKind::installerUnavailable);
        }
        LinuxAppImageReplacement::replace(*system.appImage, package.file);
        return;
    }
    // Both are settled before pkexec starts, so the user is not asked for authorization when the
    // installation cannot go ahead.
    if (!paths::isExecutableFile(system.pkexec) || !isTrustedRootScript(system.installScript)) {
        throw Error(ErrorKind::installerUnavailable);
    }
    std::optional<std::string> arch = architecture(system, PackageKind::debian);
    if (!arch) {
        throw Error(ErrorKind::installerUnavailable);
    }
    // The script receives file, digest, version and architecture by position, so this order is a
    // contract with update-install.sh.
    run(system, system.pkexec,
        {system.installScript, package.file, package.artifact.sha256, package.release.version,
         *arch});
    // A successful script is not taken as proof; dpkg's own record must show exactly the release's
    // version.
    std::string installed =
        text::trim(run(system, system.dpkgQuery, {"-W", "-f=${Version}", kPackageName}));
    if (installed != package.release.version) {
        throw Error(ErrorKind::installationFailed);
    }
}

void LinuxUpdateService::restart() {
    restart(System::live());
}

void LinuxUpdateService::restart(const System& system) {
    if (system.channel != LinuxDistributionChannel::appimage) {
        if (!paths::isExecutableFile(system.restartScript)) {
            throw Error(ErrorKind::installerUnavailable);
        }
        LinuxUpdateCommand::start(system.restartScript, {std::to_string(system.processID)});
        return;
    }
    if (!system.appImage) {
        throw Error(ErrorKind::installerUnavailable);
    }
    // Started by path, so once install() has replaced the file there, this launches the new
    // program.
    LinuxUpdateCommand::start(*system.appImage, {});
}

}  // namespace quorvel
