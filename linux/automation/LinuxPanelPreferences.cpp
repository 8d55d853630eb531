/*
 * Stores the tray's choice between Trash and deletion as a small JSON file and reads it back.
 * Reading falls back to the Trash, the choice that can be undone, whenever the file gives no clear
 * answer, whereas errors in saving reach the caller.
 */
#include "linux/automation/LinuxPanelPreferences.hpp"

#include <nlohmann/json.hpp>

#include "linux/automation/LinuxStateFiles.hpp"
#include "platform/Json.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

std::string LinuxPanelPreferences::file(const std::string& home) {
    return paths::join(LinuxStateFiles::configHome(home), "quorvel-linux/panel-cleaning.json");
}

void LinuxPanelPreferences::saveMoveToTrash(bool moveToTrash, const std::string& home) {
    LinuxStateFiles::writeRefusingLinks(file(home),
                                        nlohmann::json{{"moveToTrash", moveToTrash}}.dump());
}

bool LinuxPanelPreferences::moveToTrash(const std::string& home) {
    std::optional<std::string> text = LinuxStateFiles::readRegularFile(file(home));
    if (!text) {
        return true;
    }
    try {
        nlohmann::json document = json::parse(*text);
        // A missing key or a value of another type, such as 0, throws and so ends in the default
        // below.
        return json::Value(document).boolean("moveToTrash");
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace quorvel
