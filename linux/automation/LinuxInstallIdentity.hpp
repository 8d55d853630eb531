#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/Environment.hpp"

namespace quorvel {

// A random identifier made once per user and installation, kept in
// <configuration home>/quorvel/install-id (0600 in 0700) and mirrored under
// the settings key linuxInstallID. The usage reports and the message inbox
// send it; the desktop program's accessor is in
// linux/desktop/LinuxInstallIdentityAccessor.hpp.
namespace LinuxInstallIdentity {

// The identifier: the file's when valid (left as it is); else the valid
// legacy value, written to the file; else a new upper-case UUID, written.
// A failed write is not reported: the identifier is returned anyway.
std::string current(const Environment& environment,
                    const std::optional<std::string>& legacyDefaults,
                    const std::string& fallbackHome);

// HOME when it is absolute and not inside the AppImage mount folder; else
// fallbackHome.
std::string homeDirectory(const Environment& environment, const std::optional<std::string>& appDir,
                          const std::string& fallbackHome);
// xdgConfigHome/quorvel/install-id when it is absolute and not inside the
// AppImage mount folder; else home/.config/quorvel/install-id.
std::string installIDFile(const std::string& home, const std::optional<std::string>& xdgConfigHome,
                          const std::optional<std::string>& appDir);
// path equals appDir (one trailing "/" of it ignored) or lies below it;
// false when appDir is absent or not absolute.
bool isInsideAppImage(const std::string& path, const std::optional<std::string>& appDir);
// The text, trimmed of white space and line ends, is a UUID (either case).
bool isValid(const std::string& text);
// Which identifier to use, and whether it must be written to the file.
std::pair<std::string, bool> adopt(const std::optional<std::string>& fileContents,
                                   const std::optional<std::string>& legacyDefaults,
                                   const std::string& newID);
// Folder (0700, parents too) and file (0600, atomically); false on any
// failure. Never throws.
bool write(const std::string& id, const std::string& path);
}  // namespace LinuxInstallIdentity

}  // namespace quorvel
