// Small file helpers of the tray.
#pragma once

#include <string>

namespace quorvel::tray {

// A regular file (after following links) that this process may execute.
bool isExecutableFile(const char* path);
// `path` made absolute against the current folder; not otherwise changed.
std::string absolutePath(const char* path);
std::string joinPath(const std::string& dir, const char* name);

}  // namespace quorvel::tray
