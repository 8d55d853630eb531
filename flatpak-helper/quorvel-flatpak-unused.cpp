// Prints the runtime refs that no installed application needs, for the user
// installation and then every system installation, one line each:
//   <installation id> TAB <formatted ref> TAB <installed bytes> LF
// An installation whose unused refs cannot be listed gets one line on standard
// error ("<id>: <message>") and does not stop the others. Exit status 0 when at
// least one installation was listed (even with nothing unused), else 1.
// Arguments are ignored.

#include <flatpak.h>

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

}  // namespace

int main() {
    bool anyListed = false;

    // Failing to open an installation is not an error worth a line: the user
    // simply has no such installation.
    {
        g_autoptr(GError) error = nullptr;
        g_autoptr(FlatpakInstallation) user = flatpak_installation_new_user(nullptr, &error);
        if (user != nullptr)
            anyListed = listUnused(user) || anyListed;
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
