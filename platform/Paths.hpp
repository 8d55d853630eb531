#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Absolute POSIX path strings throughout. Comparisons are plain,
// case-sensitive string comparisons of paths in the same form.
namespace quorvel::paths {

// The current user's home folder: $HOME when it is absolute, else the
// password database entry of the real user id; "/" as a last resort.
std::string homeFolder();

// "~" and "~/rest" become the home folder; "~name" and "~name/rest" become that
// user's home folder (password database). An unknown user leaves the path as it is.
std::string expandTilde(std::string_view path);

// Tilde expanded, repeated separators and "." components removed, ".." folded
// into its parent ("/.." is "/"; leading ".." of a relative path stay), no
// trailing separator. The empty path stays empty. No file-system access.
std::string standardize(std::string_view path);

// The path with every symbolic link resolved, as realpath(3) gives it, or
// nothing when that fails (the path must exist).
std::optional<std::string> realPath(const std::string& path);

// Symbolic links resolved for the longest prefix of the path that exists, the
// rest appended, then standardized.
std::string resolveExistingPrefix(std::string_view path);

// path lies inside folder: it starts with folder followed by "/"; every
// absolute path other than "/" lies inside "/".
bool isInside(std::string_view path, std::string_view folder);
bool isInsideOrEqual(std::string_view path, std::string_view folder);

// The last component: trailing separators ignored; "/" for the root, "" for "".
std::string lastComponent(std::string_view path);

// The folder part: "/a" for "/a/b", "/" for "/a", "." for a bare name.
std::string parent(std::string_view path);
// The same as a view: into path, or of "." or "/".
std::string_view parentView(std::string_view path);

// A regular file (links followed) that this process may execute.
bool isExecutableFile(const std::string& path);

// Entry names of a folder ("." and ".." left out, hidden ones kept) in the
// order the listing returns them; a link to a folder is listed through the
// link. Nothing when the folder cannot be listed.
std::optional<std::vector<std::string>> listFolder(const std::string& folder);

// base + "/" + name, without doubling the separator after "/".
std::string join(std::string_view base, std::string_view name);

// Components of a path: repeated separators collapse; an absolute path yields
// "/" as its first component.
std::vector<std::string> components(std::string_view path);

}  // namespace quorvel::paths
