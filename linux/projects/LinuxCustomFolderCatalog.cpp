/*
 * Turns the folders a user picked into scan rules, each with an id built from its path alone.
 * rules() tests the raw entries one at a time and works on with the resolved path, which
 * duplicates are judged by, id() encodes and the rule scans. An entry that fails a test is skipped
 * without a report, so the result can be shorter than the input or empty.
 */
#include "linux/projects/LinuxCustomFolderCatalog.hpp"

#include <sys/stat.h>

#include <set>

#include <fmt/format.h>

#include "platform/Hash.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

constexpr std::size_t kWholeBytes = 24;

}  // namespace

std::string LinuxCustomFolderCatalog::id(const std::string& resolvedPath) {
    std::string out = "custom.";
    std::size_t bytes = std::min(resolvedPath.size(), kWholeBytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        // The cast keeps bytes above 0x7f at two digits; "/srv" becomes "custom.2f737276".
        out += fmt::format("{:02x}", static_cast<unsigned char>(resolvedPath[i]));
    }
    if (resolvedPath.size() > kWholeBytes) {
        out += '-';
        out += hash::hex16(hash::fnv1a64(resolvedPath));
    }
    return out;
}

std::vector<FileScanRule> LinuxCustomFolderCatalog::rules(const std::vector<std::string>& paths,
                                                          const std::string& home) {
    std::string homePath = paths::standardize(paths::realPath(home).value_or(home));
    std::set<std::string> seen;
    std::vector<FileScanRule> out;
    if (homePath == "/") {
        return out;  // nothing lies below "//"
    }
    for (const auto& entry : paths) {
        std::string trimmed = text::trim(entry);
        if (trimmed.empty() || trimmed[0] != '/') {
            continue;
        }
        std::string path = paths::standardize(trimmed);
        struct stat st {};
        // lstat looks at the entry itself, so a link is refused here, while a linked parent folder
        // passes and is resolved below.
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
            continue;
        }
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            continue;
        }
        auto resolved = paths::realPath(path);
        if (!resolved) {
            continue;
        }
        std::string real = paths::standardize(*resolved);
        if (!paths::isInside(real, homePath) || !seen.insert(real).second) {
            continue;
        }
        // The shown name comes from the path as picked, the id and scanned folder from the
        // resolved one.
        out.emplace_back(id(real), kTool, paths::lastComponent(path),
                         "User-selected folder. Review its contents before deleting; it is never "
                         "selected by default.",
                         std::vector<std::string>{real}, false, true);
    }
    return out;
}

}  // namespace quorvel
