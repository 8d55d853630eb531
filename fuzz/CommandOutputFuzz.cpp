// What the developer tools print, as the command rows read it: size texts,
// Homebrew's dry run, `snap list --all` and the unused-Flatpak lister.
#include <set>
#include <string>

#include "fuzz/FuzzTarget.hpp"
#include "linux/commands/CommandRows.hpp"
#include "linux/commands/LinuxCommandCatalogPackages.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::text(data, size);
    if (auto bytes = command_rows::parseSize(text); bytes && *bytes < 0) {
        fuzz::fail("a size text is never negative");
    }
    if (auto bytes = LinuxCommandCatalog::parseBrewReclaimable(text); bytes && *bytes < 0) {
        fuzz::fail("Homebrew's reclaimable bytes are never negative");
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
    return 0;
}
