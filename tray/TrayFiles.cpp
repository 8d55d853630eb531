#include "TrayFiles.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::tray {

bool isExecutableFile(const char* path) {
    struct stat st {};
    return path != nullptr && *path != '\0' && stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
           access(path, X_OK) == 0;
}

std::string absolutePath(const char* path) {
    char* abs = g_canonicalize_filename(path, nullptr);
    std::string out = abs;
    g_free(abs);
    return out;
}

std::string joinPath(const std::string& dir, const char* name) {
    char* joined = g_build_filename(dir.c_str(), name, nullptr);
    std::string out = joined;
    g_free(joined);
    return out;
}

}  // namespace quorvel::tray
