#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "core/BuildSettings.hpp"
#include "linux/automation/LinuxDistributionChannel.hpp"
#include "linux/automation/LinuxReleaseFeed.hpp"
#include "linux/desktop/LinuxUpdateError.hpp"

namespace quorvel {

// Self-update of the desktop program from the signed release feed: the check
// for a newer release, the verified download into a private staging folder,
// the installation (through pkexec and update-install.sh, or by replacing the
// AppImage in place) and the restart. Every operation blocks its calling task
// and keeps nothing in memory between calls; nothing is cached.
struct LinuxUpdateService {
    using UpdateError = LinuxUpdateError;

    // The outcome of a check.
    struct Result {
        enum class Kind {
            available,
            current,
            notPublished,
            unsupportedArchitecture,
            updatesViaApt
        };
        Kind kind = Kind::current;
        // Only for available: the release and this machine's artifact of it.
        std::optional<LinuxReleaseFeed::Release> release;
        std::optional<LinuxReleaseFeed::Artifact> artifact;

        static Result available(LinuxReleaseFeed::Release release,
                                LinuxReleaseFeed::Artifact artifact);
        static Result of(Kind kind);
    };

    // A verified download waiting to be installed: the file is the only entry
    // of its staging folder.
    struct StagedPackage {
        std::string file;
        std::string directory;
        LinuxReleaseFeed::Release release;
        LinuxReleaseFeed::Artifact artifact;

        // Removes the staging folder with everything in it; errors are ignored.
        void discard() const;
    };

    // Where the service finds what it uses. live() is this machine; tests
    // point every tool, folder and the connection at fixtures of their own.
    struct System {
        LinuxDistributionChannel channel = LinuxDistributionChannel::deb;
        std::optional<std::string> appImage;  // $APPIMAGE

        std::string dpkg = "/usr/bin/dpkg";
        std::string uname = "/usr/bin/uname";
        std::string openssl = "/usr/bin/openssl";
        std::string sha256sum = "/usr/bin/sha256sum";
        std::string dpkgDeb = "/usr/bin/dpkg-deb";
        std::string pkexec = "/usr/bin/pkexec";
        std::string dpkgQuery = "/usr/bin/dpkg-query";
        // Root's side of the installation and the restart, in the install
        // folder that the PolicyKit action pins.
        std::string installScript = std::string(build::kInstallFolder) + "/update-install.sh";
        std::string restartScript = std::string(build::kInstallFolder) + "/update-restart.sh";
        // The key that authenticates the feed, in the install folder of the
        // running program (see installFolder).
        std::string publicKey = std::string(build::kInstallFolder) + "/linux-update-public.pem";

        std::string temporaryFolder = "/tmp";  // command and signature work folders
        std::string stagingFolder = "/tmp";    // staged downloads; update-install.sh expects it

        std::optional<std::string> connectTo{};  // "host:port" instead of the URL's
        std::optional<std::string> caFile{};     // authorities instead of the system's

        pid_t processID = 0;  // handed to the restart script

        // The channel of the running program, $APPIMAGE, $TMPDIR when absolute,
        // the key in the running program's install folder and this process id.
        static System live();
    };

    // The folder above the "bin" folder holding executablePath; the build's
    // install folder when the program does not sit in a "bin" folder.
    static std::string installFolder(const std::string& executablePath);

    // "https://<our update host>/updates/linux-beta.json".
    static std::string feedURL();

    // On the APT channel updatesViaApt at once, without any process or
    // network access; otherwise the feed is fetched (at most 128,000 bytes),
    // its signature (exactly 64 bytes) fetched and verified with openssl
    // against the public key, the feed decoded and the first acceptable
    // release for this machine and channel offered. Throws UpdateError
    // (invalidFeed, invalidSignature, installerUnavailable without a key),
    // the transport's http::TransportError and the feed's json::DecodeError.
    static Result check(const std::string& installedVersion);
    static Result check(const std::string& installedVersion, const System& system);

    // Downloads artifact of release (at most 1,500,000,000 bytes, enforced
    // while it arrives) into "quorvel-linux-update.<UUID>" (0700) of the
    // staging folder and checks its size, SHA-256 and, for a Debian package,
    // its Package, Version and Architecture fields. Throws UpdateError
    // (invalidPackage, commandFailed), http::TransportError and
    // std::system_error; a failure leaves no staging folder behind.
    static StagedPackage downloadVerified(const LinuxReleaseFeed::Release& release,
                                          const LinuxReleaseFeed::Artifact& artifact);
    static StagedPackage downloadVerified(const LinuxReleaseFeed::Release& release,
                                          const LinuxReleaseFeed::Artifact& artifact,
                                          const System& system);

    // Installs a staged package: on the APT channel throws updatesViaApt; on
    // the AppImage channel replaces $APPIMAGE by the staged file; otherwise
    // runs update-install.sh through pkexec (waiting as long as the
    // authorization takes) and confirms with dpkg-query that the release
    // version is installed. Throws UpdateError (installerUnavailable,
    // commandFailed, installationFailed) and the replacement's errors. The
    // caller discards the package afterwards, whatever the outcome.
    static void install(const StagedPackage& package);
    static void install(const StagedPackage& package, const System& system);

    // Starts update-restart.sh with this process id (or the AppImage itself)
    // with its standard streams on /dev/null and returns at once; the caller
    // then exits with status 0. Throws installerUnavailable when there is
    // nothing to start, std::system_error when starting fails.
    static void restart();
    static void restart(const System& system);
};

}  // namespace quorvel
