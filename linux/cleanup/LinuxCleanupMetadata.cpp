/*
 * Fingerprints files and folders from lstat data and tells whether an item holds something a
 * clean-up must leave alone. One lstat becomes a text identity; for a folder, a walk gathers one
 * line per descendant, and the sorted lines are hashed into a number appended to the folder's own
 * identity. surveyItem takes verdict, size and fingerprint from a single walk, where
 * containsUnsafeContent and itemIdentity each take their own. A folder being fingerprinted is
 * lstat'ed before and after its walk, and a difference leaves it without a fingerprint. The hash
 * key and the set of protected names are process-wide and built on first use.
 */
#include "linux/cleanup/LinuxCleanupMetadata.hpp"

#include <dirent.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/ByteCount.hpp"
#include "core/CleanCancellation.hpp"
#include "core/CredentialProtection.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"
#include "platform/DirectoryHandle.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

namespace {

// The access time is left out, so reading a file keeps its identity. ctime is in because a program
// can set mtime back to an old value, while the kernel moves ctime on each such change.
std::string identityOf(const struct stat& st) {
    return fmt::format(
        "{}:{}:{}:{}:{}:{}:{}:{}", static_cast<std::uint64_t>(st.st_dev),
        static_cast<std::uint64_t>(st.st_ino), static_cast<unsigned>(st.st_mode),
        static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_ctim.tv_sec),
        static_cast<std::int64_t>(st.st_ctim.tv_nsec), static_cast<std::int64_t>(st.st_mtim.tv_sec),
        static_cast<std::int64_t>(st.st_mtim.tv_nsec));
}

// SipHash-2-4, fed incrementally; the key is drawn once per process.
class KeyedHasher {
public:
    KeyedHasher() {
        const auto& k = key();
        v0_ = 0x736f6d6570736575ULL ^ k[0];
        v1_ = 0x646f72616e646f6dULL ^ k[1];
        v2_ = 0x6c7967656e657261ULL ^ k[0];
        v3_ = 0x7465646279746573ULL ^ k[1];
    }

    void update(std::string_view bytes) {
        for (unsigned char c : bytes) {
            // Bytes fill the word from its low end, and the position carries over between calls.
            // With 10 bytes already taken, the next one has 10 % 8 = 2 and is shifted by 16 bits,
            // next to the two bytes waiting in pending_.
            pending_ |= static_cast<std::uint64_t>(c) << (8 * (length_ % 8));
            ++length_;
            if (length_ % 8 == 0) {
                compress(pending_);
                pending_ = 0;
            }
        }
    }

