/*
 * Measures the download speed, unless that is turned off or the connection is metered, and keeps
 * the result in a state file for later reading. A refresh runs its checks first, then the
 * measurement, then the write, and a failure at one step skips those after it. Reading is
 * separate: sample decodes the stored text again and returns it only if the speed is usable.
 */
#include "linux/automation/LinuxNetworkEstimate.hpp"

#include "core/NetworkSpeedProbe.hpp"
#include "linux/automation/LinuxStateFiles.hpp"
#include "linux/base/LinuxProcess.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

std::string LinuxNetworkEstimate::file(const std::string& home) {
    return paths::join(home, ".local/state/quorvel-linux/network-speed.json");
}

// With -g, nmcli prints bare values without field names, so each line can be tested by its
// beginning. One metered device is enough, even if it isn't the one in use.
bool LinuxNetworkEstimate::isMetered() {
    std::optional<std::string> nmcli = LinuxProcess::executable("nmcli");
    if (!nmcli) {
        return false;
    }
    std::string output;
    try {
        output = LinuxProcess::run(*nmcli, {"-g", "GENERAL.METERED", "device", "show"}, 3);
    } catch (const std::exception&) {
        return false;
    }
    std::size_t start = 0;
    // For "no\n\nyes (guessed)\n" the lines start at 0, 3 and 4, and the third one matches. A last
    // line without a line end runs to the end of the output, after which start lies past it and
    // the loop stops.
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        // "yes" and "yes (guessed)" both count.
        if (std::string_view(output).substr(start, end - start).starts_with("yes")) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

void LinuxNetworkEstimate::refresh(const std::string& home, bool enabled) {
    refresh(home, enabled, [] { return NetworkSpeedProbe::measure(); });
}

void LinuxNetworkEstimate::refresh(const std::string& home, bool enabled, const Measure& measure) {
    // The setting is tested first, so nmcli isn't started when measuring is turned off.
    if (!enabled || isMetered()) {
        return;
    }
    std::optional<DownloadSpeedSample> measured;
    try {
        measured = measure();
    } catch (const std::exception&) {
        return;
    }
    try {
        // The sample is present here, because a failed measurement has already returned.
        LinuxStateFiles::writeRefusingLinks(file(home), measured->encode());
    } catch (const std::exception&) {
        // The old estimate stays.
    }
}

std::optional<DownloadSpeedSample> LinuxNetworkEstimate::sample(const std::string& home) {
    std::optional<std::string> text = LinuxStateFiles::readRegularFile(file(home));
    if (!text) {
        return std::nullopt;
    }
    try {
        DownloadSpeedSample stored = DownloadSpeedSample::decode(*text);
        // Text can decode well and still hold a speed out of range, which ends in nothing just
        // like a decoding error.
        if (stored.isUsable()) {
            return stored;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace quorvel
