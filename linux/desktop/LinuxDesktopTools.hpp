#pragma once

#include <string>
#include <vector>

#include "core/BuildSettings.hpp"

namespace quorvel {

// The desktop helpers the desktop services run, always by absolute path, and
// the installed scanner wrapper the units start. Tests replace them with
// recording fakes through ScopedOverride.
struct LinuxDesktopTools {
    std::string systemctl = "/usr/bin/systemctl";
    std::vector<std::string> notifiers = {"/usr/bin/notify-send", "/bin/notify-send"};
    std::vector<std::string> linkOpeners = {"/usr/bin/xdg-open", "/bin/xdg-open"};
    // <install folder>/scan.sh.
    std::string scanScript = std::string(build::kInstallFolder) + "/scan.sh";

    // The tools in force: the innermost override, else the installed ones.
    static LinuxDesktopTools current();

    // The first executable candidate, or "" when none is.
    static std::string firstExecutable(const std::vector<std::string>& candidates);

    class ScopedOverride {
    public:
        explicit ScopedOverride(LinuxDesktopTools tools);
        ~ScopedOverride();
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;

    private:
        std::vector<LinuxDesktopTools>* stack_;
    };
};

}  // namespace quorvel