    std::uint64_t finish() {
        // The last block carries the 0 to 7 bytes still waiting, with the total length modulo 256
        // in its top byte. That byte is free because update() compresses a word as soon as its
        // eighth byte arrives. The state is changed on the way, so a hasher gives its result once
        // and takes no more input.
        compress(pending_ | (static_cast<std::uint64_t>(length_ & 0xff) << 56));
        v2_ ^= 0xff;
        for (int i = 0; i < 4; ++i) {
            round();
        }
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

private:
    static const std::array<std::uint64_t, 2>& key() {
        // A function-local static is initialised once even when several threads arrive together,
        // so all hashers start from the same key and their results can be compared.
        static const std::array<std::uint64_t, 2> k = [] {
            std::array<std::uint64_t, 2> out{};
            auto* bytes = reinterpret_cast<unsigned char*>(out.data());
            std::size_t filled = 0;
            // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so
            // the loop goes on from the bytes already filled until both words are complete.
            while (filled < sizeof(out)) {
                ssize_t n = ::getrandom(bytes + filled, sizeof(out) - filled, 0);
                if (n > 0) {
                    filled += static_cast<std::size_t>(n);
                } else if (errno != EINTR) {
                    // No entropy source: fingerprints still compare within
                    // this process, which is all they are used for.
                    break;
                }
            }
            return out;
        }();
        return k;
    }

    // b has to lie between 1 and 63, since shifting a 64-bit value by 64 is undefined. round()
    // passes 13, 16, 17, 21 and 32.
    static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

    void round() {
        v0_ += v1_;
        v1_ = rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = rotl(v0_, 32);
        v2_ += v3_;
        v3_ = rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = rotl(v2_, 32);
    }

    void compress(std::uint64_t m) {
        // The word enters v3_ before the two rounds and v0_ after them. The order is part of the
        // algorithm, and changing it gives a different hash.
        v3_ ^= m;
        round();
        round();
        v0_ ^= m;
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    // Holds the up to seven bytes that do not yet fill a word. length_ counts all bytes fed so
    // far, and its remainder by 8 says where in pending_ the next one goes.
    std::uint64_t pending_ = 0;
    std::uint64_t length_ = 0;
};

using Step = DirectoryHandle::Step;

// Adds "path:identity" for every descendant of folder to lines. False when
// anything below cannot be listed or lstat'ed.
bool collectDescendants(const DirectoryHandle& top, const std::string& topPath,
                        std::vector<std::string>& lines) {
    // One failed lstat stops the walk, which then returns false, so the caller never hashes a
    // partial list. The type comes from the same lstat as the line, and a link therefore adds its
    // own line without being entered.
    return top.walk(topPath, [&](const DirectoryHandle& folder, const DirectoryHandle::Entry& entry,
                                 const std::string& path) {
        struct stat st {};
        if (!folder.statChild(entry.name, st)) {
            return Step::stop;
        }
        lines.push_back(path + ":" + identityOf(st));
        return S_ISDIR(st.st_mode) ? Step::descend : Step::next;
    });
}

// A folder's fingerprint from its own identity and its descendants' lines.
std::string folderIdentity(const std::string& identity, std::vector<std::string>& lines) {
    // A directory may list its entries in a different order each time, so the lines are sorted to
    // give an unchanged tree the same hash. The caller's vector is reordered in place.
    std::sort(lines.begin(), lines.end());
    KeyedHasher hasher;
    for (const auto& line : lines) {
        // Length first, so that no two different line lists feed the same bytes.
        std::uint64_t length = line.size();
        // Without the lengths, the lines "ab", "c" and the lines "a", "bc" would both feed "abc".
        // The length goes in as raw bytes in the machine's own order, which is enough for values
        // compared within one process.
        hasher.update(std::string_view(reinterpret_cast<const char*>(&length), sizeof(length)));
        hasher.update(line);
    }
    return identity + ":" + std::to_string(static_cast<std::int64_t>(hasher.finish()));
}

// True at the first protected name or link below folder, or when part of the
// tree cannot be walked.
bool holdsUnsafeEntry(const DirectoryHandle& top) {
    // walk returns false both when the callback stops it and when a folder cannot be read, so one
    // negation covers a found entry and an incomplete walk.
    return !top.walk({}, [](const DirectoryHandle& folder, const DirectoryHandle::Entry& entry,
                            const std::string&) {
        // Names are tested before types, so a protected name counts whether it belongs to a file
        // or a folder, and no lstat is spent on it.
        if (LinuxCleanup::isProtectedName(entry.name) ||
            LinuxProjectTrash::isVolumeTrashName(entry.name)) {
            return Step::stop;
        }
        unsigned char type = entry.type;
        // Some file systems do not report a type in the listing; only then is an lstat needed.
        // Whatever is neither link nor folder, such as a pipe, is treated as DT_REG, because the
        // code below tells only links and folders from the rest.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (!folder.statChild(entry.name, st)) {
                return Step::stop;
            }
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_LNK) {
            return Step::stop;
        }
        return type == DT_DIR ? Step::descend : Step::next;
    });
}

}  // namespace

std::optional<LinuxCleanup::FileMetadata> LinuxCleanup::fileMetadata(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return fileMetadata(st);
}

