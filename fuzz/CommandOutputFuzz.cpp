// What the developer tools print, as the command rows read it: size texts,
// `docker system df`, Homebrew's dry run, `snap list --all`, the unused-Flatpak
// lister and the privileged clean-up script's answer; and the container
// engines' `volume inspect` and `container inspect` of several, as the volume
// clean-up reads them.
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzTarget.hpp"
#include "linux/commands/CommandRows.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/commands/LinuxCommandCatalogExecution.hpp"
#include "linux/commands/LinuxCommandCatalogPackages.hpp"
#include "linux/commands/LinuxVolumeCleanup.hpp"

using namespace quorvel;

namespace {

// The rows one privileged batch sends: APT's downloads and a Snap revision.
const std::vector<FileScanSnapshot>& privilegedRows() {
    static const std::vector<FileScanSnapshot> rows = {
        command_rows::row("apt.downloads", LinuxCommandCatalog::kAptTool, "Package Downloads", "",
                          true, 4096, true),
        command_rows::row("snap.disabled.core.42", LinuxCommandCatalog::kSnapTool,
                          "core revision 42", "", true, 1 << 20, true),
    };
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::text(data, size);
    if (auto bytes = command_rows::parseSize(text); bytes && *bytes < 0) {
        fuzz::fail("a size text is never negative");
    }
    if (auto bytes = LinuxCommandCatalog::parseBrewReclaimable(text); bytes && *bytes < 0) {
        fuzz::fail("Homebrew's reclaimable bytes are never negative");
    }
    for (const auto& [type, bytes] : LinuxCommandCatalog::parseDockerUsage(text)) {
        if (type.empty() || type.find_first_of("\t\n") != std::string::npos || bytes < 0) {
            fuzz::fail("each usage line gives a type and a size of at least 0");
        }
    }
    std::set<std::string> seen;
    for (const auto& revision : LinuxCommandCatalog::parseDisabledSnapRevisions(text)) {
        if (revision.name.empty() || revision.revision.empty() ||
            !seen.insert(revision.name + "\n" + revision.revision).second) {
            fuzz::fail("each disabled revision is named, numbered and listed once");
        }
        // The revision becomes an option's value of `snap remove`: digits only.
        if (revision.revision.find_first_not_of("0123456789") != std::string::npos) {
            fuzz::fail("a revision is digits");
        }
    }
    seen.clear();
    for (const auto& ref : LinuxCommandCatalog::parseFlatpakUnusedRefs(text)) {
        if (ref.installedBytes <= 0 || !seen.insert(ref.rowID()).second) {
            fuzz::fail("each unused runtime has a size and is listed once");
        }
        if (!ref.ref.starts_with("runtime/") || ref.installation.empty()) {
            fuzz::fail("only a runtime of a named installation is offered");
        }
    }
    if (const auto replies = LinuxVolumeCleanup::volumeReplies(text)) {
        for (const auto& [name, volume] : *replies) {
            // A reply answers only for the name it carries.
            if (!volume.is_object() || volume.value("Name", nlohmann::json()) != name) {
                fuzz::fail("each volume object is placed under its own name");
            }
        }
    }
    (void)LinuxVolumeCleanup::containerReferences(text);
    std::vector<const FileScanSnapshot*> asked;
    for (const FileScanSnapshot& row : privilegedRows()) {
        asked.push_back(&row);
    }
    for (const auto& [id, command] : LinuxCommandCatalog::parsePrivilegedOutput(text, asked)) {
        const FileScanSnapshot* row = nullptr;
        for (const FileScanSnapshot* candidate : asked) {
            row = candidate->id() == id ? candidate : row;
        }
        // What the script says never renames a row or changes its size.
        if (row == nullptr || command.id != id || command.name != row->rule().name ||
            command.estimatedBytes != row->sizeBytes() || !command.message) {
            fuzz::fail("an answer is for a row asked and keeps its name and size");
        }
    }
    return 0;
}
