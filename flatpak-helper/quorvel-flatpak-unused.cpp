// Prints the runtime refs that no installed application needs, for the user
// installation and then every system installation, one line each:
//   <installation id> TAB <formatted ref> TAB <installed bytes> LF
// An installation whose unused refs cannot be listed gets one line on standard
// error ("<id>: <message>") and does not stop the others. Exit status 0 when at
// least one installation was listed (even with nothing unused), else 1. A user
// installation that does not exist is listed as what it holds, nothing, and
// is not made. Arguments are ignored.

#include <flatpak.h>
#include <ftw.h>

#include <cinttypes>
#include <cstdio>

namespace {

// Returns true when the installation's unused refs could be listed.
bool listUnused(FlatpakInstallation* installation) {
    const char* id = flatpak_installation_get_id(installation);
    if (id == nullptr)
        id = "";

    g_autoptr(GError) error = nullptr;
    g_autoptr(GPtrArray) refs =
        flatpak_installation_list_unused_refs(installation, nullptr, nullptr, &error);
    if (refs == nullptr) {
        const char* message =
            error != nullptr && error->message != nullptr && error->message[0] != '\0'
                ? error->message
                : "unused references unavailable";
        std::fprintf(stderr, "%s: %s\n", id, message);
        return false;
    }

    for (guint i = 0; i < refs->len; ++i) {
        auto* installed = FLATPAK_INSTALLED_REF(g_ptr_array_index(refs, i));
        if (flatpak_ref_get_kind(FLATPAK_REF(installed)) != FLATPAK_REF_KIND_RUNTIME)
            continue;
        g_autofree char* formatted = flatpak_ref_format_ref(FLATPAK_REF(installed));
        const std::uint64_t size = flatpak_installed_ref_get_installed_size(installed);
        std::printf("%s\t%s\t%" PRIu64 "\n", id, formatted, size);
    }
    return true;
}

// The user installation's folder, as libflatpak finds it: FLATPAK_USER_DIR,
// else <user data folder>/flatpak.
bool userInstallationExists() {
    const char* overridden = g_getenv("FLATPAK_USER_DIR");
    g_autofree char* folder = overridden != nullptr && overridden[0] != '\0'
                                  ? g_strdup(overridden)
                                  : g_build_filename(g_get_user_data_dir(), "flatpak", nullptr);
    return g_file_test(folder, G_FILE_TEST_EXISTS);
}

// libflatpak's own words on an installation it cannot open: such a failure
// is no line of this program's.
void dropLibraryMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

// Opening a system installation as an ordinary user makes
// <cache folder>/flatpak/system-cache. Listing needs no cache, so for this
// process the cache folder is a private temporary one, removed at the end.
class PrivateCacheFolder {
public:
    PrivateCacheFolder() : folder_(g_dir_make_tmp("quorvel-flatpak-XXXXXX", nullptr)) {
        if (folder_ != nullptr)
            g_setenv("XDG_CACHE_HOME", folder_, TRUE);
    }
    ~PrivateCacheFolder() {
        if (folder_ != nullptr)
            ::nftw(folder_, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
        g_free(folder_);
    }
    PrivateCacheFolder(const PrivateCacheFolder&) = delete;
    PrivateCacheFolder& operator=(const PrivateCacheFolder&) = delete;

private:
    char* folder_;
};

}  // namespace

int main() {
    // Before anything asks GLib for the cache folder, which it reads once.
    const PrivateCacheFolder cache;
    bool anyListed = false;

    // Failing to open an installation is not an error worth a line: the user
    // simply has no such installation.
    g_log_set_handler("flatpak",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                  G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                      dropLibraryMessage, nullptr);
    // Opening the user installation makes its repository, so a home without
    // one is left as it is, and it counts as listed: opened, it would hold
    // nothing. Neither installation there is then nothing unused (0), not a
    // listing that failed.
    if (userInstallationExists()) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(FlatpakInstallation) user = flatpak_installation_new_user(nullptr, &error);
        if (user != nullptr)
            anyListed = listUnused(user) || anyListed;
    } else {
        anyListed = true;
    }
    {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GPtrArray) systems = flatpak_get_system_installations(nullptr, &error);
        if (systems != nullptr) {
            for (guint i = 0; i < systems->len; ++i) {
                anyListed =
                    listUnused(FLATPAK_INSTALLATION(g_ptr_array_index(systems, i))) || anyListed;
            }
        }
    }

    // Lines that never reached the reader must not pass for a complete listing.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return 1;
    return anyListed ? 0 : 1;
}