LinuxCleanup::FileMetadata LinuxCleanup::fileMetadata(const struct stat& st) {
    FileMetadata metadata;
    metadata.identity = identityOf(st);
    metadata.isSymbolicLink = S_ISLNK(st.st_mode);
    metadata.isDirectory = S_ISDIR(st.st_mode);
    metadata.isRegularFile = S_ISREG(st.st_mode);
    metadata.fileID = {static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino)};
    return metadata;
}

std::optional<std::string> LinuxCleanup::itemIdentity(const std::string& path) {
    auto before = fileMetadata(path);
    if (!before) {
        return std::nullopt;
    }
    // For anything but a folder the lstat identity is the whole fingerprint, and no hash is added.
    if (!before->isDirectory) {
        return before->identity;
    }
    int error = 0;
    auto folder = DirectoryHandle::open(path, error);
    if (!folder) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    if (!collectDescendants(*folder, path, lines)) {
        return std::nullopt;
    }
    // Adding or removing an entry directly in the folder while it was being listed moves its mtime
    // and ctime. The second lstat then differs from the first, and the lines gathered may not
    // describe any one state of the folder.
    auto after = fileMetadata(path);
    if (!after || after->identity != before->identity) {
        return std::nullopt;
    }
    return folderIdentity(before->identity, lines);
}

bool LinuxCleanup::containsUnsafeContent(const std::string& path) {
    const std::string name = paths::lastComponent(path);
    if (isProtectedName(name) || LinuxProjectTrash::isVolumeTrashName(name)) {
        return true;
    }
    struct stat st {};
    // The link test has to come before stat, which would follow the link and describe its target
    // instead.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        return true;
    }
    // A path that does not exist fails here as well, and counts as unsafe rather than as empty.
    if (::stat(path.c_str(), &st) != 0) {
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        return false;
    }
    int error = 0;
    auto folder = DirectoryHandle::open(path, error);
    return !folder || holdsUnsafeEntry(*folder);
}

namespace {

// The survey of a folder whose lstat gave before.
LinuxCleanup::ItemSurvey surveyFolder(const std::string& path, const std::string& before,
                                      LinuxCleanupReads* reads) {
    using LinuxCleanup::isProtectedName;
    using LinuxCleanup::ItemSurvey;
    ItemSurvey survey;
    int error = 0;
    auto folder = DirectoryHandle::open(path, error);
    if (!folder) {
        survey.unsafe = true;
        return survey;
    }
    // Each entry is listed and lstat'ed once for all three answers. Where the
    // listing and the lstat disagree (the tree changed meanwhile) the walk
    // descends if either says folder, as one of the separate walks would.
    std::vector<std::string> lines;
    // A descendant without an lstat costs the survey its fingerprint but not its verdict or size,
    // so the walk goes on and only this flag remembers it.
    bool everyEntryRead = true;
    bool walked = folder->walk(path, [&](const DirectoryHandle& parent,
                                         const DirectoryHandle::Entry& entry,
                                         const std::string& child) {
        if (CleanCancellation::shouldStop()) {
            survey.stopped = true;
            return Step::stop;
        }
        if (entry.type == DT_LNK || isProtectedName(entry.name) ||
            LinuxProjectTrash::isVolumeTrashName(entry.name)) {
            return Step::stop;
        }
        struct stat st {};
        if (!parent.statChild(entry.name, st)) {
            everyEntryRead = false;
            return entry.type == DT_DIR ? Step::descend : Step::next;
        }
        lines.push_back(child + ":" + identityOf(st));
        const bool folder = entry.type == DT_DIR || S_ISDIR(st.st_mode);
        // The collector gets the lstat already taken here, which spares it a second one for the
        // same folder.
        if (reads != nullptr && folder) {
            reads->look(child, &st);
        }
        // The size walk leaves out what lies at PATH_MAX or deeper.
        if (child.size() < PATH_MAX) {
            // Bytes are added per directory entry, so a file with two hard links below the folder
            // is counted twice. The folder's own blocks are not part of the sum.
            survey.sizeBytes = addBytes(survey.sizeBytes, DiskUsageCalculator::allocatedSize(st));
        }
        return folder ? Step::descend : Step::next;
    });
    // Has to be tested before walked: a cancelled walk also returns false and would otherwise be
    // reported as unsafe. The fresh result drops the size summed so far.
    if (survey.stopped) {
        return ItemSurvey{.stopped = true};
    }
    if (!walked) {
        return ItemSurvey{.unsafe = true};
    }
    struct stat after {};
    // before was taken ahead of the walk, so equality means the folder itself stayed the same
    // throughout. When a condition fails, identity stays empty while sizeBytes is kept.
    if (everyEntryRead && ::lstat(path.c_str(), &after) == 0 && identityOf(after) == before) {
        survey.identity = folderIdentity(before, lines);
    }
    return survey;
}

bool unsafeName(const std::string& path) {
    const std::string name = paths::lastComponent(path);
    return LinuxCleanup::isProtectedName(name) || LinuxProjectTrash::isVolumeTrashName(name) ||
           path.empty();
}

}  // namespace

