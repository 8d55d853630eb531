#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "core/LocalModelInventory.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"
#include "linux/scan/LinuxScanProgress.hpp"
#include "platform/Environment.hpp"

namespace quorvel {

// The one collection of what a home holds: the rules of the catalog, the
// projects and the inventory (custom folders, version managers, IDEs), each
// measured as soon as its rules are known, with the local models and the
// tool-command rows beside them. The scanner, the main window's scan, the
// clean-up's preparation and its recheck each ask for it with their own
// request. Blocking; any thread; never throws.
struct LinuxScanCollection {
    using Selection = std::map<std::string, bool>;
    using Progress = std::function<void(std::size_t done, std::size_t total)>;

    // What collects and measures; an empty member leaves its part out. A
    // default-made value holds the library's own, but no tool commands: those
    // run the machine's programs, so a caller names them.
    struct Collectors {
        std::function<std::vector<FileScanRule>(const Environment& environment)> catalog;
        std::function<std::vector<FileScanRule>(
            const std::string& home, const std::vector<std::string>& projectRoots,
            const std::vector<std::string>& excluded,
            const LinuxDevelopmentActivity::ProjectProgress& progress)>
            projects;
        std::function<std::vector<FileScanRule>(const std::string& home,
                                                const std::vector<std::string>& customFolders)>
            inventory;
        std::function<std::vector<FileScanSnapshot>(const Selection& selection)> commands;
        std::function<LinuxLocalModels::Loaded(
            const std::string& home, const Environment& environment, const Selection& selection)>
            models;
        std::function<std::vector<FileScanSnapshot>(const std::vector<FileScanRule>& rules,
                                                    const Selection& selection,
                                                    const Progress& progress)>
            measure;

        Collectors();
    };

    // One collector's part, handed on in the order of LinuxScanBatch.
    struct Batch {
        LinuxScanBatch batch = LinuxScanBatch::catalog;
        std::vector<FileScanRule> rules;                 // as measured; none for the commands
        std::vector<FileScanSnapshot> rows;              // in rule order, or the command rows
        std::optional<LinuxLocalModels::Loaded> models;  // the catalog's, when loaded
    };

    // Told from the collection's threads: the projects checked (then all of
    // them), and the rules measured over every collector's, a total that
    // grows as their rules are known and stays above what is done until all
    // are (then all of them measured).
    struct Checks {
        LinuxDevelopmentActivity::ProjectProgress projects;
        std::function<void()> projectsChecked;
        Progress measuring;
        std::function<void()> measured;
    };

    struct Request {
        std::string home;
        Environment environment;
        // Rule id -> isSelected; a rule without an entry takes its default.
        Selection selection;
        Collectors collectors;
        std::vector<std::string> projectRoots;
        std::vector<std::string> customFolders;
        // Folders the project walk skips; unless keepOverlapping, every rule
        // with a location that is, lies inside or holds one is left out too
        // (filteredRules). Only a read-only report keeps them, to say they
        // are excluded: the clean-up plan leaves their rows out anyway.
        std::vector<std::string> excluded;
        bool keepOverlapping = false;
        // The models start with the collectors rather than once every rule is
        // known: their load overlaps the rules' (a clean-up's preparation, the
        // window's scan).
        bool modelsWithRules = false;
        // The threads that measure yield to the caller's (LinuxThreadPriority);
        // the tool commands keep its priority, as the programs they start
        // would starve at a lowered one.
        bool lowerMeasuring = false;
        // Runs once the project rules are under way and before anything else
        // starts or is measured; may be empty.
        std::function<void()> beforeMeasuring;
        Checks checks;
        // Each batch once it is whole, in the order catalog (with the models),
        // commands, inventory, projects, from the collection's thread; those
        // without a collector are not handed on. Empty: the result holds them.
        std::function<void(Batch batch)> publish;
    };

    // Everything collected: the rule rows (catalog, projects, inventory, each
    // in rule order), then the model rows, then the command rows. Empty when
    // the request publishes its batches.
    struct Collected {
        std::vector<FileScanRule> rules;  // catalog, projects, inventory
        std::vector<FileScanSnapshot> rows;
        std::optional<LocalModelInventory> inventory;
    };

    static Collected collect(const Request& request);

    // The rows as a clean-up and the window take them from a collection:
    // those that may not be cleaned (LinuxCatalog::isCleanable) unselected.
    static std::vector<FileScanSnapshot> unselectUncleanable(std::vector<FileScanSnapshot> rows);

    // The rules, in order, that touch none of the excluded folders
    // (LinuxExcludedFolders). Expands every pattern and resolves every path.
    static std::vector<FileScanRule> filteredRules(const std::vector<FileScanRule>& rules,
                                                   const std::vector<std::string>& excluded);
};

}  // namespace quorvel
