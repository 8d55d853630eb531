// Loaded into a program under test (LD_PRELOAD) to take a clean-up's staging
// name away in the instant right after the program renamed a folder to it:
// the first such folder goes to QUORVEL_TEST_STAGING_ASIDE and its staging
// name to a symbolic link to QUORVEL_TEST_STAGING_CANARY, as a racer with
// write access to the folder's parent would do. With
// QUORVEL_TEST_STAGING_WHEN=removal the instant is another: right before the
// program removes the emptied folder from its staging name. Without both
// variables it only passes the calls on.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char kStagingPrefix[] = ".Quorvel-removing-";

std::atomic<bool> swapped{false};

bool atRemoval() {
    const char* when = std::getenv("QUORVEL_TEST_STAGING_WHEN");
    return when != nullptr && std::strcmp(when, "removal") == 0;
}

bool isStagingName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    return std::strncmp(name, kStagingPrefix, sizeof kStagingPrefix - 1) == 0;
}

void takeAway(int folder, const char* path) {
    const char* aside = std::getenv("QUORVEL_TEST_STAGING_ASIDE");
    const char* canary = std::getenv("QUORVEL_TEST_STAGING_CANARY");
    if (aside == nullptr || canary == nullptr || swapped.exchange(true)) {
        return;
    }
    const int saved = errno;
    if (::renameat(folder, path, AT_FDCWD, aside) == 0) {
        ::symlinkat(canary, folder, path);
    }
    errno = saved;
}

}  // namespace

extern "C" int renameat2(int oldFolder, const char* oldPath, int newFolder, const char* newPath,
                         unsigned int flags) {
    using Real = int (*)(int, const char*, int, const char*, unsigned int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat2"));
    const int result = real(oldFolder, oldPath, newFolder, newPath, flags);
    if (result == 0 && isStagingName(newPath) && !atRemoval()) {
        takeAway(newFolder, newPath);
    }
    return result;
}

extern "C" int unlinkat(int folder, const char* path, int flags) {
    using Real = int (*)(int, const char*, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "unlinkat"));
    if ((flags & AT_REMOVEDIR) != 0 && isStagingName(path) && atRemoval()) {
        takeAway(folder, path);
    }
    return real(folder, path, flags);
}
