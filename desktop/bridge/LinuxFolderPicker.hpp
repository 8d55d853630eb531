#pragma once

#include <functional>
#include <string>

namespace quorvel {

// The folder chooser of the settings and archives windows. The completion
// runs later on the main thread with the chosen folder's path; a cancelled
// chooser never calls it.
struct LinuxFolderPicker {
    static void choose(std::function<void(std::string path)> completion);
};

}  // namespace quorvel
