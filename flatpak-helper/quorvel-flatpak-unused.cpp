// Prints the runtime refs that no installed application needs, for the user
// installation and then every system installation, one line each:
//   <installation id> TAB <formatted ref> TAB <installed bytes> LF
// An installation whose unused refs cannot be listed gets one line on standard
// error ("<id>: <message>") and does not stop the others. Exit status 1 when
// installations are there and none of them could be listed, else 0 (nothing
// unused is no failure, and neither is no installation at all). An
// installation whose folder does not exist holds nothing and is never opened:
// opening one makes it, and as root that would be a new installation.
// Arguments are ignored.

#include <flatpak.h>
#include <ftw.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* messageOf(const GError* error) {
    return error != nullptr && error->message != nullptr && error->message[0] != '\0'
               ? error->message
               : "unused references unavailable";
}

// Returns true when the installation's unused refs could be listed.
bool listUnused(FlatpakInstallation* installation) {
    const char* id = flatpak_installation_get_id(installation);
    if (id == nullptr)
        id = "";

    g_autoptr(GError) error = nullptr;
    g_autoptr(GPtrArray) refs =
        flatpak_installation_list_unused_refs(installation, nullptr, nullptr, &error);
    if (refs == nullptr) {
        std::fprintf(stderr, "%s: %s\n", id, messageOf(error));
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

const char* variable(const char* name) {
    const char* value = g_getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The user installation's folder, as libflatpak finds it: FLATPAK_USER_DIR,
// else <user data folder>/flatpak.
bool userInstallationExists() {
    const char* overridden = variable("FLATPAK_USER_DIR");
    g_autofree char* folder = overridden != nullptr
                                  ? g_strdup(overridden)
                                  : g_build_filename(g_get_user_data_dir(), "flatpak", nullptr);
    return g_file_test(folder, G_FILE_TEST_EXISTS);
}

struct SystemLocation {
    std::string id;
    std::string folder;
};

// The system installations libflatpak knows, found where it finds them: the
// default one at FLATPAK_SYSTEM_DIR (else its built-in folder), and one per
// [Installation "<id>"] group with a Path in
// <FLATPAK_CONFIG_DIR or /etc/flatpak>/installations.d/*.conf. Listing them
// through libflatpak opens, and so makes, every one; this only names them.
std::vector<SystemLocation> systemLocations() {
    std::vector<SystemLocation> locations;
    const char* configured = variable("FLATPAK_CONFIG_DIR");
    g_autofree char* folder = g_build_filename(configured != nullptr ? configured : "/etc/flatpak",
                                               "installations.d", nullptr);
    if (GDir* dir = g_dir_open(folder, 0, nullptr); dir != nullptr) {
        std::vector<std::string> files;
        while (const char* name = g_dir_read_name(dir)) {
            if (g_str_has_suffix(name, ".conf"))
                files.emplace_back(name);
        }
        g_dir_close(dir);
        std::sort(files.begin(), files.end());
        constexpr std::string_view prefix = "Installation \"";
        for (const auto& file : files) {
            g_autofree char* path = g_build_filename(folder, file.c_str(), nullptr);
            g_autoptr(GKeyFile) keys = g_key_file_new();
            if (!g_key_file_load_from_file(keys, path, G_KEY_FILE_NONE, nullptr))
                continue;
            g_auto(GStrv) groups = g_key_file_get_groups(keys, nullptr);
            for (char** group = groups; *group != nullptr; ++group) {
                const std::string_view name = *group;
                if (name.size() <= prefix.size() + 1 || !name.starts_with(prefix) ||
                    !name.ends_with('"'))
                    continue;
                std::string id(name.substr(prefix.size(), name.size() - prefix.size() - 1));
                g_autofree char* installed = g_key_file_get_string(keys, *group, "Path", nullptr);
                if (id != "default" && installed != nullptr)
                    locations.push_back({std::move(id), installed});
            }
        }
    }
    const char* overridden = variable("FLATPAK_SYSTEM_DIR");
    locations.push_back({"default", overridden != nullptr ? overridden : "/var/lib/flatpak"});
    return locations;
}

// Those whose folders exist.
std::vector<SystemLocation> existing(std::vector<SystemLocation> locations) {
    std::erase_if(locations, [](const SystemLocation& location) {
        return !g_file_test(location.folder.c_str(), G_FILE_TEST_EXISTS);
    });
    return locations;
}

// Opened one by one, in libflatpak's own order: higher priority first, the
// default one after the others of its priority. One that cannot be opened
// gets its error line.
std::vector<FlatpakInstallation*> openInOrder(const std::vector<SystemLocation>& locations) {
    std::vector<FlatpakInstallation*> opened;
    for (const auto& location : locations) {
        g_autoptr(GError) error = nullptr;
        FlatpakInstallation* installation =
            flatpak_installation_new_system_with_id(location.id.c_str(), nullptr, &error);
        if (installation != nullptr)
            opened.push_back(installation);
        else
            std::fprintf(stderr, "%s: %s\n", location.id.c_str(), messageOf(error));
    }
    std::stable_sort(opened.begin(), opened.end(),
                     [](FlatpakInstallation* left, FlatpakInstallation* right) {
                         return flatpak_installation_get_priority(left) >
                                flatpak_installation_get_priority(right);
                     });
    return opened;
}

// libflatpak's own warnings are no lines of this program's: a failure is
// told once, by the installation's error line.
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
    g_log_set_handler("flatpak",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                  G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                      dropLibraryMessage, nullptr);

    bool anyThere = false;
    bool anyListed = false;
    if (userInstallationExists()) {
        anyThere = true;
        g_autoptr(GError) error = nullptr;
        g_autoptr(FlatpakInstallation) user = flatpak_installation_new_user(nullptr, &error);
        if (user != nullptr) {
            anyListed = listUnused(user) || anyListed;
        } else {
            std::fprintf(stderr, "user: %s\n", messageOf(error));
        }
    }
    const std::vector<SystemLocation> systems = existing(systemLocations());
    anyThere = anyThere || !systems.empty();
    for (FlatpakInstallation* system : openInOrder(systems)) {
        anyListed = listUnused(system) || anyListed;
        g_object_unref(system);
    }

    // Lines that never reached the reader must not pass for a complete listing.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return 1;
    return anyThere && !anyListed ? 1 : 0;
}
