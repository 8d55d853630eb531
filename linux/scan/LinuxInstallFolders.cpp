/*
 * Reads version numbers out of folder names, orders them, and lists the real folders under a root.
 * parseVersion walks a label with ICU and yields the number list that compare orders, while
 * listDirectories puts both the root and each visible child through the same lstat check.
 * Questions about home are settled on resolved paths, so a link leading out of it counts as
 * outside. No state is kept between calls.
 */
#include "linux/scan/LinuxInstallFolders.hpp"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>

#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

bool isNumberCharacter(UChar32 c) {
    // U8_NEXT hands back a negative value for malformed bytes, which must not reach the category
    // lookup.
    return c >= 0 && (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

}  // namespace

LinuxInstallFolders::Version LinuxInstallFolders::parseVersion(std::string_view label) {
    Version out;
    const auto* s = reinterpret_cast<const uint8_t*>(label.data());
    auto length = static_cast<int32_t>(label.size());
    int32_t i = 0;
    std::string run;
    bool runValid = true;
    bool inRun = false;
    auto finishRun = [&] {
        // A run counts only as a whole: one foreign numeral or an overflow drops it, and the reset
        // below happens either way so that the next run starts afresh.
        if (inRun && runValid) {
            std::int64_t value = 0;
            auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
            if (ec == std::errc() && end == run.data() + run.size()) {
                out.push_back(value);
            }
        }
        run.clear();
        runValid = true;
        inRun = false;
    };
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (isNumberCharacter(c)) {
            inRun = true;
            if (c >= '0' && c <= '9') {
                run.push_back(static_cast<char>(c));
            } else {
                runValid = false;
            }
        } else {
            finishRun();
        }
    }
    // A label may end inside a run: in "android-34" nothing follows the 4, so 34 would be lost
    // without this call.
    finishRun();
    return out;
}

std::size_t LinuxInstallFolders::firstNumberOffset(std::string_view label) {
    const auto* s = reinterpret_cast<const uint8_t*>(label.data());
    auto length = static_cast<int32_t>(label.size());
    int32_t i = 0;
    while (i < length) {
        // U8_NEXT moves i past the character, so the offset of its first byte has to be remembered
        // beforehand.
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (isNumberCharacter(c)) {
            return static_cast<std::size_t>(start);
        }
    }
    return std::string_view::npos;
}

int LinuxInstallFolders::compare(const Version& a, const Version& b) {
    auto order = std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool LinuxInstallFolders::isRealFolder(const std::string& path) {
    struct stat st {};
    // lstat describes a link itself, so a link to a folder fails S_ISDIR here; stat would let it
    // through.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::vector<std::string>> LinuxInstallFolders::listDirectories(
    const std::string& folder) {
    if (!isRealFolder(folder)) {
        return std::nullopt;
    }
    auto names = paths::listFolder(folder);
    if (!names) {
        return std::nullopt;
    }
    std::sort(names->begin(), names->end());
    std::vector<std::string> out;
    for (const auto& name : *names) {
        if (name.empty() || name[0] == '.') {
            continue;
        }
        std::string child = paths::join(folder, name);
        if (isRealFolder(child)) {
            out.push_back(std::move(child));
        }
    }
    return out;
}

std::optional<std::string> LinuxInstallFolders::readText(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;  // never open a pipe or device, which could block
    }
    auto contents = privatefiles::read(path, 64 * 1024);
    if (!contents || !text::isValidUtf8(*contents)) {
        return std::nullopt;
    }
    return contents;
}

std::string LinuxInstallFolders::canonicalPath(std::string_view path) {
    return paths::resolveExistingPrefix(path);
}

bool LinuxInstallFolders::isInsideHome(std::string_view home, std::string_view path) {
    return paths::isInside(canonicalPath(path), canonicalPath(home));
}

}  // namespace quorvel
