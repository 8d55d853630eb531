#pragma once

#include <string>

namespace quorvel {

// panel-cleaning.json: whether Quick Clean started from the tray moves files to
// the Trash (true) or deletes them. The desktop program writes it; the scanner
// reports it in its panel snapshot.
struct LinuxPanelPreferences {
    // <configuration home>/quorvel-linux/panel-cleaning.json (see
    // LinuxStateFiles::configHome).
    static std::string file(const std::string& home);

    // Writes {"moveToTrash": value} atomically (folder 0700 when created, file
    // 0600). A symbolic link in place of the folder or the file is refused with
    // EACCES and left alone. Throws std::system_error.
    static void saveMoveToTrash(bool moveToTrash, const std::string& home);

    // The stored choice; true when the file is missing, a symbolic link,
    // unreadable or lacks a Boolean "moveToTrash".
    static bool moveToTrash(const std::string& home);
};

}  // namespace quorvel
