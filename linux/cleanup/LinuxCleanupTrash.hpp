#pragma once

#include <string>

#include "platform/DirectoryHandle.hpp"

namespace quorvel::LinuxCleanup {

// Moves source into trashDirectory as one freedesktop.org Trash entry and
// returns the entry's name, "Quorvel-<UUID>-<source name>" (the trash
// identifier the history keeps). The folder is checked first
// (LinuxProjectTrash::prepare); the ".trashinfo" file is created
// exclusively before the item is moved with a rename that never replaces
// anything and never copies across file systems. On any failure the item
// stays where it was and no ".trashinfo" is left; errors as
// LinuxProcess::CommandFailure (folder refused) or std::system_error
// (LinuxFileWriteError::fileExists when the description cannot be
// created, errno otherwise).
std::string moveToTrash(const std::string& source, const std::string& trashDirectory);
// The same for the entry name of the open folder parent (source is its
// path, for the description): the item is renamed relative to parent into
// the Trash's "files" folder, and the Trash's own folders are opened as
// LinuxProjectTrash::open does with home as the trusted base, so no link
// swapped in anywhere redirects the move.
std::string moveToTrash(const DirectoryHandle& parent, const std::string& name,
                        const std::string& source, const std::string& trashDirectory,
                        const std::string& home);

// A new entry name for source, "Quorvel-<UUID>-<source name>": chosen before
// the move when the name must be on record first.
std::string trashEntryName(const std::string& source);
// The two moves above into an entry of the given name (trashEntryName).
std::string moveToTrash(const std::string& source, const std::string& trashDirectory,
                        const std::string& entryName);
std::string moveToTrash(const DirectoryHandle& parent, const std::string& name,
                        const std::string& source, const std::string& trashDirectory,
                        const std::string& home, const std::string& entryName);

}  // namespace quorvel::LinuxCleanup
