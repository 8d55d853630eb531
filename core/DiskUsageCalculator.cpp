#include "core/DiskUsageCalculator.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/ByteCount.hpp"
#include "core/CleanCancellation.hpp"
#include "platform/Descriptor.hpp"
#include "platform/DirectoryWalk.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel {

namespace {

// Folder descriptors one walk keeps open down its branch.
constexpr int kHeldFolders = 16;

// Counts the regular files below the folder root (followed if it is a link;
// links below it never are) into total, by descriptor, with one fstatat per
// entry that the listing does not already type as something other than a
// file. stop() is asked before each entry and ends the walk; excluded entries
// are skipped with everything below them. Folders that cannot be read count
// nothing below them. False when stop() ended the walk.
template <class Stop, class Count>
bool walk(const std::string& root, const std::vector<std::string>& excluded, Stop&& stop,
          Count&& count) {
    Descriptor top(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.valid()) {
        return true;
    }
    std::string entryPath;
    DirectoryWalk walker(kHeldFolders);
    return walker.run(
        std::move(top), root,
        [&](const ListedEntry& entry, int folder) {
            if (stop()) {
                return DirectoryWalk::Step::stop;
            }
            if (!excluded.empty()) {
                entryPath = paths::join(walker.path(), entry.name);
                if (DiskUsageCalculator::isExcluded(entryPath, excluded)) {
                    return DirectoryWalk::Step::next;
                }
            }
            switch (entry.type) {
                case DT_DIR:
                    count(nullptr);
                    return DirectoryWalk::Step::descend;
                case DT_REG: {
                    struct stat st {};
                    const struct stat* seen = entry.st;
                    if (seen == nullptr) {
                        seen = ::fstatat(folder, entry.name, &st, AT_SYMLINK_NOFOLLOW) == 0
                                   ? &st
                                   : nullptr;
                    }
                    count(seen);
                    // A file swapped for a folder since the listing is walked too.
                    return seen != nullptr && S_ISDIR(seen->st_mode) ? DirectoryWalk::Step::descend
                                                                     : DirectoryWalk::Step::next;
                }
                default:  // links, devices, FIFOs and sockets count 0
                    count(nullptr);
                    return DirectoryWalk::Step::next;
            }
        },
        [](DirectoryWalk&) {});
}

std::int64_t blocksOf(const struct stat* st) {
    return st == nullptr ? 0 : DiskUsageCalculator::allocatedSize(*st);
}

}  // namespace

std::string DiskUsageCalculator::canonical(const std::string& url) {
    return paths::resolveExistingPrefix(url);
}

std::vector<std::string> DiskUsageCalculator::normalizedRoots(
    const std::vector<std::string>& urls) {
    // One location covers nothing else: no resolution needed (a project
    // row has one, and there are thousands of them).
    if (urls.size() < 2) {
        return urls;
    }
    struct Entry {
        const std::string* url;
        std::string canonical;
        std::size_t length;
    };
    std::vector<Entry> entries;
    entries.reserve(urls.size());
    for (const auto& url : urls) {
        std::string form = canonical(url);
        std::size_t length = text::graphemeCount(form);
        entries.push_back({&url, std::move(form), length});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.length != b.length) {
            return a.length < b.length;
        }
        return a.canonical < b.canonical;
    });
    std::vector<std::string> kept;
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        bool covered = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
            return paths::isInsideOrEqual(entry.canonical, k);
        });
        if (!covered) {
            result.push_back(*entry.url);
            kept.push_back(entry.canonical);
        }
    }
    return result;
}

bool DiskUsageCalculator::isExcluded(const std::string& path,
                                     const std::vector<std::string>& excluded) {
    return std::any_of(excluded.begin(), excluded.end(),
                       [&](const std::string& e) { return paths::isInsideOrEqual(path, e); });
}

std::int64_t DiskUsageCalculator::allocatedSize(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return 0;
    }
    return blocksOf(&st);
}

std::int64_t DiskUsageCalculator::allocatedSize(const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_blocks <= 0) {
        return 0;
    }
    return blockBytes(static_cast<std::int64_t>(st.st_blocks));
}

std::int64_t DiskUsageCalculator::size(const std::vector<std::string>& urls,
                                       const std::vector<std::string>& excluded,
                                       const Progress& progress) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kReportInterval = std::chrono::milliseconds(200);
    auto lastReport = Clock::now();
    std::int64_t total = 0;
    auto progressStep = [&] {
        if (progress && Clock::now() - lastReport >= kReportInterval) {
            progress(total);
            lastReport = Clock::now();
        }
    };

    for (const auto& root : normalizedRoots(urls)) {
        if (rt::isCancelled()) {
            break;
        }
        if (isExcluded(root, excluded)) {
            continue;
        }
        struct stat st {};
        if (::stat(root.c_str(), &st) != 0) {
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            total = addBytes(total, allocatedSize(root));
            progressStep();
            continue;
        }
        walk(
            root, excluded, [] { return rt::isCancelled() || CleanCancellation::shouldStop(); },
            [&](const struct stat* entry) {
                total = addBytes(total, blocksOf(entry));
                progressStep();
            });
    }
    if (progress) {
        progress(total);
    }
    return total;
}

std::int64_t DiskUsageCalculator::size(const std::string& url) {
    struct stat st {};
    if (::stat(url.c_str(), &st) != 0) {
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        return allocatedSize(url);
    }
    std::int64_t total = 0;
    walk(
        url, {}, [] { return CleanCancellation::shouldStop(); },
        [&](const struct stat* entry) { total = addBytes(total, blocksOf(entry)); });
    return total;
}

}  // namespace quorvel
