/*
 * Turns a kind of update refusal into the exception whose message the user reads: the kind selects
 * a fixed sentence, which is handed to the base class. Command failures take a second route,
 * through a factory that keeps the caller's own text.
 */
#include "linux/desktop/LinuxUpdateError.hpp"

namespace quorvel {

namespace {
std::string describe(LinuxUpdateError::Kind kind) {
    switch (kind) {
        case LinuxUpdateError::Kind::invalidFeed:
            return "The Linux update feed is unavailable or invalid. Try again later.";
        case LinuxUpdateError::Kind::invalidSignature:
            return "The update feed could not be authenticated. Nothing was installed.";
        case LinuxUpdateError::Kind::invalidPackage:
            return "The download did not match the signed release. Nothing was installed.";
        case LinuxUpdateError::Kind::installerUnavailable:
            return "Updates require the installed Ubuntu package and system authorization tools.";
        case LinuxUpdateError::Kind::installationFailed:
            return "The package was not installed. The current version remains available.";
        case LinuxUpdateError::Kind::updatesViaApt:
            return "Updates via apt.";
        // A command failure built from its kind alone carries no message of its own, so it leaves
        // the switch for the general sentence below.
        case LinuxUpdateError::Kind::commandFailed:
            break;
    }
    return "Update command failed.";
}
}  // namespace

LinuxUpdateError::LinuxUpdateError(Kind kind) : UserError(describe(kind)), kind_(kind) {}

LinuxUpdateError LinuxUpdateError::commandFailed(const std::string& message) {
    return LinuxUpdateError(Kind::commandFailed, message);
}

}  // namespace quorvel
