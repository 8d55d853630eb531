#include "core/DiskUsageCalculator.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/ByteCount.hpp"
#include "core/CleanCancellation.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel {

namespace {

enum class Visit { count, skip, stop };

// Pre-order walk of everything below root in listing order, never following
// symbolic links below it. before(path) decides per entry before any file
// system call; counted entries get one lstat, handed to count (nullptr when
// lstat failed). Folders that cannot be listed are skipped silently. Open
// descriptors stay constant however deep the tree is.
template <class Before, class Count>
void walk(const std::string& root, Before&& before, Count&& count) {
    struct Frame {
        std::string folder;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    if (auto names = paths::listFolder(root)) {
        stack.push_back({root, std::move(*names)});
    }
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.names.size()) {
            stack.pop_back();
            continue;
        }
        std::string path = paths::join(frame.folder, frame.names[frame.next++]);
        Visit visit = before(path);
        if (visit == Visit::stop) {
            return;
        }
        if (visit == Visit::skip) {
            continue;
        }
        struct stat st {};
        bool ok = ::lstat(path.c_str(), &st) == 0;
        count(ok ? &st : nullptr);
        if (ok && S_ISDIR(st.st_mode)) {
            if (auto names = paths::listFolder(path)) {
                stack.push_back({std::move(path), std::move(*names)});
            }
        }
    }
}

std::int64_t blocksOf(const struct stat* st) {
    if (st == nullptr || !S_ISREG(st->st_mode) || st->st_blocks <= 0) {
        return 0;
    }
    return blockBytes(static_cast<std::int64_t>(st->st_blocks));
}

}  // namespace

std::string DiskUsageCalculator::canonical(const std::string& url) {
    return paths::resolveExistingPrefix(url);
}

std::vector<std::string> DiskUsageCalculator::normalizedRoots(
    const std::vector<std::string>& urls) {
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
            root,
            [&](const std::string& path) {
                if (rt::isCancelled() || CleanCancellation::shouldStop()) {
                    return Visit::stop;
                }
                return isExcluded(path, excluded) ? Visit::skip : Visit::count;
            },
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
        url,
        [](const std::string&) {
            return CleanCancellation::shouldStop() ? Visit::stop : Visit::count;
        },
        [&](const struct stat* entry) { total = addBytes(total, blocksOf(entry)); });
    return total;
}

}  // namespace quorvel