LinuxCleanup::ItemSurvey LinuxCleanup::surveyItem(const std::string& path) {
    struct stat top {};
    // The tests run left to right, so top is read only after an lstat that succeeded.
    if (unsafeName(path) || ::lstat(path.c_str(), &top) != 0 || S_ISLNK(top.st_mode)) {
        return ItemSurvey{.unsafe = true};
    }
    const std::string before = identityOf(top);
    if (!S_ISDIR(top.st_mode)) {
        // A single file needs no walk, so cancellation is not asked about here and the answer is
        // complete even after a stop.
        return ItemSurvey{.sizeBytes = DiskUsageCalculator::allocatedSize(top), .identity = before};
    }
    return surveyFolder(path, before, nullptr);
}

LinuxCleanup::ItemSurvey LinuxCleanup::surveyItem(const std::string& path, const FileMetadata& top,
                                                  LinuxCleanupReads* reads) {
    // A file's bytes need its blocks, which the metadata does not keep.
    if (!top.isDirectory || top.isSymbolicLink) {
        return surveyItem(path);
    }
    if (unsafeName(path)) {
        return ItemSurvey{.unsafe = true};
    }
    // The caller's earlier identity serves as the first snapshot. A folder that changed between
    // that lstat and the end of the walk therefore gets no fingerprint.
    return surveyFolder(path, top.identity, reads);
}

const std::set<std::string, std::less<>>& LinuxCleanup::protectedNames() {
    // Never destroyed: a clean-up thread may still read it while the process exits.
    static const auto& names = *new std::set<std::string, std::less<>>([] {
        std::set<std::string, std::less<>> out = {
            ".git",
            "auth.json",
            "config.toml",
            "credentials.json",
            "settings.json",
            "Cookies",
            "Cookies-journal",
            "Local State",
            "Local Storage",
            "Session Storage",
            "IndexedDB",
            "WebStorage",
            "Preferences",
            "TransportSecurity",
            "sessions",
            "archived_sessions",
            "memories",
            "sqlite",
            "keyrings",
            "id_ed25519",
            "id_rsa",
            "secrets.yaml",
            "GCM Store",
            "Sync Data",
        };
        // The credential files, from the guard's own list.
        const auto& credentials = CredentialProtection::extraBasenames();
        // Names present in both lists are stored once, so the size of the set can be less than the
        // sum of the two.
        out.insert(credentials.begin(), credentials.end());
        return out;
    }());
    return names;
}

bool LinuxCleanup::isProtectedName(std::string_view name) {
    // The transparent comparator std::less<> lets find take the string_view directly, without
    // building a string for each entry of a walk. The comparison is exact and case-sensitive.
    return protectedNames().find(name) != protectedNames().end();
}

}  // namespace quorvel
