/*
 * Tells whether a path names a program that can be started, and builds paths with GLib, whose
 * allocated results are held by GChars and handed on as std::string.
 */
#include "TrayFiles.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/glib/GOwned.hpp"

namespace quorvel::tray {

bool isExecutableFile(const char* path) {
    struct stat st {};
    // Null and empty paths are refused before stat. Folders can pass X_OK too, so the file type is
    // checked as well.
    return path != nullptr && *path != '\0' && stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
           access(path, X_OK) == 0;
}

std::string absolutePath(const char* path) {
    return glib::GChars(g_canonicalize_filename(path, nullptr)).str();
}

std::string joinPath(const std::string& dir, const char* name) {
    return glib::GChars(g_build_filename(dir.c_str(), name, nullptr)).str();
}

}  // namespace quorvel::tray
